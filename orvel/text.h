// The renderer's text: its back-end state and the 8-bit glyph atlas image every target's default
// descriptor set samples (text.cpp), and the text API that draws, measures and wraps (text_api.cpp).
//
// Sizes are the font's ascent-to-descent height in logical pixels (not its em size); positions and
// results are logical pixels; glyphs are rasterized at device pixels (logical × the current target's
// scale).
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvel.h"
#include "text_atlas.h"
#include "vk.h"

namespace orvel {

struct Renderer;
struct Renderer_Debug;
struct Text_Quor;

// A font of the text API: the active back end's handle. Both back ends load the built-in fonts in
// this order, so the handles are the same in either; 0 also stands for the default font.
using Font = int32_t;
inline constexpr Font FONT_REGULAR = 0, FONT_BOLD = 1, FONT_ITALIC = 2, FONT_BOLD_ITALIC = 3, FONT_EMOJI = 4;

enum class Text_Weight { Regular, Bold };

// A styled byte range of a text (text input's rich text): font 0 is derived from weight and italic,
// size 0 is inherited.
struct Text_Style {
    uint32_t start = 0, end = 0;
    Color color{};
    Text_Weight weight = Text_Weight::Regular;
    bool italic = false;
    Font font = 0;
    float size = 0;
};

// Folds one more hashed value into a hash (the text API's cache keys).
inline size_t hash_combine(size_t h, size_t v) {
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

struct Text_Size {
    float width = 0, height = 0;
};

// The per-frame wrap cache, keyed by the text's content (never its address: two texts of one frame
// may share an address, a temporary's or a small string's buffer, and must not share their lines).
struct Wrap_Key {
    std::string text;
    float max_width = 0;
    float size = 0;
    Font font = 0;
    bool operator==(const Wrap_Key&) const = default;
};
struct Wrap_Key_Hash {
    size_t operator()(const Wrap_Key& k) const;
};
// A cached wrap owns what its lines point into: the key's copy of the text and tab-expanded copies.
struct Wrapped {
    std::deque<std::string> expanded;  // a deque: its strings stay where they are as it grows
    std::vector<std::string_view> lines;
};
using Wrap_Cache = std::unordered_map<Wrap_Key, Wrapped, Wrap_Key_Hash>;

struct Text {
    Font_Atlas fs;  // the fallback back end: our glyph atlas over stb_truetype
    Font default_font = 0, bold_font = 1, italic_font = 2, bold_italic_font = 3;
    VkImage atlas_image = VK_NULL_HANDLE;
    VkDeviceMemory atlas_mem = VK_NULL_HANDLE;
    VkImageView atlas_view = VK_NULL_HANDLE;
    uint32_t atlas_w = 0, atlas_h = 0;
    bool atlas_uploaded = false;  // the image has left the undefined layout
    bool needs_rebuild = false;   // the atlas grew: the image must be made again at the new size
    float dirty_rect[4]{};        // min x, min y, max x, max y in atlas pixels, changed since the last upload
    bool has_dirty = false;
    Text_Quor* quor_state = nullptr;  // the text engine back end; null while it is not running
    Font default_emoji_font = -1;
    bool default_emoji_font_loaded = false;
    // Tab-expanded lines wrap_text hands out outside a frame (no cache then); emptied at each frame start.
    std::deque<std::string> scratch;
};

// ---- back ends and the atlas image (text.cpp) ----

// Loads the built-in fonts into the fallback back end and starts the text engine's; false ends start-up.
bool text_init(Renderer& r, const Renderer_Debug* debug = nullptr);
// The CPU side of start-up, in this order: the fallback atlas with the four Inter faces (false, with
// its line, when one fails); the text engine back end, which then serves all text; the emoji font,
// once, behind every font of the text engine or, without it, behind the fallback's regular face.
bool text_load_fonts(Text& text, int max_atlas_side);
// The text engine over the fonts `font_data` gives (the built-in ones when null). When one of the
// four Inter faces fails it prints its two lines and leaves `quor_state` null.
bool text_start_engine(Text& text, std::span<const uint8_t> (*font_data)(Font) = nullptr);
void text_load_emoji(Text& text, std::span<const uint8_t> (*font_data)(Font) = nullptr);
// The bytes of a built-in font (handles 0-4), built into the program.
std::span<const uint8_t> builtin_font_data(Font font);
bool text_create_gpu_image(Text& text, Renderer& r);
// Synchronous upload of a rectangle of 8-bit pixels (row length `stride` bytes) into the image;
// `preserve` keeps what lies outside the rectangle (the image was uploaded before).
bool vk_upload_r8_region(Renderer& r, VkImage image, bool preserve, const uint8_t* pixels, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h, uint32_t stride);
// The fallback atlas's callbacks (user data = the Text).
void text_on_resize(void* user, int width, int height);
void text_on_update(void* user, const float rect[4], const uint8_t* pixels);
// Per-frame upload of changed atlas areas. True when the atlas image was made again: the caller
// then points every target's default descriptor set at the new view.
bool text_upload_dirty(Text& text, Renderer& r);
// Per-frame reset of the text API's caches (the wrap cache).
void text_frame_reset(Renderer& r);
// Teardown step after the pipeline is gone (also frees a text engine started without a GPU).
void text_destroy(Text& text, Renderer& r);

// ---- the text API (text_api.cpp) ----

// One line with its baseline at y, starting at x.
void draw_text(Renderer& r, std::string_view text, Font font, float x, float y, Color color, float size);
Text_Size measure_text(Renderer& r, std::string_view text, Font font, float size);
float text_ascent(Renderer& r, Font font, float size);
// len(text) + 1 entries: the caret x before each byte and after the last (bytes inside a character
// get the caret of its start).
std::vector<float> text_line_advances(Renderer& r, std::string_view text, Font font, float size);
float styled_width(Renderer& r, std::string_view text, uint32_t start, uint32_t end, Font font, float size,
                   std::span<const Text_Style> styles);
// Lines split at "\r\n", "\r" and "\n"; no empty last line after a final break; "" gives one empty line.
std::vector<std::string_view> split_lines(std::string_view text);
// The text with each tab as four spaces: `text` itself when it has none, else a copy kept in `storage`.
std::string_view expand_tabs(std::string_view text, std::string& storage);
// Lines of at most max_width (a word wider than that is cut between characters). The lines point
// into `text` or into copies the renderer keeps until the next frame starts.
std::vector<std::string_view> wrap_text(Renderer& r, std::string_view text, Font font, float max_width, float size);

}  // namespace orvel
