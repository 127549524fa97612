// Byte builders for the hand-made fixtures: big-endian writers, an sfnt wrapper, and CFF and CFF2
// tables assembled from charstrings, each small enough to show one case.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace parse_test {

using Buf = std::vector<std::uint8_t>;

struct W {
    Buf b;
    W& u8(unsigned v) {
        b.push_back(std::uint8_t(v));
        return *this;
    }
    W& u16(unsigned v) { return u8(v >> 8).u8(v); }
    W& i16(int v) { return u16(unsigned(std::uint16_t(std::int16_t(v)))); }
    W& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    W& tag(const char* t) { return u8(t[0]).u8(t[1]).u8(t[2]).u8(t[3]); }
    W& bytes(const Buf& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    W& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// A font of the given tables (tag, bytes), directory in the given order.
inline Buf sfnt(std::uint32_t version, const std::vector<std::pair<std::string, Buf>>& tables) {
    W w;
    w.u32(version).u16(unsigned(tables.size())).u16(0).u16(0).u16(0);
    std::uint32_t offset = 12 + 16 * std::uint32_t(tables.size());
    for (const auto& [tag, data] : tables) {
        w.tag(tag.c_str()).u32(0).u32(offset).u32(std::uint32_t(data.size()));
        offset += std::uint32_t(data.size());
    }
    for (const auto& t : tables) w.bytes(t.second);
    return w.b;
}

inline Buf head_table(int upem = 1000, int loc_format = 0, int glyph_data_format = 0) {
    W w;
    w.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(unsigned(upem)).zeros(16);
    w.i16(-10).i16(-20).i16(300).i16(400).u16(0).u16(8).i16(2).i16(loc_format).i16(glyph_data_format);
    return w.b;
}

// ---- Charstrings ----

// Numbers and operators of a Type 2 charstring: whole numbers go out in their shortest encoding,
// others as 16.16 fixed.
struct Cs {
    Buf b;
    Cs& n(double v) {
        if (v == std::floor(v) && v >= -107 && v <= 107) {
            b.push_back(std::uint8_t(int(v) + 139));
        } else if (v == std::floor(v) && v >= -32768 && v <= 32767) {
            const int i = int(v);
            b.push_back(28);
            b.push_back(std::uint8_t(i >> 8));
            b.push_back(std::uint8_t(i));
        } else {
            const std::int32_t f = std::int32_t(std::lround(v * 65536.0));
            b.push_back(255);
            for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(std::uint32_t(f) >> s));
        }
        return *this;
    }
    Cs& ns(std::initializer_list<double> vs) {
        for (double v : vs) n(v);
        return *this;
    }
    Cs& op(int code) {
        if (code >= 1200) {
            b.push_back(12);
            b.push_back(std::uint8_t(code - 1200));
        } else {
            b.push_back(std::uint8_t(code));
        }
        return *this;
    }
    Cs& raw(std::initializer_list<int> vs) {
        for (int v : vs) b.push_back(std::uint8_t(v));
        return *this;
    }
};

enum Op {
    hstem = 1,
    vstem = 3,
    vmoveto = 4,
    rlineto = 5,
    hlineto = 6,
    vlineto = 7,
    rrcurveto = 8,
    callsubr = 10,
    ret = 11,
    endchar = 14,
    vsindex_op = 15,
    blend_op = 16,
    hstemhm = 18,
    hintmask = 19,
    rmoveto = 21,
    hmoveto = 22,
    vstemhm = 23,
    callgsubr = 29,
    hflex = 1234,
    flex = 1235,
    flex1 = 1236,
    hflex1 = 1237,
};

// An INDEX (offSize 4); a 32-bit count for CFF2.
inline Buf cff_index(const std::vector<Buf>& items, bool cff2 = false) {
    W w;
    if (cff2) {
        w.u32(std::uint32_t(items.size()));
    } else {
        w.u16(unsigned(items.size()));
    }
    if (items.empty()) return w.b;
    w.u8(4);
    std::uint32_t off = 1;
    w.u32(off);
    for (const Buf& it : items) w.u32(off += std::uint32_t(it.size()));
    for (const Buf& it : items) w.bytes(it);
    return w.b;
}

// A DICT operand in the fixed five-byte form, so offsets can be laid out before they are known.
inline void dict_int(Buf& d, std::int32_t v) {
    d.push_back(29);
    for (int s = 24; s >= 0; s -= 8) d.push_back(std::uint8_t(std::uint32_t(v) >> s));
}
inline void dict_op(Buf& d, int code) {
    if (code >= 1200) {
        d.push_back(12);
        d.push_back(std::uint8_t(code - 1200));
    } else {
        d.push_back(std::uint8_t(code));
    }
}

// A CFF table: one font, given charstrings, global and local subroutines.
inline Buf cff_table(const std::vector<Buf>& charstrings, const std::vector<Buf>& gsubrs = {},
                     const std::vector<Buf>& lsubrs = {}) {
    const Buf header = {1, 0, 4, 4};
    const Buf names = cff_index({{'A'}});
    const Buf strings = cff_index({});
    const Buf global = cff_index(gsubrs);
    const Buf cs = cff_index(charstrings);
    Buf priv;
    if (!lsubrs.empty()) {
        dict_int(priv, 6);
        dict_op(priv, 19);
    }
    // Top DICT: CharStrings and Private, each operand five bytes.
    const std::size_t top_len = 5 + 1 + 5 + 5 + 1;
    const std::size_t top_index_len = 2 + 1 + 8 + top_len;
    const std::size_t cs_off = header.size() + names.size() + top_index_len + strings.size() + global.size();
    const std::size_t priv_off = cs_off + cs.size();
    Buf top;
    dict_int(top, std::int32_t(cs_off));
    dict_op(top, 17);
    dict_int(top, std::int32_t(priv.size()));
    dict_int(top, std::int32_t(priv_off));
    dict_op(top, 18);
    W w;
    w.bytes(header).bytes(names).bytes(cff_index({top})).bytes(strings).bytes(global).bytes(cs).bytes(priv);
    if (!lsubrs.empty()) w.bytes(cff_index(lsubrs));
    return w.b;
}

// A CFF2 table: one Font DICT with local subroutines, and an optional variation store body
// (without its length field).
inline Buf cff2_table(const std::vector<Buf>& charstrings, const std::vector<Buf>& gsubrs = {},
                      const std::vector<Buf>& lsubrs = {}, const Buf& varstore = {}) {
    // Every Top DICT operand takes five bytes, so its length does not depend on the offsets.
    const std::size_t top_len = 6 + 7 + (varstore.empty() ? 0 : 6);
    const Buf global = cff_index(gsubrs, true);
    const Buf cs = cff_index(charstrings, true);
    const std::size_t cs_off = 5 + top_len + global.size();
    const std::size_t vs_off = cs_off + cs.size();
    const std::size_t fda_off = vs_off + (varstore.empty() ? 0 : 2 + varstore.size());
    Buf priv;
    if (!lsubrs.empty()) {
        dict_int(priv, 6);
        dict_op(priv, 19);
    }
    Buf font_dict;
    dict_int(font_dict, std::int32_t(priv.size()));
    const std::size_t fda_len = 4 + 1 + 8 + 11;
    dict_int(font_dict, std::int32_t(fda_off + fda_len));
    dict_op(font_dict, 18);
    Buf top;
    dict_int(top, std::int32_t(cs_off));
    dict_op(top, 17);
    dict_int(top, std::int32_t(fda_off));
    dict_op(top, 1236);
    if (!varstore.empty()) {
        dict_int(top, std::int32_t(vs_off));
        dict_op(top, 24);
    }
    W w;
    w.u8(2).u8(0).u8(5).u16(unsigned(top.size())).bytes(top).bytes(global).bytes(cs);
    if (!varstore.empty()) w.u16(unsigned(varstore.size())).bytes(varstore);
    w.bytes(cff_index({font_dict}, true)).bytes(priv);
    if (!lsubrs.empty()) w.bytes(cff_index(lsubrs, true));
    return w.b;
}

// A variation store body: one region list of `axes` axes and the given regions (start, peak, end
// per axis as F2Dot14), and one ItemVariationData naming `region_indices`.
inline Buf varstore_body(unsigned axes, const std::vector<std::vector<int>>& regions,
                         const std::vector<unsigned>& region_indices) {
    W rl;
    rl.u16(axes).u16(unsigned(regions.size()));
    for (const auto& r : regions)
        for (int v : r) rl.i16(v);
    W ivd;
    ivd.u16(0).u16(0).u16(unsigned(region_indices.size()));
    for (unsigned r : region_indices) ivd.u16(r);
    W w;
    const std::uint32_t rl_off = 12, ivd_off = 12 + std::uint32_t(rl.b.size());
    w.u16(1).u32(rl_off).u16(1).u32(ivd_off).bytes(rl.b).bytes(ivd.b);
    return w.b;
}

}  // namespace parse_test
