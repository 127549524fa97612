#!/usr/bin/python3
"""Writes the font parser's golden files from python3-fonttools, never from the parser itself.

    make_goldens.py OUT_DIR           one OUT_DIR/NAME.txt per test font
    make_goldens.py --check DIR       regenerate into a scratch folder and compare with DIR

Per font: the table directory; head, maxp and hhea values; the character map subtable the parser
must pick (dumped as runs of code points); and per glyph its advance and bearing with, for
TrueType, the points, flags, contour ends and header box (composites flattened here, with the f32
truncation of scaled components) reduced to a 64-bit FNV-1a hash of a canonical text, and for CFF
and CFF2 the contour count, the rounded moveto, lineto and curveto end points, and the bounds.
"""
import math
import os
import struct
import sys
import tempfile

from fontTools.misc.psCharStrings import calcSubrBias
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
BUILTIN = os.path.join(TOP, "orvel", "fonts")
TESTS = os.path.join(TOP, "quor", "parse", "tests", "fonts")

# Each font with the (platform, encoding) of the Unicode subtable the parser must choose.
FONTS = [
    (BUILTIN, "InterVariable.ttf", (3, 10)),
    (BUILTIN, "Inter-Bold.otf", (3, 10)),
    (BUILTIN, "Inter-Italic.otf", (3, 10)),
    (BUILTIN, "Inter-BoldItalic.otf", (3, 10)),
    (BUILTIN, "TwemojiMozilla.ttf", (3, 10)),
    (TESTS, "Inter-Regular.otf", (3, 10)),
    (TESTS, "Cantarell-VF.otf", (3, 1)),
    (TESTS, "SourceSans3-Regular.otf", (3, 10)),
    (TESTS, "NotoSans-Regular.ttf", (3, 1)),
    (TESTS, "NotoNaskhArabic-Regular.ttf", (3, 1)),
    (TESTS, "NotoSansDevanagari-Regular.ttf", (3, 1)),
    (TESTS, "NotoSansCJKjp-Subset.otf", (3, 1)),
]


def fnv1a(text):
    h = 0xCBF29CE484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def trunc_i32(v):
    if v != v:
        return 0
    return max(-(2**31), min(2**31 - 1, math.trunc(v)))


def flatten_glyf(glyf, name, depth=0):
    """(points as (x, y, on) lists, contour ends) of a glyph, components transformed in f32."""
    g = glyf[name]
    if g.numberOfContours > 0:
        pts = [(x, y, f & 1) for (x, y), f in zip(g.coordinates, g.flags)]
        return pts, list(g.endPtsOfContours)
    if not g.isComposite():
        return [], []
    pts, ends = [], []
    for c in g.components:
        if hasattr(c, "firstPt"):
            raise ValueError("point-matched component")
        sub, sub_ends = flatten_glyf(glyf, c.glyphName, depth + 1)
        base = len(pts)
        if hasattr(c, "transform"):
            (xx, xy), (yx, yy) = c.transform
            xx, xy, yx, yy = f32(xx), f32(xy), f32(yx), f32(yy)
            sub = [(trunc_i32(f32(f32(xx * x) + f32(yx * y))), trunc_i32(f32(f32(xy * x) + f32(yy * y))), on)
                   for x, y, on in sub]
        pts += [(x + c.x, y + c.y, on) for x, y, on in sub]
        ends += [base + e for e in sub_ends]
    return pts, ends


def glyf_line(font, gid, name):
    glyf = font["glyf"]
    g = glyf[name]
    box = (g.xMin, g.yMin, g.xMax, g.yMax) if g.numberOfContours != 0 else (0, 0, 0, 0)
    pts, ends = flatten_glyf(glyf, name)
    if len(pts) > 65535:
        return "error Truncated"
    text = "%d %d %d %d;%s;%s" % (box + (",".join(map(str, ends)),
                                         " ".join("%d,%d,%d" % p for p in pts)))
    return "%d %d %d %d %d %d %016x" % ((len(pts), len(ends)) + box + (fnv1a(text),))


def cff_lines(glyphset, name):
    rec = RecordingPen()
    glyphset[name].draw(rec)
    contours = []
    for op, args in rec.value:
        if op == "moveTo":
            contours.append([args[0]])
        elif op in ("lineTo", "curveTo", "qCurveTo"):
            contours[-1].append(args[-1])
    bounds = BoundsPen(glyphset)
    glyphset[name].draw(bounds)
    b = bounds.bounds or (0, 0, 0, 0)
    head = "%d %.2f %.2f %.2f %.2f" % ((len(contours),) + tuple(b))
    # Rounded to the nearest unit, halves up, as the parser stores them.
    ends = ["e " + " ".join("%d %d" % (math.floor(x + 0.5), math.floor(y + 0.5)) for x, y in c) for c in contours]
    return head, ends


