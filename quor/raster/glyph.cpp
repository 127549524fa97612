/*
 * Turns one outline into an atlas slot in three steps: a hint map is built for this size, the
 * outline becomes a coverage bitmap in `temp`, and the packer takes the pixels before that bitmap
 * is released.
 */
#include "quor/raster/glyph.h"

namespace raster {

Atlas_Packed rasterize_to_atlas(const parse::Outline& outline, uint16_t units_per_em, const Hint_Metrics& hints,
                                float size, uint8_t phase, Atlas& atlas, std::vector<Edge>& edges,
                                std::pmr::memory_resource* temp) {
    // Written so that NaN is refused too.
    if (!(size > 0) || !(size <= max_glyph_size)) return {{}, quor::Error::Invalid};
    if (outline.contour_ends.empty()) return {};
    Hint_Map map = hint_map_make(hints, size, units_per_em);
    Rasterized r = rasterize(outline, units_per_em, edges, phase, temp, temp, size, map.enabled ? &map : nullptr);
    if (r.error != quor::Error::None) return {{}, quor::Error::Invalid};
    // An empty box returns before rasterize allocates pixels, so there is nothing to free here.
    if (r.bitmap.width == 0 || r.bitmap.height == 0) return {};
    const float bearing[2] = {static_cast<float>(r.origin_x), static_cast<float>(r.origin_y)};
    Atlas_Packed packed = atlas_pack_alpha(atlas, r.bitmap.pixels, static_cast<uint16_t>(r.bitmap.width),
                                           static_cast<uint16_t>(r.bitmap.height), bearing);
    // Freed before the error check, so both outcomes release it.
    bitmap_destroy(r.bitmap, temp);
    if (packed.error != quor::Error::None) return {{}, quor::Error::Invalid};
    return packed;
}

}  // namespace raster
