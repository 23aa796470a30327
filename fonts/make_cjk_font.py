#!/usr/bin/python3
"""Builds the packed CJK fallback font from Debian's fonts-noto-cjk.

Face 2 of NotoSansCJK-Regular.ttc ("Noto Sans CJK SC") is saved alone as an OpenType
file and packed with Brotli (quality 9, window 24).
    make_cjk_font.py /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc OUT.otf.br
"""
import os
import sys

import brotli
from fontTools.ttLib import TTFont

FACE = 2


def main(collection, target):
    font = TTFont(collection, fontNumber=FACE, lazy=False)
    family = font["name"].getDebugName(1)
    if family != "Noto Sans CJK SC":
        sys.exit(f"face {FACE} of {collection} is {family!r}, not 'Noto Sans CJK SC'")
    plain = target[:-3] if target.endswith(".br") else target + ".otf"
    font.save(plain)
    with open(plain, "rb") as f:
        data = f.read()
    packed = brotli.compress(data, quality=9, lgwin=24)
    tmp = target + ".tmp"
    with open(tmp, "wb") as f:
        f.write(packed)
    os.replace(tmp, target)
    os.remove(plain)
    print(f"{target}: {len(data)} bytes packed to {len(packed)}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_cjk_font.py NotoSansCJK-Regular.ttc OUT.otf.br")
    main(sys.argv[1], sys.argv[2])