def cmap_runs(font, platform, encoding):
    sub = font["cmap"].getcmap(platform, encoding)
    runs = []
    for cp in sorted(sub.cmap):
        gid = font.getGlyphID(sub.cmap[cp])
        if gid == 0:
            continue
        if runs and runs[-1][1] + 1 == cp and runs[-1][2] + (cp - runs[-1][0]) == gid:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp, gid])
    return sub.format, runs


def write_golden(folder, file, want, out_dir):
    path = os.path.join(folder, file)
    font = TTFont(path, lazy=False, recalcBBoxes=False, recalcTimestamp=False)
    reader = font.reader
    lines = ["# fontTools %s; regenerate with make_goldens.py, never edit" % __import__("fontTools").version,
             "sfnt %08x" % struct.unpack(">I", reader.sfntVersion if isinstance(reader.sfntVersion, bytes)
                                         else reader.sfntVersion.encode("latin-1"))[0]]
    # fontTools keeps the directory sorted by offset; the parser keeps file order, read here directly.
    raw = open(path, "rb").read()
    for i in range(struct.unpack(">H", raw[4:6])[0]):
        tag, _, offset, length = struct.unpack(">4sIII", raw[12 + 16 * i:28 + 16 * i])
        assert reader.tables[tag.decode("latin-1")].offset == offset
        lines.append("table %08x %d %d" % (struct.unpack(">I", tag)[0], offset, length))
    head, maxp, hhea = font["head"], font["maxp"], font["hhea"]
    lines.append("head %d %d %d %d %d %d" % (head.unitsPerEm, head.xMin, head.yMin, head.xMax, head.yMax,
                                             head.indexToLocFormat))
    lines.append("maxp %d" % maxp.numGlyphs)
    lines.append("hhea %d %d %d %d" % (hhea.ascent, hhea.descent, hhea.lineGap, hhea.numberOfHMetrics))
    fmt, runs = cmap_runs(font, *want)
    lines.append("cmap %d %d %d %d" % (want[0], want[1], fmt, len(runs)))
    lines += ["r %d %d %d" % tuple(r) for r in runs]
    order = font.getGlyphOrder()
    hmtx = font["hmtx"].metrics
    if "COLR" in font and font["COLR"].version == 0:
        # Every base glyph's layers (glyph, palette index) and palette 0 as 0xAABBGGRR.
        for name, layers in sorted(font["COLR"].ColorLayers.items(), key=lambda kv: font.getGlyphID(kv[0])):
            lines.append("b %d %s" % (font.getGlyphID(name), " ".join(
                "%d:%d" % (font.getGlyphID(l.name), l.colorID) for l in layers)))
        for i, c in enumerate(font["CPAL"].palettes[0]):
            lines.append("pal %d %08x" % (i, c.alpha << 24 | c.blue << 16 | c.green << 8 | c.red))
    if "CFF " in font or "CFF2" in font:
        cff2 = "CFF2" in font
        cff = (font["CFF2"] if cff2 else font["CFF "]).cff
        top = cff.topDictIndex[0]
        gsubrs = cff.GlobalSubrs
        lines.append("gsubrs %d %d" % (len(gsubrs), calcSubrBias(gsubrs)))
        if hasattr(top, "FDArray"):
            for k, fd in enumerate(top.FDArray):
                subrs = getattr(fd.Private, "Subrs", None) or []
                lines.append("fd %d %d %d" % (k, len(subrs), calcSubrBias(subrs) if subrs else 0))
        else:
            subrs = getattr(top.Private, "Subrs", None) or []
            lines.append("lsubrs %d %d" % (len(subrs), calcSubrBias(subrs) if subrs else 0))
        glyphset = font.getGlyphSet()
        select = getattr(top, "FDSelect", None)
        for gid, name in enumerate(order):
            head_line, ends = cff_lines(glyphset, name)
            fd = select[gid] if select is not None and hasattr(top, "FDArray") and len(top.FDArray) > 1 else 0
            lines.append("c %d %d %d %d %s" % ((gid,) + hmtx[name] + (fd, head_line)))
            lines += ends
    else:
        for gid, name in enumerate(order):
            lines.append("g %d %d %d %s" % ((gid,) + hmtx[name] + (glyf_line(font, gid, name),)))
    with open(os.path.join(out_dir, os.path.splitext(file)[0] + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with tempfile.TemporaryDirectory() as tmp:
            for folder, file, want in FONTS:
                write_golden(folder, file, want, tmp)
            bad = [n for n in sorted(os.listdir(tmp))
                   if not os.path.exists(os.path.join(argv[2], n))
                   or open(os.path.join(tmp, n)).read() != open(os.path.join(argv[2], n)).read()]
            if bad:
                print("goldens differ from fontTools' output: " + " ".join(bad), file=sys.stderr)
                return 1
            print("goldens match fontTools' output (%d fonts)" % len(FONTS))
            return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for folder, file, want in FONTS:
        write_golden(folder, file, want, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
