#!/usr/bin/python3
"""Writes the fuzz targets' seeds from the test fonts: OUT/fuzz_sfnt (directory and metrics tables),
OUT/fuzz_cmap (cmap tables), OUT/fuzz_glyf (loca and glyf of the first glyphs), OUT/fuzz_cff and
OUT/fuzz_cff2 (the tables of small subsets made with fontTools). Each seed fits -max_len=65536.

    make_seeds.py OUT
"""
import io
import os
import struct
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
FONTS = [os.path.join(TOP, "orvel", "fonts", f) for f in
         ("InterVariable.ttf", "Inter-Bold.otf", "Inter-Italic.otf", "Inter-BoldItalic.otf", "TwemojiMozilla.ttf")]
FONTS += [os.path.join(TOP, "quor", "parse", "tests", "fonts", f) for f in
          ("Inter-Regular.otf", "Cantarell-VF.otf", "SourceSans3-Regular.otf", "NotoSans-Regular.ttf",
           "NotoNaskhArabic-Regular.ttf", "NotoSansDevanagari-Regular.ttf", "NotoSansCJKjp-Subset.otf")]
MAX = 65536


def tables(raw):
    out = {}
    for i in range(struct.unpack(">H", raw[4:6])[0]):
        tag, _, offset, length = struct.unpack(">4sIII", raw[12 + 16 * i:28 + 16 * i])
        out[tag.decode("latin-1")] = raw[offset:offset + length]
    return out


def sfnt(version, tabs):
    head = struct.pack(">IHHHH", version, len(tabs), 0, 0, 0)
    offset = 12 + 16 * len(tabs)
    dirs, body = b"", b""
    for tag, data in tabs:
        dirs += struct.pack(">4sIII", tag.encode("latin-1"), 0, offset + len(body), len(data))
        body += data
    return head + dirs + body


def write(out, target, name, data):
    if len(data) > MAX:
        return
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


def subset_table(path, tag, glyphs):
    font = TTFont(path)
    options = subset.Options()
    options.desubroutinize = False
    options.notdef_outline = True
    options.layout_features = []
    sub = subset.Subsetter(options)
    sub.populate(gids=list(range(min(glyphs, len(font.getGlyphOrder())))))
    sub.subset(font)
    buf = io.BytesIO()
    font.save(buf)
    return tables(buf.getvalue())[tag]


def main(out):
    for path in FONTS:
        raw = open(path, "rb").read()
        name = os.path.splitext(os.path.basename(path))[0]
        t = tables(raw)
        version = struct.unpack(">I", raw[:4])[0]
        write(out, "fuzz_sfnt", name, sfnt(version, [(k, t[k]) for k in ("head", "maxp", "hhea", "hmtx")]))
        write(out, "fuzz_cmap", name, t["cmap"])
        if "glyf" in t:
            long_format = struct.unpack(">h", t["head"][50:52])[0] == 1
            n = min(struct.unpack(">H", t["maxp"][4:6])[0], 96)
            size = 4 if long_format else 2
            loca = t["loca"][:size * (n + 1)]
            end = struct.unpack(">I" if long_format else ">H", loca[-size:])[0] * (1 if long_format else 2)
            write(out, "fuzz_glyf", name, struct.pack(">BHI", int(long_format), n, len(loca)) + loca + t["glyf"][:end])
        # GSUB and GPOS behind a run of glyphs that the font's own text maps to.
        cmap = TTFont(path).getBestCmap()
        order = TTFont(path).getGlyphOrder()
        gids = [order.index(cmap[ord(c)]) for c in "AVATAR Ty ffi q\u0308\u0304 \u0628\u064e\u064a\u062a" if ord(c) in cmap]
        run = struct.pack(">B", len(gids)) + b"".join(struct.pack(">H", g) for g in gids)
        for tag, target in (("GSUB", "fuzz_gsub"), ("GPOS", "fuzz_gpos")):
            if tag in t:
                write(out, target, name, run + t[tag])
        if "COLR" in t and "CPAL" in t:
            # The first base glyph records and all their layers, behind the CPAL table.
            colr = t["COLR"]
            write(out, "fuzz_colr", name, struct.pack(">H", len(t["CPAL"])) + t["CPAL"] + colr[:MAX - 2 - len(t["CPAL"])])
        if "gvar" in t and "HVAR" in t:
            # The gvar header and the first glyphs' data (offsets cut to fit), behind its length.
            gvar = t["gvar"][:MAX // 2]
            write(out, "fuzz_variations", name, struct.pack(">H", len(gvar)) + gvar + t["HVAR"][:MAX // 2 - 4])
        if "CFF " in t:
            write(out, "fuzz_cff", name, subset_table(path, "CFF ", 24))
        if "CFF2" in t:
            write(out, "fuzz_cff2", name, subset_table(path, "CFF2", 24))


if __name__ == "__main__":
    main(sys.argv[1])
