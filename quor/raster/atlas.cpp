/*
 * Packs glyph-sized images into fixed-size texture pages and reports where each one landed. Alpha
 * and colour images go to separate page lists, since their pixel sizes differ. A request tries the
 * existing pages in order, opens a new page if none has room, copies the pixels in and returns a
 * slot with the page index and texture coordinates. Each page fills in horizontal shelves and
 * keeps one dirty rectangle that grows with every copy. Space is not reclaimed image by image; it
 * goes back when the whole atlas is destroyed.
 */
#include "quor/raster/atlas.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace raster {

namespace {

size_t bytes_per_pixel(Atlas_Format format) {
    return format == Atlas_Format::RGBA8 ? 4 : 1;
}

// First fit on one page: an existing shelf tall enough with room left, else a new shelf below
// the last one. A taller image never joins a shorter shelf.
bool page_place(Atlas_Page& page, uint16_t w, uint16_t h, uint16_t& x, uint16_t& y) {
    for (Shelf& shelf : page.shelves) {
        // The sum is computed as int, so it cannot wrap at 65535 and pass by mistake.
        if (shelf.height >= h && shelf.x_cursor + w <= page.width) {
            x = shelf.x_cursor;
            y = shelf.y;
            shelf.x_cursor = static_cast<uint16_t>(shelf.x_cursor + w);
            return true;
        }
    }
    int top = page.shelves.empty() ? 0 : page.shelves.back().y + page.shelves.back().height;
    if (top + h > page.height) return false;
    // The first image fixes the shelf's height for good. On a 256 by 256 page a 10 by 20 image
    // opens a shelf at y = 0, a 30 by 16 one joins it at x = 10, and a 5 by 24 one opens the next
    // shelf at y = 20. Width is not tested here: atlas_pack has already refused anything wider
    // than a page.
    page.shelves.push_back(Shelf{static_cast<uint16_t>(top), h, w});
    x = 0;
    y = static_cast<uint16_t>(top);
    return true;
}

}  // namespace

Atlas atlas_make(uint16_t page_w, uint16_t page_h, std::pmr::memory_resource* allocator) {
    if (!allocator) allocator = std::pmr::get_default_resource();
    Atlas atlas{allocator, page_w, page_h, std::pmr::vector<Atlas_Page>(allocator),
                std::pmr::vector<Atlas_Page>(allocator)};
    try {
        atlas.pages_alpha.reserve(1);
        atlas.pages_color.reserve(1);
    } catch (const std::bad_alloc&) {
        // The lists grow when the first page is made.
    }
    return atlas;
}

Atlas_Packed atlas_pack_alpha(Atlas& atlas, std::span<const uint8_t> pixels, uint16_t width, uint16_t height,
                              const float bearing[2]) {
    if (width > atlas.page_w || height > atlas.page_h) return {{}, quor::Error::Invalid};
    return atlas_pack(atlas, pixels, width, height, Atlas_Format::Alpha8, bearing);
}

Atlas_Packed atlas_pack_rgba(Atlas& atlas, std::span<const uint8_t> pixels, uint16_t width, uint16_t height,
                             const float bearing[2]) {
    if (width > atlas.page_w || height > atlas.page_h) return {{}, quor::Error::Invalid};
    return atlas_pack(atlas, pixels, width, height, Atlas_Format::RGBA8, bearing);
}

