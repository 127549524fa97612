#!/usr/bin/python3
"""Writes the hand-made inputs of the committed fuzz corpus: each once made the parser run too long,
break its outline promises or allocate before checking. The corpus replay test runs them in every
build.

    make_corpus_fixtures.py CORPUS_DIR
"""
import os
import struct
import sys


def index(items, cff2=False):
    out = struct.pack(">I" if cff2 else ">H", len(items))
    if not items:
        return out
    out += b"\x04"
    off = 1
    out += struct.pack(">I", off)
    for it in items:
        off += len(it)
        out += struct.pack(">I", off)
    return out + b"".join(items)


def dint(v):
    return b"\x1d" + struct.pack(">i", v)


def num(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    return b"\x1c" + struct.pack(">h", v)


def cff(charstrings, lsubrs=()):
    header, names, strings, gsubrs = b"\x01\x00\x04\x04", index([b"A"]), index([]), index([])
    cs = index(charstrings)
    priv = dint(6) + b"\x13" if lsubrs else b""
    top_index_len = 2 + 1 + 8 + 17
    cs_off = len(header) + len(names) + top_index_len + len(strings) + len(gsubrs)
    top = dint(cs_off) + b"\x11" + dint(len(priv)) + dint(cs_off + len(cs)) + b"\x12"
    out = header + names + index([top]) + strings + gsubrs + cs + priv
    return out + (index(list(lsubrs)) if lsubrs else b"")


def cff2(charstrings, varstore):
    top_len = 6 + 7 + 6
    gsubrs, cs = index([], True), index(charstrings, True)
    cs_off = 5 + top_len + len(gsubrs)
    vs_off = cs_off + len(cs)
    fda_off = vs_off + 2 + len(varstore)
    font_dict = dint(0) + dint(0) + b"\x12"
    top = dint(cs_off) + b"\x11" + dint(fda_off) + b"\x0c\x24" + dint(vs_off) + b"\x18"
    return (b"\x02\x00\x05" + struct.pack(">H", len(top)) + top + gsubrs + cs +
            struct.pack(">H", len(varstore)) + varstore + index([font_dict], True))


def write(root, target, name, data):
    os.makedirs(os.path.join(root, target), exist_ok=True)
    with open(os.path.join(root, target, name), "wb") as f:
        f.write(data)


def main(root):
    moveto = num(0) + num(0) + b"\x15"
    # Ten subroutines, each calling the next eight times: 8^10 calls without an operator budget.
    subrs = [(num(k + 1 - 107) + b"\x0a") * 8 for k in range(10)] + [b"\x0b"]
    write(root, "fuzz_cff", "subr-fanout", cff([moveto + num(-107) + b"\x0a"], subrs))
    # Three curves of 32,767-unit control points: past 65,535 flattened points.
    curve = b"".join(num(v) for v in (32767, 32767, -32767, 32767, 32767, -32767)) + b"\x08"
    write(root, "fuzz_cff", "points-past-u16", cff([moveto + curve * 3]))
    # callsubr and callgsubr on an empty stack.
    write(root, "fuzz_cff", "callsubr-empty-stack", cff([moveto + b"\x0a", moveto + b"\x1d"], [b"\x0b"]))
    # 40,000 one-point curves 65,534 units apart: past the i32 range.
    straight = b"".join(num(v) for v in (32767, 0, 0, 0, 32767, 0)) * 8 + b"\x08\x0b"
    write(root, "fuzz_cff", "points-past-i32", cff([moveto + (num(-107) + b"\x0a") * 5000], [straight]))
    # CFF2: a blend of 16 values over 2 regions, 49 stack entries.
    regions = struct.pack(">HH", 1, 2) + struct.pack(">hhh", 0, 16384, 16384) + struct.pack(">hhh", -16384, -16384, 0)
    ivd = struct.pack(">HHHHH", 0, 0, 2, 0, 1)
    store = struct.pack(">HIHI", 1, 12, 1, 12 + len(regions)) + regions + ivd
    blend = moveto + b"".join(num(10 * (i + 1)) for i in range(16)) + b"".join(num(2) + num(4) for _ in range(16))
    write(root, "fuzz_cff2", "blend-49-entries", cff2([blend + num(16) + b"\x10\x05"], store))
    # Format 12 with a numGroups of 6 GB inside a 28-byte subtable.
    f12 = struct.pack(">HHIII", 12, 0, 28, 0, 0x20000000) + struct.pack(">III", 0x20, 0x7E, 1)
    write(root, "fuzz_cmap", "format12-numgroups", struct.pack(">HHHHI", 0, 1, 3, 10, 12) + f12)
    # glyf: 40,000 points, and a composite of two copies (80,000 points, past u16 contour ends).
    flags = b""
    left = 40000
    while left > 0:
        flags += bytes([0x39, min(left, 256) - 1])
        left -= 256
    big = struct.pack(">hhhhhHH", 1, 0, 0, 0, 0, 39999, 0) + flags
    comp = struct.pack(">hhhhh", -1, 0, 0, 0, 0) + struct.pack(">HHhh", 0x23, 0, 0, 0) + struct.pack(">HHhh", 0x03, 0, 0, 0)
    loca = struct.pack(">III", 0, len(big), len(big) + len(comp))
    write(root, "fuzz_glyf", "composite-past-u16", struct.pack(">BHI", 1, 2, len(loca)) + loca + big + comp)
    # sfnt: a table ending one byte past the data; and head, maxp, hhea with numberOfHMetrics 0.
    write(root, "fuzz_sfnt", "table-past-end", struct.pack(">IHHHH4sIII", 0x00010000, 1, 0, 0, 0, b"head", 0, 28, 5) + b"\0" * 4)
    # GSUB: a context lookup whose 200 records each re-enter the lookup itself, 200^16 dispatches
    # before the depth limit without a budget.
    cov = struct.pack(">HHH", 1, 1, 5)
    ctx = struct.pack(">HHH", 3, 1, 200) + struct.pack(">H", 6 + 2 + 800) + struct.pack(">HH", 0, 0) * 200 + cov
    lookup = struct.pack(">HHHH", 5, 0, 1, 8) + ctx
    lookup_list = struct.pack(">HH", 1, 4) + lookup
    feature_list = struct.pack(">H4sH", 1, b"liga", 8) + struct.pack(">HHH", 0, 1, 0)
    script_list = struct.pack(">H4sH", 1, b"DFLT", 8) + struct.pack(">HH", 4, 0) + struct.pack(">HHHH", 0, 0xFFFF, 1, 0)
    sl, fl = 10, 10 + len(script_list)
    ll = fl + len(feature_list)
    gsub = struct.pack(">IHHH", 0x00010000, sl, fl, ll) + script_list + feature_list + lookup_list
    write(root, "fuzz_gsub", "context-reentry", struct.pack(">BHHH", 3, 5, 5, 5) + gsub)
    # COLR: the builder's fixtures (cycle, fan-out, gradients…) behind an empty CPAL.
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures")
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".colr"):
            write(root, "fuzz_colr", name[:-5], struct.pack(">H", 0) + open(os.path.join(fixtures, name), "rb").read())
    # 16 levels of 10 components, each naming the next glyph, over an empty leaf: 10^16 visits
    # without a component budget.
    levels = 16
    glyphs = [struct.pack(">hhhhh", -1, 0, 0, 0, 0) +
              b"".join(struct.pack(">HHbb", 0x22 if k < 9 else 0x02, g + 1, 0, 0) for k in range(10))
              for g in range(levels)] + [b""]
    offs, off = [0], 0
    for g in glyphs:
        off += len(g)
        offs.append(off)
    loca = struct.pack(">%dI" % len(offs), *offs)
    write(root, "fuzz_glyf", "composite-fanout", struct.pack(">BHI", 1, levels + 1, len(loca)) + loca + b"".join(glyphs))
    # A composite that names itself.
    me = struct.pack(">hhhhh", -1, 0, 0, 0, 0) + struct.pack(">HHhh", 0x03, 0, 0, 0)
    write(root, "fuzz_glyf", "composite-self", struct.pack(">BHI", 1, 1, 8) + struct.pack(">II", 0, len(me)) + me)


if __name__ == "__main__":
    main(sys.argv[1])
