#!/usr/bin/python3
"""Turns variable/InterVariable.woff2 of the npm package inter-ui 4.1.1 into the TTF kept here.

    npm pack inter-ui@4.1.1 && tar xzf inter-ui-4.1.1.tgz
    fonts/make_inter_ttf.py package/variable/InterVariable.woff2 fonts/InterVariable.ttf
"""
import sys

from fontTools.ttLib import TTFont


def main(source, target):
    font = TTFont(source)
    font.flavor = None  # plain sfnt: TrueType outlines, 00 01 00 00
    font.save(target, reorderTables=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_inter_ttf.py InterVariable.woff2 InterVariable.ttf")
    main(sys.argv[1], sys.argv[2])
