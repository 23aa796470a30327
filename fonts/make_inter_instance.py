#!/usr/bin/python3
"""Makes a static instance of the variable interface font at one weight (optical size 14).

Dear ImGui cannot set variation axes, so each weight the kit draws is baked at build time.
    make_inter_instance.py InterVariable.ttf WEIGHT OUT.ttf
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer


def main(source, weight, target):
    font = TTFont(source)
    static = instancer.instantiateVariableFont(font, {"wght": float(weight), "opsz": 14.0}, updateFontNames=False)
    static.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: make_inter_instance.py InterVariable.ttf WEIGHT OUT.ttf")
    main(sys.argv[1], sys.argv[2], sys.argv[3])
