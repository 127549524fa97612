// Colour glyphs: COLR layers rasterized one by one, coloured (palette colour or gradient brush) and
// composited into one straight-alpha RGBA image packed into the atlas's colour pages.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "parse/colr.h"
#include "parse/glyf.h"
#include "quor/raster/atlas.h"
#include "quor/raster/raster.h"

namespace raster {

// What a colour glyph's layers are drawn from: layer shapes come from glyf alone, colours from
// palette 0.
struct Colr_Source {
    const parse::Glyf* glyf = nullptr;
    const parse::Loca* loca = nullptr;
    const parse::Cpal* cpal = nullptr;
    uint16_t units_per_em = 0;
};

// Packed R | G << 8 | B << 16 | A << 24, straight alpha.
using Rgba = uint32_t;

// A palette entry; 0xFFFF is opaque black.
Rgba palette_color(const parse::Cpal& cpal, uint16_t index);
// The colour line at t, padded at both ends; no stops is transparent.
Rgba interpolate_stops(float t, std::span<const parse::Color_Stop> stops, const parse::Cpal& cpal);

// One destination pixel (straight R, G, B, A bytes) under a source of straight colour `cs` (0–1)
// and alpha `sa` (coverage times colour alpha), by a COLR composite mode.
void composite_pixel(uint8_t mode, const float cs[3], float sa, uint8_t dst[4]);

// Layers that cannot be drawn are skipped; none drawn is a zero slot with None.
Atlas_Packed rasterize_colr_layers(const Colr_Source& source, std::span<const parse::Colr_Layer> layers, float size,
                                   Atlas& atlas, std::vector<Edge>& edges, std::pmr::memory_resource* temp);
Atlas_Packed rasterize_colr_brush_layers(const Colr_Source& source, std::span<const parse::Colr_Brush_Layer> layers,
                                         float size, Atlas& atlas, std::vector<Edge>& edges,
                                         std::pmr::memory_resource* temp);

}  // namespace raster
