// Sections: INDEX; DICTs; FDSelect; CFF; CFF2 and its variation store.
#include "cff.h"

#include <new>

namespace parse {

// Turns the bytes of a CFF or CFF2 table into the indexes, offsets and variation data that glyph
// drawing needs. new_cff and new_cff2 drive it: they check the header, walk the top DICT for
// offsets, then follow those offsets with read_cff_index and read_fdarray. Index data is cut from
// the table as subspans, and later lookups read the table again through the font's data member, so
// the table has to stay alive as long as the font. In the parsed DICTs an offset of 0 stands for
// one that is missing or unusable.
std::int32_t subr_bias(std::int64_t count) {
    // The bias is added to the signed number a charstring gives, so that short operands reach as
    // many subroutines as possible. With 100 subroutines, operand -107 names number 0 and -8 names
    // number 99. The thresholds compare the count, not the highest number: 1239 gives 107, 1240
    // gives 1131.
    if (count < 1240) return 107;
    if (count < 33900) return 1131;
    return 32768;
}

// ---- INDEX: the counted array of byte strings both tables are made of -------------------------

Result<Index_Read> read_cff_index(Bytes t, std::int64_t pos, bool cff2) {
    const int count_size = cff2 ? 4 : 2;
    // The sign is tested before the cast, since a negative position would turn into a huge
    // unsigned one.
    if (pos < 0 || !in_range(t, std::uint64_t(pos), count_size)) return {{}, Parse_Error::Truncated};
    std::int64_t count = cff2 ? std::int64_t(u32_at(t, std::uint64_t(pos))) : u16_at(t, std::uint64_t(pos));
    pos += count_size;
    // An empty INDEX consists of its count alone, with no offset size or offsets after it, so the
    // next structure starts right here.
    if (count == 0) return {{{}, pos}, Parse_Error::None};
    if (!in_range(t, std::uint64_t(pos), 1)) return {{}, Parse_Error::Truncated};
    const int off_size = t[std::size_t(pos)];
    pos += 1;
    if (off_size < 1 || off_size > 4) return {{}, Parse_Error::Truncated};
    // The product is formed in 64 bits, because a CFF2 count can be close to 2^32. Checking it
    // against the table before the resize ties the allocation to bytes that are really present, so
    // a tiny table claiming billions of items fails here.
    const std::uint64_t offsets_len = std::uint64_t(count + 1) * std::uint64_t(off_size);
    if (!in_range(t, std::uint64_t(pos), offsets_len)) return {{}, Parse_Error::Truncated};
    Index_Read out;
    out.index.count = count;
    try {
        out.index.offsets.resize(std::size_t(count + 1));
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    const std::uint8_t* p = t.data() + pos;
    // There is one offset more than there are items, as entry i + 1 marks the end of item i. The
    // order of the offsets is not checked here; cff_index_get does that for each item it is asked
    // for.
    for (std::int64_t i = 0; i <= count; ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < off_size; ++b) v = v << 8 | *p++;
        out.index.offsets[std::size_t(i)] = v;
    }
    pos += std::int64_t(offsets_len);
    // Offsets count from 1, so the last one is the data length plus 1. Offsets 1, 4, 9 describe
    // items of 3 and 5 bytes, 8 bytes of data in all. A last offset of 0 must be refused before
    // the subtraction, which would wrap.
    const std::uint32_t last = out.index.offsets.back();
    if (last == 0 || !in_range(t, std::uint64_t(pos), last - 1)) return {{}, Parse_Error::Truncated};
    out.index.data = t.subspan(std::size_t(pos), last - 1);
    out.next = pos + (last - 1);
    return {std::move(out), Parse_Error::None};
}

// Checks one item's offset pair at a time, so a damaged pair fails that item and leaves the others
// readable. Two equal offsets give an empty item, which counts as success.
Result<Bytes> cff_index_get(const Cff_Index& index, std::int64_t i) {
    if (i < 0 || i >= index.count || index.offsets.size() != std::size_t(index.count + 1)) {
        return {{}, Parse_Error::Truncated};
    }
    const std::uint32_t a = index.offsets[std::size_t(i)], b = index.offsets[std::size_t(i + 1)];
    // Testing a against 0 and b against a first keeps both subtractions from wrapping. With
    // offsets 1, 4, 9, item 1 has a = 4 and b = 9 and becomes the 5 bytes from position 3.
    if (a == 0 || b < a || b - 1 > index.data.size()) return {{}, Parse_Error::Truncated};
    return {index.data.subspan(a - 1, b - a), Parse_Error::None};
}

void cff_index_destroy(Cff_Index& index) {
    index = Cff_Index{};
}

// ---- DICTs: operands and operators locating everything else -----------------------------------

namespace {

constexpr int dict_stack_limit = 48;

// Calls op(operator, operands, count) for each operator (12 x as 1200 + x); false when an operand
// or escape is cut off. Reals are skipped and read as 0.
template <class Op>
bool walk_dict(Bytes d, Op op) {
    std::int64_t stack[dict_stack_limit];
    int count = 0;
    std::size_t i = 0;
    auto push = [&](std::int64_t v) {
        // Operands past the limit are dropped and the walk goes on, so an overlong list keeps its
        // first 48 and the handler sees the 48th as the last.
        if (count < dict_stack_limit) stack[count++] = v;
    };
    while (i < d.size()) {
        const std::uint8_t b0 = d[i];
        // One byte covers -107 to 107: 32 is -107, 139 is 0 and 246 is 107.
        if (b0 >= 32 && b0 <= 246) {
            push(b0 - 139);
            i += 1;
        } else if (b0 >= 247 && b0 <= 254) {
            if (i + 1 >= d.size()) return false;
            const int b1 = d[i + 1];
            // The two-byte forms carry on where the one-byte form stops: 247 0 is 108, 250 255 is
            // 1131, 251 0 is -108 and 254 255 is -1131.
            push(b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108);
            i += 2;
        } else if (b0 == 28) {
            if (i + 2 >= d.size()) return false;
            push(be_i16(d.data() + i + 1));
            i += 3;
        } else if (b0 == 29) {
            if (i + 4 >= d.size()) return false;
            push(std::int32_t(be_u32(d.data() + i + 1)));
            i += 5;
        } else if (b0 == 30) {
            ++i;
            // A real is packed two digits to a byte and ends at the first half-byte equal to 15,
            // in either half. After 30, the bytes 0x1a 0x5f are both consumed, since the second
            // one holds the terminator.
            for (;;) {
                if (i >= d.size()) return false;
                const std::uint8_t nib = d[i++];
                if ((nib >> 4) == 15 || (nib & 15) == 15) break;
            }
            // The placeholder keeps the operands around a real in their places, which matters to
            // handlers that count back from the top.
            push(0);
        } else if (b0 == 12) {
            if (i + 1 >= d.size()) return false;
            // The offset of 1200 keeps escaped operators apart from single-byte ones, so 12 36
            // arrives as 1236 and a handler needs only one switch.
            op(1200 + d[i + 1], stack, count);
            count = 0;
            i += 2;
        } else {
            op(int(b0), stack, count);
            count = 0;
            i += 1;
        }
    }
    // Operands left over with no operator after them are ignored and do not make the DICT fail.
    return true;
}

// Missing, negative, zero and oversized operands all become 0, so callers have one value to test.
// The cap at INT32_MAX also leaves headroom for the small 32-bit additions made to these offsets
// later.
std::uint32_t last_operand(const std::int64_t* s, int n) {
    return n >= 1 && s[n - 1] > 0 && s[n - 1] <= INT32_MAX ? std::uint32_t(s[n - 1]) : 0;
}
// The size lies below the offset on the stack: operands 50 1000 mean 50 bytes at 1000. With a
// single operand the size is 0, which callers take as no Private DICT.
std::uint32_t size_operand(const std::int64_t* s, int n) {
    return n >= 2 && s[n - 2] > 0 && s[n - 2] <= INT32_MAX ? std::uint32_t(s[n - 2]) : 0;
}

}  // namespace

// Fields without an operator keep their defaults, so an absent charstring type reads as 2, and a
// repeated operator overwrites the earlier value. Values read before a cut-off stay in the result,
// so ok has to be tested first.
Top_Dict parse_top_dict(Bytes d) {
    Top_Dict t;
    t.ok = walk_dict(d, [&](int op, const std::int64_t* s, int n) {
        switch (op) {
            case 17:
                t.charstrings_off = last_operand(s, n);
                break;
            case 18:
                t.private_size = size_operand(s, n);
                t.private_off = last_operand(s, n);
                break;
            case 1206:
                if (n >= 1) t.charstring_type = std::int32_t(s[n - 1]);
                break;
            case 1230:
                // Its operands are not needed. Its presence alone sends new_cff to the Font DICTs
                // instead of the top DICT's own Private entry.
                t.has_ros = true;
                break;
            case 1236:
                t.fdarray_off = last_operand(s, n);
                break;
            case 1237:
                t.fdselect_off = last_operand(s, n);
                break;
            default:
                break;
        }
    });
    return t;
}

Private_Dict parse_private_dict(Bytes d) {
    Private_Dict p;
    p.ok = walk_dict(d, [&](int op, const std::int64_t* s, int n) {
        if (op == 19) p.subrs_off = last_operand(s, n);
    });
    return p;
}

Cff2_Top_Dict parse_cff2_top_dict(Bytes d) {
    Cff2_Top_Dict t;
    t.ok = walk_dict(d, [&](int op, const std::int64_t* s, int n) {
        switch (op) {
            case 17:
                t.charstrings_off = last_operand(s, n);
                break;
            case 24:
                t.varstore_off = last_operand(s, n);
                break;
            case 1236:
                t.fdarray_off = last_operand(s, n);
                break;
            case 1237:
                t.fdselect_off = last_operand(s, n);
                break;
            default:
                break;
        }
    });
    return t;
}

// Serves the Font DICTs of both table versions, since read_fdarray calls it whatever its cff2
// argument is.
Font_Dict parse_cff2_font_dict(Bytes d) {
    Font_Dict f;
    f.ok = walk_dict(d, [&](int op, const std::int64_t* s, int n) {
        if (op == 18) {
            f.private_size = size_operand(s, n);
            f.private_off = last_operand(s, n);
        }
    });
    return f;
}

// ---- FDSelect: which Font DICT (and so which local Subrs) a glyph uses -------------------------

namespace {

std::uint32_t fd_select(Bytes t, std::uint32_t off, std::size_t num_fds, std::uint16_t g, bool cff2) {
    // With fewer than two Font DICTs there is nothing to choose. Callers must still check for an
    // empty array, because 0 is returned for that as well.
    if (num_fds < 2 || off == 0 || off >= t.size()) return 0;
    const std::uint8_t format = t[off];
    std::uint32_t fd = 0;
    if (format == 0) {
        fd = in_range(t, std::uint64_t(off) + 1 + g, 1) ? t[off + 1 + g] : 0;
    } else if (format == 3 || (format == 4 && cff2)) {
        const bool wide = format == 4;
        const std::uint64_t n = wide ? u32_at(t, off + 1) : u16_at(t, off + 1);
        // Format 3 has 3-byte records after a 16-bit count, format 4 has 6-byte records after a
        // 32-bit count. A closing glyph number follows the last record, and the length check below
        // includes it so that first(mid + 1) can be read for that record too.
        const std::uint64_t first_rec = off + (wide ? 5 : 3), rec = wide ? 6 : 3;
        if (n == 0 || !in_range(t, first_rec, n * rec + (wide ? 4 : 2))) return 0;
        auto first = [&](std::uint64_t k) {
            std::uint64_t at = first_rec + k * rec;
            return wide ? std::uint64_t(u32_at(t, at)) : std::uint64_t(u16_at(t, at));
        };
        std::uint64_t lo = 0, hi = n;
        bool found = false;
        // Record k covers glyphs from first(k) up to but not including first(k + 1). With starts
        // 0, 10, 20 and a closing 30, glyph 25 tries record 1, moves lo to 2 and matches there.
        // Each step shrinks the range, so the search ends even on unsorted records.
        while (lo < hi) {
            const std::uint64_t mid = (lo + hi) / 2;
            if (first(mid) <= g && g < first(mid + 1)) {
                const std::uint64_t at = first_rec + mid * rec + (wide ? 4 : 2);
                fd = wide ? u16_at(t, at) : t[at];
                found = true;
                break;
            }
            if (first(mid) <= g) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (!found) return 0;
    }
    // A number beyond the array, which the table is free to contain, becomes 0, so the result can
    // index any non-empty fdarray.
    return fd < num_fds ? fd : 0;
}

// Reads the Font DICTs of an FDArray and, for each, its Private DICT's local Subrs when the whole
// chain is readable; any failure there leaves that Font DICT without local subroutines.
Parse_Error read_fdarray(Bytes t, std::uint32_t fdarray_off, bool cff2, std::vector<Cff2_Fd>& fds) {
    // A missing array fails the whole font, unlike a damaged entry inside it. An array with a
    // count of 0 is accepted and leaves fds empty.
    if (fdarray_off == 0) return Parse_Error::Truncated;
    auto fdarray = read_cff_index(t, fdarray_off, cff2);
    if (!fdarray.ok()) return fdarray.error;
    try {
        fds.resize(std::size_t(fdarray.value.index.count));
    } catch (const std::bad_alloc&) {
        return Parse_Error::Out_Of_Memory;
    }
    for (std::int64_t k = 0; k < fdarray.value.index.count; ++k) {
        auto dict = cff_index_get(fdarray.value.index, k);
        // Skipping leaves a default entry at k, so later Font DICTs keep the numbers FDSelect uses
        // for them.
        if (!dict.ok()) continue;
        Font_Dict fd = parse_cff2_font_dict(dict.value);
        if (!fd.ok || fd.private_size == 0 || fd.private_off == 0 || !in_range(t, fd.private_off, fd.private_size)) {
            continue;
        }
        Private_Dict priv = parse_private_dict(t.subspan(fd.private_off, fd.private_size));
        if (!priv.ok || priv.subrs_off == 0) continue;
        // The Subrs offset is relative to the Private DICT: a DICT at 1000 with offset 40 has its
        // INDEX at 1040.
        auto subrs = read_cff_index(t, std::int64_t(fd.private_off) + priv.subrs_off, cff2);
        if (!subrs.ok()) {
            // Running out of memory says nothing about the entry, so it is passed up; otherwise
            // the font would load with subroutines quietly absent.
            if (subrs.error == Parse_Error::Out_Of_Memory) return subrs.error;
            continue;
        }
        fds[std::size_t(k)].local_subrs = std::move(subrs.value.index);
        fds[std::size_t(k)].local_subr_bias = subr_bias(fds[std::size_t(k)].local_subrs.count);
    }
    return Parse_Error::None;
}

}  // namespace

std::uint32_t cff2_fd_select(const Cff2& c, std::uint16_t g) {
    return fd_select(c.data, c.fdselect_off, c.fdarray.size(), g, true);
}

// Format 4 is refused here, so a CFF table that uses it gets Font DICT 0 for every glyph.
std::uint32_t cff_fd_select(const Cff& c, std::uint16_t g) {
    return fd_select(c.data, c.fdselect_off, c.fdarray.size(), g, false);
}

// ---- CFF ---------------------------------------------------------------------------------------

Result<Cff> new_cff(Bytes t) {
    if (t.size() < 4) return {{}, Parse_Error::Truncated};
    if (t[0] != 1) return {{}, Parse_Error::Unsupported};
    const std::uint8_t hdr_size = t[2];
    if (hdr_size < 4 || hdr_size > t.size()) return {{}, Parse_Error::Truncated};
    // These four INDEXes follow one another with no offsets pointing at them, so each must be read
    // to find the next. The names and strings are read only for their end position. Starting from
    // hdr_size skips any header bytes beyond the first four.
    auto names = read_cff_index(t, hdr_size, false);
    if (!names.ok()) return {{}, names.error};
    auto top_dicts = read_cff_index(t, names.value.next, false);
    if (!top_dicts.ok()) return {{}, top_dicts.error};
    if (top_dicts.value.index.count < 1) return {{}, Parse_Error::Truncated};
    auto strings = read_cff_index(t, top_dicts.value.next, false);
    if (!strings.ok()) return {{}, strings.error};
    auto gsubrs = read_cff_index(t, strings.value.next, false);
    if (!gsubrs.ok()) return {{}, gsubrs.error};
    Cff c;
    c.data = t;
    c.global_subrs = std::move(gsubrs.value.index);
    c.global_subr_bias = subr_bias(c.global_subrs.count);
    // Only the first font of the table is used, even if more are listed.
    auto top_bytes = cff_index_get(top_dicts.value.index, 0);
    if (!top_bytes.ok()) return {{}, Parse_Error::Truncated};
    Top_Dict top = parse_top_dict(top_bytes.value);
    if (!top.ok || top.charstrings_off == 0) return {{}, Parse_Error::Truncated};
    if (top.charstring_type != 2) return {{}, Parse_Error::Unsupported};
    c.charstring_type = 2;
    auto charstrings = read_cff_index(t, top.charstrings_off, false);
    if (!charstrings.ok()) return {{}, charstrings.error};
    c.charstrings_index = std::move(charstrings.value.index);
    c.num_glyphs = c.charstrings_index.count;
    if (top.has_ros) {
        // CID-keyed: each glyph takes the local Subrs of its own Font DICT.
        c.cid_keyed = true;
        if (Parse_Error e = read_fdarray(t, top.fdarray_off, false, c.fdarray); e != Parse_Error::None) {
            return {{}, e};
        }
        // An offset of 0 is accepted and makes every glyph use Font DICT 0.
        c.fdselect_off = top.fdselect_off;
        return {std::move(c), Parse_Error::None};
    }
    if (top.private_size != 0 && top.private_off != 0) {
        // A Private DICT outside the table fails the font, but one that cannot be parsed, or whose
        // Subrs cannot be read, only leaves local_subrs empty. Glyphs that call no local
        // subroutine then still draw.
        if (!in_range(t, top.private_off, top.private_size)) return {{}, Parse_Error::Truncated};
        Private_Dict priv = parse_private_dict(t.subspan(top.private_off, top.private_size));
        if (priv.ok && priv.subrs_off != 0) {
            auto subrs = read_cff_index(t, std::int64_t(top.private_off) + priv.subrs_off, false);
            if (subrs.ok()) {
                c.local_subrs = std::move(subrs.value.index);
                c.local_subr_bias = subr_bias(c.local_subrs.count);
            } else if (subrs.error == Parse_Error::Out_Of_Memory) {
                return {{}, subrs.error};
            }
        }
    }
    return {std::move(c), Parse_Error::None};
}

void cff_destroy(Cff& c) {
    c = Cff{};
}

// ---- CFF2 and its item variation store ---------------------------------------------------------

void parse_cff2_varstore(Bytes t, std::uint32_t o, Cff2& c) {
    // Each early return leaves c untouched, because the lists are built in locals and stored
    // together at the end.
    if (!in_range(t, o, 2)) return;
    const std::uint16_t length = u16_at(t, o);
    if (!in_range(t, std::uint64_t(o) + 2, length) || length < 8) return;
    // Offsets inside the store count from here, after the 2-byte length, and not from o.
    const std::uint32_t body = o + 2;
    const std::uint16_t n = u16_at(t, body + 6);
    if (length < 8u + 4u * n) return;
    std::vector<std::uint16_t> counts;
    std::vector<std::uint32_t> offsets;
    try {
        counts.reserve(n);
        offsets.reserve(n);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (unsigned k = 0; k < n; ++k) {
        const std::uint32_t d = u32_at(t, body + 8 + 4 * k);
        // Each entry needs its 6-byte header inside the store. The sum is widened because d comes
        // straight from the table and could wrap 32 bits.
        if (std::uint64_t(d) + 6 > length) return;
        counts.push_back(u16_at(t, std::uint64_t(body) + d + 4));
        offsets.push_back(body + d);
    }
    c.region_counts = std::move(counts);
    c.ivd_offsets = std::move(offsets);
    c.ivs_body_off = body;
    // Charstrings start out with variation data 0, so its region count is the one in force until a
    // vsindex operator.
    if (n > 0) c.default_num_regions = c.region_counts[0];
}

Result<Cff2> new_cff2(Bytes t) {
    if (t.size() < 5) return {{}, Parse_Error::Truncated};
    if (t[0] != 2) return {{}, Parse_Error::Unsupported};
    const std::uint8_t header_size = t[2];
    const std::uint16_t top_length = u16_at(t, 3);
    if (header_size < 5 || !in_range(t, header_size, top_length)) return {{}, Parse_Error::Truncated};
    Cff2_Top_Dict top = parse_cff2_top_dict(t.subspan(header_size, top_length));
    if (!top.ok) return {{}, Parse_Error::Truncated};
    // The top DICT sits bare after the header, not in an INDEX, and the global subroutines follow
    // it: header size 5 and DICT length 20 put them at 25.
    auto gsubrs = read_cff_index(t, std::int64_t(header_size) + top_length, true);
    if (!gsubrs.ok()) return {{}, gsubrs.error};
    Cff2 c;
    c.data = t;
    c.global_subrs = std::move(gsubrs.value.index);
    c.global_subr_bias = subr_bias(c.global_subrs.count);
    if (top.charstrings_off == 0) return {{}, Parse_Error::Truncated};
    auto charstrings = read_cff_index(t, top.charstrings_off, true);
    if (!charstrings.ok()) return {{}, charstrings.error};
    c.charstrings_index = std::move(charstrings.value.index);
    c.num_glyphs = c.charstrings_index.count;
    if (top.varstore_off != 0) parse_cff2_varstore(t, top.varstore_off, c);
    // Without a readable store blend still needs a count to know how many operands to remove, and
    // 1 makes it take one delta per value.
    if (c.default_num_regions == 0) c.default_num_regions = 1;
    if (Parse_Error e = read_fdarray(t, top.fdarray_off, true, c.fdarray); e != Parse_Error::None) return {{}, e};
    c.fdselect_off = top.fdselect_off;
    return {std::move(c), Parse_Error::None};
}

void cff2_destroy(Cff2& c) {
    c = Cff2{};
}

void cff2_compute_scalars(const Cff2& c, std::int32_t vsindex, std::span<const float> coords,
                          std::vector<float>& scalars) {
    const Bytes t = c.data;
    if (vsindex < 0 || std::size_t(vsindex) >= c.ivd_offsets.size() || c.ivs_body_off == 0) return;
    const std::uint32_t body = c.ivs_body_off;
    if (!in_range(t, body, 8)) return;
    const std::uint64_t regions = std::uint64_t(body) + u32_at(t, body + 2);
    const std::uint64_t ivd = c.ivd_offsets[std::size_t(vsindex)];
    if (!in_range(t, ivd, 6)) return;
    const std::uint16_t r = u16_at(t, ivd + 4);
    if (!in_range(t, ivd + 6, 2u * r)) return;
    // Up to here the old weights survive a failure. From here on they are replaced, and any region
    // that cannot be read keeps weight 0, so its deltas add nothing.
    scalars.assign(r, 0.0f);
    if (!in_range(t, regions, 4)) return;
    const std::uint16_t axis_count = u16_at(t, regions), region_count = u16_at(t, regions + 2);
    if (axis_count != coords.size() || region_count == 0) return;
    for (unsigned k = 0; k < r; ++k) {
        const std::uint16_t ri = u16_at(t, ivd + 6 + 2 * k);
        if (ri >= region_count) continue;
        // A region holds one 6-byte start, peak, end triple per axis. With 3 axes, region 2 begins
        // 36 bytes after the 4-byte list header.
        const std::uint64_t rec = regions + 4 + std::uint64_t(ri) * axis_count * 6;
        if (!in_range(t, rec, std::uint64_t(axis_count) * 6)) continue;
        float scalar = 1;
        for (unsigned a = 0; a < axis_count && scalar != 0; ++a) {
            const float start = i16_at(t, rec + 6 * a) / 16384.0f, peak = i16_at(t, rec + 6 * a + 2) / 16384.0f,
                        end = i16_at(t, rec + 6 * a + 4) / 16384.0f, x = coords[a];
            // A peak of 0 means the axis has no say in this region. Being exactly at the peak
            // gives factor 1 and must be handled before the range test: with peak and end both 1,
            // x = 1 would otherwise count as outside.
            if (peak == 0 || peak == x) continue;
            if (x <= start || x >= end) {
                scalar = 0;
            } else if (peak > x) {
                // Rises from 0 at start to 1 at the peak, and the other branch falls back to 0 at
                // end. Start 0, peak 0.5, end 1 gives 0.5 at both x = 0.25 and x = 0.75. The range
                // test above ensures that neither divisor is zero.
                scalar *= (x - start) / (peak - start);
            } else {
                scalar *= (end - x) / (end - peak);
            }
        }
        scalars[k] = scalar;
    }
}

}  // namespace parse
