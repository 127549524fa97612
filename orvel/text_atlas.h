// The fallback text back end: fonts read by stb_truetype, glyphs rasterized on demand into one 8-bit
// atlas in memory, and iteration over a line of text as glyph quads. The renderer uploads the atlas;
// this layer knows nothing of the GPU.
//
// A full atlas grows (its pixels kept where they are) up to max_size on each side; it is never
// cleared, so quads handed out earlier in a frame stay valid in atlas pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvel {

struct Atlas_Face;  // one font (stb_truetype's record and our metrics), text_atlas.cpp

// A glyph's place in the atlas and how it sits on the pen.
struct Atlas_Glyph {
    int x = 0, y = 0, w = 0, h = 0;  // bitmap rectangle in the atlas (w or h 0: nothing to draw)
    int x_off = 0, y_off = 0;        // bitmap's top left relative to the pen on the baseline, device pixels
    bool placed = false;             // rasterized into the atlas (measuring alone never rasterizes)
};

// One glyph of a line. Quad and texture rectangle are in device pixels and atlas pixels.
struct Atlas_Quad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    bool visible = false;  // has a bitmap
};

struct Atlas_Iter {
    const char* begin = nullptr;
    const char* next = nullptr;  // the byte after the current character
    const char* end = nullptr;
    float x = 0, y = 0;  // pen before the current glyph
    float next_x = 0;    // pen after it
    size_t offset = 0;   // byte offset of the current character
    uint32_t codepoint = 0;
    int prev_glyph = -1, prev_face = -1;
    bool rasterize = false;
};

struct Font_Atlas {
    Font_Atlas();
    ~Font_Atlas();
    Font_Atlas(Font_Atlas&&) noexcept;
    Font_Atlas& operator=(Font_Atlas&&) noexcept;

    int width = 0, height = 0;
    int max_size = 0;             // growth stops at this side length
    std::vector<uint8_t> pixels;  // width × height, row after row
    float dirty[4]{};             // min x, min y, max x, max y; empty while min ≥ max
    void* user = nullptr;
    void (*on_resize)(void* user, int width, int height) = nullptr;

    std::vector<std::unique_ptr<Atlas_Face>> faces;
    std::unordered_map<uint64_t, Atlas_Glyph> glyphs;  // by face, glyph index and size in tenths
    struct Skyline_Node {
        int x, y, w;
    };
    std::vector<Skyline_Node> skyline;
    int font = 0;  // the state: font and size (left-aligned, baseline)
    float size = 0;
    uint64_t full = 0;  // glyphs that found no room even at max_size (drawn as blanks)
};

bool atlas_init(Font_Atlas& a, int width, int height, int max_size);
// A font from memory that outlives the atlas; its handle, or -1 when stb_truetype cannot read it.
int atlas_add_font(Font_Atlas& a, const char* name, const uint8_t* data, size_t size);
// Characters missing from `base` come from `fallback`; at most 20 fallbacks a font.
bool atlas_add_fallback(Font_Atlas& a, int base, int fallback);
void atlas_set_state(Font_Atlas& a, int font, float size);

// Normalised metrics of the state's font: ascender (of the ascent-to-descent height) and line height.
struct Atlas_Metrics {
    float ascender = 0, descender = 0, line_height = 0;
};
Atlas_Metrics atlas_metrics(const Font_Atlas& a);
// The state's size, cut to tenths of a pixel: the size glyphs are made at.
float atlas_quantized_size(float size);

// Walks the text from (x, y) in the state's font and size. With `rasterize` each glyph is placed in
// the atlas first (which may grow it); without, only advances are computed.
Atlas_Iter atlas_iter_init(Font_Atlas& a, float x, float y, std::string_view text, bool rasterize);
bool atlas_iter_next(Font_Atlas& a, Atlas_Iter& it, Atlas_Quad& quad);
// The pen advance of the text from x = 0.
float atlas_text_advance(Font_Atlas& a, std::string_view text);

// Takes the area changed since the last call (false when nothing changed) and resets it.
bool atlas_take_dirty(Font_Atlas& a, float rect[4]);

}  // namespace orvel
