#!/usr/bin/python3
"""Writes COLRv1 test tables with python3-fonttools' COLR builder (no Debian package ships a COLRv1
font): OUT/NAME.colr, each the compiled COLR table of glyphs g0..g9.

    make_colr_fixtures.py OUT
"""
import os
import sys

from fontTools.colorLib.builder import buildCOLR
from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib.tables import otTables as ot

GLYPHS = [".notdef"] + ["g%d" % i for i in range(1, 70)]
P = ot.PaintFormat


def solid(index, alpha=1.0):
    return {"Format": P.PaintSolid, "PaletteIndex": index, "Alpha": alpha}


def glyph(name, paint):
    return {"Format": P.PaintGlyph, "Glyph": name, "Paint": paint}


def line(stops, var=False):
    return {"Extend": 0, "ColorStop": [dict({"StopOffset": o, "PaletteIndex": i, "Alpha": a},
                                            **({"VarIndexBase": 0} if var else {})) for o, i, a in stops]}


FIXTURES = {
    # PaintColrLayers → PaintGlyph → PaintLinearGradient, two layers.
    "linear": {"g1": {"Format": P.PaintColrLayers, "Layers": [
        glyph("g2", {"Format": P.PaintLinearGradient, "ColorLine": line([(0, 3, 1), (1, 4, 0.5)]),
                     "x0": -10, "y0": 20, "x1": 300, "y1": -40, "x2": 0, "y2": 0}),
        glyph("g3", solid(5, 0.5))]}},
    # A composite whose source is three layers: only the first carries the mode (12, multiply).
    "composite": {"g1": {"Format": P.PaintComposite, "CompositeMode": 12,
                         "SourcePaint": {"Format": P.PaintColrLayers, "Layers": [
                             glyph("g2", solid(1)), glyph("g3", solid(2)), glyph("g4", solid(3))]},
                         "BackdropPaint": {"Format": P.PaintColrLayers, "Layers": [
                             glyph("g5", solid(4)), glyph("g6", solid(5))]}}},
    # Radial and sweep brushes, and a variable linear gradient of three stops (10-byte stops).
    "gradients": {"g1": {"Format": P.PaintColrLayers, "Layers": [
        glyph("g2", {"Format": P.PaintRadialGradient, "ColorLine": line([(0, 1, 1), (1, 2, 1)]),
                     "x0": 1, "y0": 2, "r0": 3, "x1": 4, "y1": 5, "r1": 600}),
        glyph("g3", {"Format": P.PaintSweepGradient, "ColorLine": line([(0.25, 6, 1)]),
                     "centerX": 7, "centerY": 8, "startAngle": 90, "endAngle": 180}),
        glyph("g4", {"Format": P.PaintVarLinearGradient, "ColorLine": line([(0, 1, 1), (0.5, 2, 1), (1, 3, 1)], True),
                     "x0": 0, "y0": 0, "x1": 10, "y1": 0, "x2": 0, "y2": 10, "VarIndexBase": 0})]}},
    # A glyph that reaches itself twice through PaintColrGlyph: 2^64 walks before the depth limit.
    "cycle": {"g1": {"Format": P.PaintColrLayers, "Layers": [
        {"Format": P.PaintColrGlyph, "Glyph": "g1"}, {"Format": P.PaintColrGlyph, "Glyph": "g1"},
        glyph("g2", solid(1))]}},
    # Fan-out without a cycle: each of 60 levels reaches the next twice, 2^60 walks.
    "fanout": dict(("g%d" % k, {"Format": P.PaintColrLayers, "Layers": [
        {"Format": P.PaintColrGlyph, "Glyph": "g%d" % (k + 1)},
        {"Format": P.PaintColrGlyph, "Glyph": "g%d" % (k + 1)}, glyph("g69", solid(1))]}) for k in range(1, 61)),
    # A transform and a translate in front of a glyph: ignored, the glyph still comes out.
    "transforms": {"g1": {"Format": P.PaintTranslate, "dx": 5, "dy": 6, "Paint": {
        "Format": P.PaintScale, "scaleX": 1.5, "scaleY": 0.5, "Paint": glyph("g7", solid(9))}}},
    # The four skews over glyphs; the last holds a skew inside a skew, and a translate (walked
    # through) between them.
    "skews": {"g1": {"Format": P.PaintColrLayers, "Layers": [
        {"Format": P.PaintSkew, "xSkewAngle": 45, "ySkewAngle": 0, "Paint": glyph("g2", solid(1))},
        {"Format": P.PaintVarSkew, "xSkewAngle": 0, "ySkewAngle": -22.5, "VarIndexBase": 0,
         "Paint": glyph("g3", solid(2))},
        {"Format": P.PaintSkewAroundCenter, "xSkewAngle": 45, "ySkewAngle": 11.25, "centerX": 100, "centerY": 200,
         "Paint": glyph("g4", solid(3))},
        {"Format": P.PaintVarSkewAroundCenter, "xSkewAngle": -45, "ySkewAngle": 0, "centerX": -50, "centerY": 30,
         "VarIndexBase": 0, "Paint": {"Format": P.PaintTranslate, "dx": 7, "dy": 8, "Paint": {
             "Format": P.PaintSkew, "xSkewAngle": 0, "ySkewAngle": 45, "Paint": glyph("g5", solid(4))}}}]}},
}


def check_skews(table):
    """fontTools reads the compiled skews back as they were built."""
    from fontTools.ttLib import newTable
    colr = newTable("COLR")
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    colr.decompile(table, fb.font)
    layers = colr.table.LayerList.Paint
    got = [(p.Format, p.xSkewAngle, p.ySkewAngle, getattr(p, "centerX", None), getattr(p, "centerY", None))
           for p in layers]
    want = [(28, 45, 0, None, None), (29, 0, -22.5, None, None), (30, 45, 11.25, 100, 200), (31, -45, 0, -50, 30)]
    assert got == want, got
    inner = layers[3].Paint.Paint
    assert (inner.Format, inner.xSkewAngle, inner.ySkewAngle) == (28, 0, 45)


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, glyphs in FIXTURES.items():
        if name == "fanout":
            glyphs["g61"] = glyph("g69", solid(2))
        fb = FontBuilder(1000, isTTF=True)
        fb.setupGlyphOrder(GLYPHS)
        colr = buildCOLR(glyphs, version=1, glyphMap=fb.font.getReverseGlyphMap(), allowLayerReuse=False)
        table = colr.compile(fb.font)
        if name == "skews":
            check_skews(table)
        with open(os.path.join(out, name + ".colr"), "wb") as f:
            f.write(table)


if __name__ == "__main__":
    main(sys.argv[1])
