// One glyph of one font at one size and quarter-pixel phase, rendered into the glyph atlas: colour
// glyphs through their COLR layers, every other glyph through its outline.
#pragma once

#include <cstdint>
#include <memory_resource>

#include "quor/font.h"
#include "quor/raster/atlas.h"

namespace quor {

// Whether the glyph is drawn in colour: the font has COLR with CPAL and the glyph has a version-0
// record or one in the version-1 BaseGlyphList.
bool glyph_has_color(const Font& font, uint16_t glyph);

// A zero slot with None is a glyph without ink. All scratch comes from `temp`; only the atlas keeps
// anything.
raster::Atlas_Packed raster_glyph(const Font& font, uint16_t glyph, float size, uint8_t phase, raster::Atlas& atlas,
                                  std::pmr::memory_resource* temp);

}  // namespace quor