Atlas_Packed atlas_pack(Atlas& atlas, std::span<const uint8_t> pixels, uint16_t width, uint16_t height,
                        Atlas_Format format, const float bearing[2]) {
    if (width > atlas.page_w || height > atlas.page_h) return {{}, quor::Error::Invalid};
    // An empty image has nothing to draw; packing it would only open zero-height shelves.
    if (width == 0 || height == 0) return {{}, quor::Error::None};
    // A short source would be read past its end.
    if (pixels.size() < size_t{width} * height * bytes_per_pixel(format)) return {{}, quor::Error::Invalid};

    // The format picks the list, so every page in a list has the same pixel size.
    auto& pages = format == Atlas_Format::RGBA8 ? atlas.pages_color : atlas.pages_alpha;
    uint16_t x = 0, y = 0;
    size_t index = 0;
    while (index < pages.size() && !page_place(pages[index], width, height, x, y)) ++index;
    if (index == pages.size()) {
        try {
            Atlas_Page page{atlas.page_w, atlas.page_h, format,
                            std::pmr::vector<uint8_t>(size_t{atlas.page_w} * atlas.page_h * bytes_per_pixel(format), 0,
                                                      atlas.allocator),
                            std::pmr::vector<Shelf>(atlas.allocator)};
            page.shelves.reserve(8);
            // The page is complete before it joins the list, so a failed allocation leaves the
            // atlas as it was. Growing the list may move the pages, which is why the reference
            // below is taken afterwards and slots hold an index.
            pages.push_back(std::move(page));
        } catch (const std::bad_alloc&) {
            return {{}, quor::Error::Out_Of_Memory};
        }
        if (!page_place(pages[index], width, height, x, y)) return {{}, quor::Error::Out_Of_Memory};
    }

    Atlas_Page& page = pages[index];
    page_copy_into(page, pixels, width, height, x, y);
    Atlas_Slot slot;
    slot.page_index = static_cast<uint16_t>(index);
    float pw = page.width, ph = page.height;
    // Texture coordinates are fractions of the page, left, top, right, bottom. On a 256-wide page,
    // x = 10 and width 30 give 10 / 256 and 40 / 256.
    slot.uv_rect[0] = x / pw;
    slot.uv_rect[1] = y / ph;
    slot.uv_rect[2] = (x + width) / pw;
    slot.uv_rect[3] = (y + height) / ph;
    slot.px_size[0] = width;
    slot.px_size[1] = height;
    slot.bearing[0] = bearing[0];
    slot.bearing[1] = bearing[1];
    slot.is_color = format == Atlas_Format::RGBA8;
    return {slot, quor::Error::None};
}

// Does no bounds checks: the rectangle must lie inside the page, and the source must hold width *
// height tightly packed pixels in the page's format.
void page_copy_into(Atlas_Page& page, std::span<const uint8_t> pixels, uint16_t width, uint16_t height, uint16_t x,
                    uint16_t y) {
    size_t b = bytes_per_pixel(page.format);
    size_t row = size_t{width} * b;
    for (size_t i = 0; i < height; ++i) {
        std::memcpy(page.pixels.data() + ((y + i) * page.width + x) * b, pixels.data() + i * row, row);
    }
    auto x1 = static_cast<uint16_t>(x + width), y1 = static_cast<uint16_t>(y + height);
    // On a page that is not dirty the old bounds mean nothing and are overwritten; otherwise the
    // rectangle grows to cover both areas. The maximum is exclusive: 0,0 to 10,20 joined with 10,0
    // to 40,16 becomes 0,0 to 40,20.
    if (!page.is_dirty) {
        page.dirty_min[0] = x;
        page.dirty_min[1] = y;
        page.dirty_max[0] = x1;
        page.dirty_max[1] = y1;
        page.is_dirty = true;
    } else {
        page.dirty_min[0] = std::min(page.dirty_min[0], x);
        page.dirty_min[1] = std::min(page.dirty_min[1], y);
        page.dirty_max[0] = std::max(page.dirty_max[0], x1);
        page.dirty_max[1] = std::max(page.dirty_max[1], y1);
    }
}

void atlas_destroy(Atlas& atlas) {
    // Moved out, the lists and every page's arrays go back to the resource they came from.
    { auto gone = std::move(atlas.pages_alpha); }
    { auto gone = std::move(atlas.pages_color); }
    atlas.allocator = nullptr;
    // With a page size of zero, later attempts to pack an image with any width or height are
    // refused as Invalid.
    atlas.page_w = atlas.page_h = 0;
}

}  // namespace raster
