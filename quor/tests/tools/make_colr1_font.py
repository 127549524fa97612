#!/usr/bin/python3
"""Writes colr1.ttf, a small COLR version-1 font for the colour-glyph tests (run once; the output is
committed). 16 units per em, so that at 16 px one unit is one pixel.

Glyphs (all with an outline, so the plain path would show as a coverage glyph):
  square   0,0 to 8,8          half     4,0 to 8,8 (the right half of square)
  v1solid  BaseGlyphList only: square in palette 0 (red)
  v1linear BaseGlyphList only: square, linear gradient red at x=2 to blue at x=6
  v1plus   BaseGlyphList only: PLUS of two grey squares at alpha 0.5
  v0pair   version-0 record: square in half black, then half in half black
"""
import sys

from fontTools.colorLib.builder import buildCOLR, buildCPAL
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables.otTables import CompositeMode, PaintFormat


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def glyph(name, paint):
    return {"Format": PaintFormat.PaintGlyph, "Glyph": name, "Paint": paint}


def solid(index, alpha=1.0):
    return {"Format": PaintFormat.PaintSolid, "PaletteIndex": index, "Alpha": alpha}


names = [".notdef", "square", "half", "v1solid", "v1linear", "v1plus", "v0pair"]
fb = FontBuilder(16, isTTF=True)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({0x41 + i: n for i, n in enumerate(names[1:])})
outlines = {n: rect(0, 0, 8, 8) for n in names}
outlines["half"] = rect(4, 0, 8, 8)
fb.setupGlyf(outlines)
fb.setupHorizontalMetrics({n: (8, 0) for n in names})
fb.setupHorizontalHeader(ascent=12, descent=-4)
fb.setupNameTable({"familyName": "Colr One", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()
# red, blue, half black, grey at alpha 0.5 is drawn from grey with paint alpha
palette = [(1, 0, 0, 1), (0, 0, 1, 1), (0, 0, 0, 128 / 255), (128 / 255, 128 / 255, 128 / 255, 1)]
fb.font["CPAL"] = buildCPAL([palette])
fb.font["COLR"] = buildCOLR(
    {
        "v1solid": glyph("square", solid(0)),
        "v1linear": glyph(
            "square",
            {
                "Format": PaintFormat.PaintLinearGradient,
                "ColorLine": {"ColorStop": [(0.0, 0), (1.0, 1)]},
                "x0": 2, "y0": 0, "x1": 6, "y1": 0, "x2": 2, "y2": 4,
            },
        ),
        "v1plus": {
            "Format": PaintFormat.PaintComposite,
            "CompositeMode": CompositeMode.PLUS,
            "SourcePaint": glyph("square", solid(3, 0.5)),
            "BackdropPaint": glyph("square", solid(3, 0.5)),
        },
        "v0pair": [("square", 2), ("half", 2)],
    },
)
fb.save(sys.argv[1] if len(sys.argv) > 1 else "colr1.ttf")
