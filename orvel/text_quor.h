// The text engine back end: quor's fonts, fallback chain, shape cache and glyph atlas behind the
// text API. Glyphs are cached by (font, glyph, quarter-pixel size, phase); coverage page 0 lives in
// the shared atlas image every target's default set samples, further coverage pages get images and
// sets of their own, and colour pages are image-cache entries under generated keys.
//
// Sections: start-up and fonts, glyphs and pages (text_quor.cpp); GPU pages and their uploads
// (text_quor_pages.cpp); laid-out paragraphs (text_quor_layout.cpp); the text API on this back end
// (text_quor_api.cpp).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvel.h"
#include "quor/font.h"
#include "quor/raster/atlas.h"
#include "quor/shape_cache.h"
#include "text.h"
#include "vk.h"

namespace orvel {

struct Renderer;

struct Glyph_Key {
    const quor::Font* font = nullptr;
    uint16_t gid = 0;
    uint32_t size_q = 0;  // trunc(pixel size · 4): sizes are cached at quarter-pixel steps
    uint8_t subpx = 0;    // quarter-pixel phase 0-3
    bool operator==(const Glyph_Key&) const = default;
};
struct Glyph_Key_Hash {
    size_t operator()(const Glyph_Key& k) const;
};

// The GPU side of coverage page n ≥ 1. Ready when all four handles exist.
struct Quor_Alpha_Page {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet dset = VK_NULL_HANDLE;
    uint32_t w = 0, h = 0;
    // Something reached the image: its layout is shader-read-only and its pixels are the page's.
    // Until then an upload sends the whole page.
    bool uploaded = false;
};

inline constexpr int64_t QUOR_SHAPE_CACHE_CAPACITY = 4096;

// What drawing, measuring and carets take from a laid-out glyph.
struct Quor_Glyph {
    const quor::Font* font = nullptr;
    uint16_t glyph_id = 0;
    bool invisible = false;  // draws nothing
    uint32_t cluster = 0;    // byte offset of its first code point
    float advance = 0;       // device pixels; a colour glyph's is 1.15 times its shaped advance
    float y_advance = 0, x_offset = 0, y_offset = 0;
};

// A text laid out as one paragraph in a font's stack.
struct Quor_Layout {
    bool usable = false;             // laid out into at least one line
    std::vector<Quor_Glyph> glyphs;  // line after line, each in visual order
    float width = 0;                 // the widest line's advances, device pixels
};

// Laid-out paragraphs by (text, font, pixel size, width), kept across frames and evicted least
// recently used first, so a page drawn every frame is laid out once. Bounded in entries and in the
// bytes they hold (a long text is laid out on every call rather than crowding out a whole page).
inline constexpr size_t QUOR_LAYOUT_CACHE_ENTRIES = 2048;
inline constexpr size_t QUOR_LAYOUT_CACHE_BYTES = size_t(4) << 20;

struct Quor_Layout_Key {
    std::string_view text;  // the entry's own copy once stored
    Font font = 0;
    float px = 0;
    float max_width = 0;
    bool operator==(const Quor_Layout_Key&) const = default;
};
struct Quor_Layout_Key_Hash {
    size_t operator()(const Quor_Layout_Key& k) const;
};

struct Quor_Layout_Cache {
    struct Entry {
        std::string text;
        Quor_Layout_Key key;  // its text views `text`
        Quor_Layout layout;
        size_t bytes = 0;
    };
    std::list<Entry> lru;  // most recently used first
    std::unordered_map<Quor_Layout_Key, std::list<Entry>::iterator, Quor_Layout_Key_Hash> index;
    size_t bytes = 0;
    Quor_Layout unkept;   // a result too big to keep: valid until the next call
    uint64_t misses = 0;  // texts laid out, for tests and benchmarks that watch the cache
};

struct Text_Quor {
    quor::Cache cache;
    raster::Atlas atlas;
    std::vector<std::unique_ptr<quor::Font>> fonts;  // index = orvel::Font handle
    std::vector<int32_t> fallback_chain;             // tried after any font
    std::unordered_map<Glyph_Key, raster::Atlas_Slot, Glyph_Key_Hash> glyph_cache;
    std::vector<bool> color_atlas_registered;  // colour page n was stored in the image cache
    std::vector<const quor::Font*> stack_buf;
    std::vector<Quor_Alpha_Page> alpha_pages;  // entry n − 1 belongs to coverage page n
    Quor_Layout_Cache layouts;
    // The shared atlas image held the fallback's atlas: page 0 goes up whole the first time.
    bool page0_uploaded = false;

