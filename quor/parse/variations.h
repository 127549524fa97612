// Font variations: fvar, avar, gvar, HVAR and MVAR readers, gvar point deltas applied to TrueType
// outlines (untouched points interpolated, composite deltas moving component offsets) and HVAR
// advance deltas. Coordinates are normalized, one f32 per fvar axis.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "outline.h"
#include "reader.h"

namespace parse {

struct Variation_Axis {
    Tag tag = 0;
    float min_value = 0, default_value = 0, max_value = 0;
    std::uint16_t flags = 0;
    std::uint16_t name_id = 0;
};
struct Fvar {
    std::vector<Variation_Axis> axes;
};
struct Avar_Segment {
    float from = 0, to = 0;
};
struct Avar {
    std::vector<std::vector<Avar_Segment>> segment_maps;
};
struct Gvar {
    Bytes data;
    std::uint16_t axis_count = 0;
    std::uint32_t shared_tuples_off = 0;
    std::uint16_t shared_tuple_count = 0;
    std::vector<std::uint32_t> glyph_offsets;
    std::uint32_t glyph_data_off = 0;
};
struct Hvar {
    Bytes data;
    std::uint32_t ivs_off = 0;
    std::uint32_t advance_mapping_off = 0;
};
struct Mvar {
    Bytes data;
    std::uint16_t value_record_size = 0;
    std::uint16_t value_record_count = 0;
    std::uint32_t value_records_off = 12;
    std::uint32_t ivs_off = 0;
};

Result<Fvar> parse_fvar(Bytes table);
Result<Avar> parse_avar(Bytes table);
Result<Gvar> parse_gvar(Bytes table);
Result<Hvar> parse_hvar(Bytes table);
Result<Mvar> parse_mvar(Bytes table);
void fvar_destroy(Fvar& f);
void avar_destroy(Avar& a);
void gvar_destroy(Gvar& g);

float compute_tuple_weight(std::span<const float> peak, std::span<const float> start, std::span<const float> end,
                           std::span<const float> coords, bool intermediate);

struct Packed_Points {
    std::vector<std::uint16_t> points;  // empty with ok: all points
    std::size_t used = 0;
    bool ok = false;
};
struct Packed_Deltas {
    std::vector<std::int16_t> deltas;
    std::size_t used = 0;
    bool ok = false;
};
Packed_Points decode_packed_points(Bytes bytes);
Packed_Deltas decode_packed_deltas(Bytes bytes, std::size_t count);

// The summed deltas of one glyph's variation data for `point_count` points (a simple glyph's
// points, or one per component of a composite, each followed by the 4 phantom points). With
// contour ends (simple glyphs), points a tuple leaves untouched are interpolated from the
// original coordinates as gvar defines. No data: all zero.
struct Glyph_Deltas {
    std::vector<float> dx, dy;
};
Result<Glyph_Deltas> glyph_deltas(const Gvar& gvar, std::uint16_t glyph, std::span<const float> coords,
                                  std::size_t point_count, std::span<const Outline_Point> original,
                                  std::span<const std::uint16_t> contour_ends);

// Moves the points of a simple glyph's outline just read by glyf_outline_impl (its points from
// `first` on, its contour ends counted over the whole outline).
Parse_Error apply_glyph_variations(const Gvar& gvar, std::uint16_t glyph, std::span<const float> coords, Outline& out,
                                   std::size_t first = 0);

std::int32_t hvar_advance_delta(const Hvar& hvar, std::uint16_t glyph, std::span<const float> coords);

}  // namespace parse
