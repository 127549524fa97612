#!/usr/bin/python3
"""Makes the CID-keyed test face: member 0 of a CFF collection, subset with fontTools to 16 glyphs
from 5 Font DICTs, 7 of which call local Subrs, with its subroutines and its (0,5) variation
sequences kept.

    make_cid_subset.py NotoSansCJK-Regular.ttc OUT.otf
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def calls_local_subrs(cs):
    cs.decompile()
    return "callsubr" in cs.program


def main(src, dst):
    font = TTFont(src, fontNumber=0, lazy=False)
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    charstrings = top.CharStrings
    order = font.getGlyphOrder()
    cmap = font.getBestCmap()
    mapped = {}
    for cp, name in sorted(cmap.items()):
        mapped.setdefault(name, cp)
    per_fd = {}
    for gid, name in enumerate(order):
        if gid == 0 or name not in mapped:
            continue
        fd = top.FDSelect[gid]
        per_fd.setdefault(fd, {"local": [], "plain": []})
        key = "local" if calls_local_subrs(charstrings[name]) else "plain"
        per_fd[fd][key].append(name)
    # Five Font DICTs, the first that of .notdef, the others with glyphs of both kinds; from them 7
    # glyphs that call local Subrs and 8 that do not, besides .notdef.
    notdef_fd = top.FDSelect[0]
    fds = [notdef_fd] + [fd for fd in sorted(per_fd) if fd != notdef_fd and per_fd[fd]["local"] and per_fd[fd]["plain"]][:4]
    want_local = [1, 2, 2, 1, 1]
    want_plain = [1, 2, 2, 2, 1]
    names = []
    for fd, nl, np in zip(fds, want_local, want_plain):
        names += per_fd[fd]["local"][:nl] + per_fd[fd]["plain"][:np]
    options = subset.Options()
    options.desubroutinize = False
    options.notdef_outline = True
    options.layout_features = []
    options.name_IDs = ["*"]
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "VORG", "vhea", "vmtx", "DSIG"]
    sub = subset.Subsetter(options)
    sub.populate(unicodes=[mapped[n] for n in names])
    sub.subset(font)
    # The subsetter drops the variation sequences of these characters; one (0,5) format-14 subtable
    # that the character map must pass over is put back.
    from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
    uvs = CmapSubtable.newSubtable(14)
    uvs.platformID, uvs.platEncID, uvs.language = 0, 5, 0xFF
    uvs.cmap = {}
    uvs.uvsDict = {0xFE00: [(mapped[names[0]], None)]}
    font["cmap"].tables.insert(0, uvs)
    font.recalcTimestamp = False  # the same bytes on every run
    font.save(dst)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
