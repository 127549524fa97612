// One plain glyph outline rasterized and packed into the atlas's coverage pages: the outline path
// of glyph rasterization, once the font has given the outline and its hint metrics.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <vector>

#include "parse/outline.h"
#include "quor/raster/atlas.h"
#include "quor/raster/hint.h"
#include "quor/raster/raster.h"

namespace raster {

// Sizes above this are refused, like sizes not above 0.
inline constexpr float max_glyph_size = 1000000.0f;

// A zero slot with None is an inkless glyph. The bitmap and all scratch come from `temp`; only the
// atlas keeps anything.
Atlas_Packed rasterize_to_atlas(const parse::Outline& outline, uint16_t units_per_em, const Hint_Metrics& hints,
                                float size, uint8_t phase, Atlas& atlas, std::vector<Edge>& edges,
                                std::pmr::memory_resource* temp);

}  // namespace raster
