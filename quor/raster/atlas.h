// Glyph atlas: rasterized glyph images packed into fixed-size pages, first fit along horizontal
// shelves. Coverage and colour images live in separate page lists. Each page keeps one dirty
// rectangle (everything written since the renderer last uploaded it); the renderer clears it.
// Nothing is ever removed: the atlas only grows until it is destroyed.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "quor/error.h"

namespace raster {

enum class Atlas_Format : uint8_t {
    Alpha8 = 0,  // one byte of coverage per pixel
    RGBA8 = 1,   // R, G, B, A bytes, straight alpha
};

struct Shelf {
    uint16_t y = 0;  // top row
    uint16_t height = 0;
    uint16_t x_cursor = 0;  // first free column
};

struct Atlas_Page {
    uint16_t width = 0, height = 0;
    Atlas_Format format = Atlas_Format::Alpha8;
    std::pmr::vector<uint8_t> pixels;  // width × height × bytes per pixel, row-major
    std::pmr::vector<Shelf> shelves;   // top to bottom
    uint16_t dirty_min[2] = {0, 0};    // x, y of the dirty rectangle's top-left
    uint16_t dirty_max[2] = {0, 0};    // x, y one past its bottom-right
    bool is_dirty = false;
};

struct Atlas {
    std::pmr::memory_resource* allocator = nullptr;  // page pixels and page lists
    uint16_t page_w = 0, page_h = 0;
    std::pmr::vector<Atlas_Page> pages_alpha;  // index in the list = page number
    std::pmr::vector<Atlas_Page> pages_color;
};

// Where a glyph image lives. px_size 0 means there is nothing to draw.
struct Atlas_Slot {
    uint16_t page_index = 0;   // in the list of its format
    float uv_rect[4] = {};     // left, top, right, bottom as fractions of the page size
    uint16_t px_size[2] = {};  // width, height
    float bearing[2] = {};     // top-left pixel relative to the glyph origin on the baseline, y down
    bool is_color = false;
};

struct Atlas_Packed {
    Atlas_Slot slot;
    quor::Error error = quor::Error::None;
};

Atlas atlas_make(uint16_t page_w, uint16_t page_h, std::pmr::memory_resource* allocator);
// pixels: width × height tightly packed bytes (× 4 for RGBA).
Atlas_Packed atlas_pack_alpha(Atlas& atlas, std::span<const uint8_t> pixels, uint16_t width, uint16_t height,
                              const float bearing[2]);
Atlas_Packed atlas_pack_rgba(Atlas& atlas, std::span<const uint8_t> pixels, uint16_t width, uint16_t height,
                             const float bearing[2]);
Atlas_Packed atlas_pack(Atlas& atlas, std::span<const uint8_t> pixels, uint16_t width, uint16_t height,
                        Atlas_Format format, const float bearing[2]);
// Copies a tightly packed image into the page at (x, y) and grows the dirty rectangle.
// The caller has checked that it fits.
void page_copy_into(Atlas_Page& page, std::span<const uint8_t> pixels, uint16_t width, uint16_t height, uint16_t x,
                    uint16_t y);
void atlas_destroy(Atlas& atlas);

}  // namespace raster
