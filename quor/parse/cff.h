// Font-level structures of the CFF (version 1) and CFF2 tables: INDEXes, the DICTs that locate
// CharStrings, subroutines and Private data, Font DICTs with FDSelect, and the CFF2 variation store.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "reader.h"

namespace parse {

struct Cff_Index {
    std::int64_t count = 0;
    std::vector<std::uint32_t> offsets;  // count + 1, as stored: 1-based from the byte before `data`
    Bytes data;
};

// One Font DICT's local subroutines (CFF2, and CID-keyed CFF).
struct Cff2_Fd {
    Cff_Index local_subrs;
    std::int32_t local_subr_bias = 0;
};

struct Cff {
    Bytes data;
    std::int64_t num_glyphs = 0;
    Cff_Index charstrings_index;
    Cff_Index global_subrs;
    std::int32_t global_subr_bias = 0;
    Cff_Index local_subrs;
    std::int32_t local_subr_bias = 0;
    std::int32_t charstring_type = 0;
    // CID-keyed fonts (ROS in the Top DICT): the Font DICTs and FDSelect, read as CFF2 reads them.
    bool cid_keyed = false;
    std::vector<Cff2_Fd> fdarray;
    std::uint32_t fdselect_off = 0;
};

struct Cff2 {
    Bytes data;
    std::int64_t num_glyphs = 0;
    Cff_Index charstrings_index;
    Cff_Index global_subrs;
    std::int32_t global_subr_bias = 0;
    std::vector<Cff2_Fd> fdarray;
    std::uint32_t fdselect_off = 0;
    std::uint16_t default_num_regions = 0;
    std::vector<std::uint16_t> region_counts;
    std::uint32_t ivs_body_off = 0;
    std::vector<std::uint32_t> ivd_offsets;
};

struct Index_Read {
    Cff_Index index;
    std::int64_t next = 0;  // position after the INDEX
};

struct Top_Dict {
    bool ok = false;
    std::uint32_t charstrings_off = 0;
    std::uint32_t private_size = 0;
    std::uint32_t private_off = 0;
    std::int32_t charstring_type = 2;
    // CID-keyed CFF only.
    bool has_ros = false;
    std::uint32_t fdarray_off = 0;
    std::uint32_t fdselect_off = 0;
};

struct Private_Dict {
    bool ok = false;
    std::uint32_t subrs_off = 0;  // from the Private DICT's start
};

struct Cff2_Top_Dict {
    bool ok = false;
    std::uint32_t charstrings_off = 0;
    std::uint32_t varstore_off = 0;
    std::uint32_t fdarray_off = 0;
    std::uint32_t fdselect_off = 0;
};

struct Font_Dict {
    bool ok = false;
    std::uint32_t private_size = 0;
    std::uint32_t private_off = 0;
};

std::int32_t subr_bias(std::int64_t count);

Result<Index_Read> read_cff_index(Bytes table, std::int64_t pos, bool cff2);
Result<Bytes> cff_index_get(const Cff_Index& index, std::int64_t item);
void cff_index_destroy(Cff_Index& index);

Top_Dict parse_top_dict(Bytes dict);
Private_Dict parse_private_dict(Bytes dict);
Cff2_Top_Dict parse_cff2_top_dict(Bytes dict);
Font_Dict parse_cff2_font_dict(Bytes dict);
void parse_cff2_varstore(Bytes table, std::uint32_t offset, Cff2& cff2);

Result<Cff> new_cff(Bytes table);
Result<Cff2> new_cff2(Bytes table);
void cff_destroy(Cff& cff);
void cff2_destroy(Cff2& cff2);

// Font DICT number of a glyph; 0 whenever FDSelect cannot answer.
std::uint32_t cff2_fd_select(const Cff2& cff2, std::uint16_t glyph);
std::uint32_t cff_fd_select(const Cff& cff, std::uint16_t glyph);
// Fills `scalars` (one per region index of ItemVariationData `vsindex`); leaves it as it was when
// the store cannot answer.
void cff2_compute_scalars(const Cff2& cff2, std::int32_t vsindex, std::span<const float> coords,
                          std::vector<float>& scalars);

}  // namespace parse
