#!/usr/bin/python3
"""Writes golden/InterVariable-var.txt: every glyph's points of InterVariable at normalized
coordinates (opsz 0.3, wght 0.5; normalized=True, so avar is skipped) from fontTools' glyph set,
composites flattened here, and every glyph's advance with its HVAR delta (fontTools' VarStoreInstancer).

    make_variation_goldens.py OUT_FILE
    make_variation_goldens.py --check FILE
"""
import os
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib.varStore import VarStoreInstancer

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", "orvel", "fonts", "InterVariable.ttf"))
LOCATION = {"opsz": 0.3, "wght": 0.5}


class Points:
    def __init__(self, glyphset):
        self.glyphset, self.pts = glyphset, []

    def beginPath(self, **kw):
        pass

    def endPath(self):
        pass

    def addPoint(self, pt, segmentType=None, smooth=False, name=None, **kw):
        self.pts.append(pt)

    def addComponent(self, name, transform, **kw):
        inner = Points(self.glyphset)
        self.glyphset[name].drawPoints(inner)
        a, b, c, d, dx, dy = transform
        self.pts += [(a * x + c * y + dx, b * x + d * y + dy) for x, y in inner.pts]


def render():
    font = TTFont(FONT)
    glyphset = font.getGlyphSet(location=LOCATION, normalized=True)
    axes = [a.axisTag for a in font["fvar"].axes]
    hvar = font["HVAR"].table
    instancer = VarStoreInstancer(hvar.VarStore, font["fvar"].axes, LOCATION)
    mapping = hvar.AdvWidthMap.mapping if hvar.AdvWidthMap else None
    lines = ["# fontTools %s; regenerate with make_variation_goldens.py, never edit" % __import__("fontTools").version,
             "coords " + " ".join("%g" % LOCATION[a] for a in axes)]
    for gid, name in enumerate(font.getGlyphOrder()):
        p = Points(glyphset)
        glyphset[name].drawPoints(p)
        index = mapping[name] if mapping is not None else gid
        advance = font["hmtx"][name][0] + instancer[index]
        lines.append("v %d %.1f %s" % (gid, advance, " ".join("%.1f,%.1f" % xy for xy in p.pts)))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        if open(argv[2]).read() != render():
            print("variation goldens differ from fontTools' output", file=sys.stderr)
            return 1
        print("variation goldens match fontTools' output")
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "w") as f:
        f.write(render())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