    Text_Quor() = default;
    Text_Quor(const Text_Quor&) = delete;
    Text_Quor& operator=(const Text_Quor&) = delete;
};

// ---- start-up and fonts, glyphs and pages (text_quor.cpp) ----

// Empty state whose pages are page_w × page_h; null when it cannot be made (no memory, or a side
// that is 0 or past 65,535).
Text_Quor* text_init_quor(uint32_t page_w, uint32_t page_h);
// The data must outlive the state. False leaves nothing behind.
bool text_quor_add_font(Text_Quor& q, std::span<const uint8_t> data);
void font_add_fallback_quor(Text_Quor& q, int32_t font_index);
// The font (font 0 for a handle out of range), then the fallback chain; valid until the next call.
std::span<const quor::Font* const> text_quor_stack(Text_Quor& q, Font font);
// The glyph's slot, rasterized on a miss; none when rasterizing failed (nothing is cached then).
std::optional<raster::Atlas_Slot> text_quor_get_slot(Text_Quor& q, const quor::Font* font, uint16_t gid, float px,
                                                     uint8_t phase);
// The text API's pixel size of a font at `size` (ascent-to-descent height) and scale s.
float text_quor_pixel_size(const quor::Font& f, float size, float s);
// Whether the glyph is drawn in colour, and so advances 1.15 times its shaped advance.
bool text_quor_is_color(const quor::Font& f, uint16_t gid);
// Frees the state; the GPU pages must be gone already (text_quor_destroy_pages).
void text_quor_free(Text_Quor* q);

// ---- GPU pages and their uploads (text_quor_pages.cpp) ----

// Coverage page n ≥ 1 with its image and set, made on first use; none while they cannot be made.
Quor_Alpha_Page* text_quor_ensure_alpha_page(Text_Quor& q, Renderer& r, uint32_t n);
std::string text_quor_color_key(uint32_t n);
// Colour page n stored in the image cache (again, when its entry was evicted).
bool text_quor_ensure_color_atlas(Text_Quor& q, Renderer& r, uint32_t n);
// Frame end: every dirty page to the GPU. A page stays dirty until an upload really happened.
void text_upload_dirty_quor(Text_Quor& q, Text& text, Renderer& r);
// Teardown, after the device is idle: the coverage pages' views, images and memory.
void text_quor_destroy_pages(Text_Quor& q, Renderer& r);

// ---- laid-out paragraphs (text_quor_layout.cpp) ----

// The text laid out in the font's stack at `px`, from the cache or laid out now; valid until the
// next call. Null when laying out ran out of memory.
const Quor_Layout* text_quor_layout(Text_Quor& q, std::string_view text, Font font, float px, float max_width = 0);
void text_quor_layout_clear(Quor_Layout_Cache& c);

// ---- the text API on this back end (text_quor_api.cpp; tabs already expanded) ----

void draw_text_quor(Renderer& r, Text_Quor& q, std::string_view text, Font font, float x, float y, Color color,
                    float size);
Text_Size measure_text_quor(Renderer& r, Text_Quor& q, std::string_view text, Font font, float size);
float text_ascent_quor(Text_Quor& q, Font font, float size);
std::vector<float> text_line_advances_quor(Renderer& r, Text_Quor& q, std::string_view text, Font font, float size);

}  // namespace orvel
