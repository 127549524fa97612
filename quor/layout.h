// Paragraph layout: one paragraph of UTF-8 text and a stack of fonts in, lines of positioned glyphs
// in visual order out. Direction, bidirectional levels, runs of one font and one script (the font
// chosen per grapheme cluster), shaping through the shape cache, line-break opportunities, wrapping
// and the reordering of each line by level.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "quor/error.h"
#include "quor/font.h"
#include "quor/shape_cache.h"

namespace quor {

enum class Direction : std::uint8_t { Auto = 0, Ltr = 1, Rtl = 2 };

struct Layout_Params {
    std::span<const Font* const> fonts;  // fallback order; must not be empty
    float size = 0;                      // pixels; must be > 0
    Direction direction = Direction::Auto;
    float max_width = 0;  // ≤ 0: no wrapping
};

struct Script_Run {
    const Font* font = nullptr;
    std::uint32_t start = 0, end = 0;  // byte offsets in the paragraph
    std::uint32_t script = 0;          // Unicode script tag (Latn, Arab, Comn…)
    std::uint8_t level = 0;            // bidi embedding level: odd levels are shaped right to left
};

struct Positioned_Glyph {
    const Font* font = nullptr;
    std::uint16_t glyph_id = 0;
    std::uint32_t cluster = 0;  // byte offset in the paragraph of the glyph's first code point
    float x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
    std::uint8_t level = 0;
    // A control or default-ignorable character its font has no glyph for: no advance, nothing drawn.
    bool invisible = false;
};

struct Line {
    std::pmr::vector<Positioned_Glyph> glyphs;  // visual order
    float width = 0;
    float line_height = 0;
    float ascent = 0;
};

struct Layout_Result {
    std::pmr::vector<Line> lines;
    Error error = Error::None;
};

// Lines and their glyph arrays come from `allocator`; working arrays from `temp`.
Layout_Result layout_paragraph(std::string_view text, const Layout_Params& params, Cache& cache,
                               std::pmr::memory_resource* allocator = std::pmr::get_default_resource(),
                               std::pmr::memory_resource* temp = std::pmr::get_default_resource());

// The first strong class outside isolates: Rtl for R or AL, Ltr for L, Auto when there is none.
Direction first_strong_direction(std::string_view text);

// Copies glyphs [from, to), reorders them by level (rule L2 of UAX #9) and appends the line.
void emit_line(std::span<const Positioned_Glyph> glyphs, std::size_t from, std::size_t to, float line_height,
               float ascent, std::pmr::vector<Line>& lines);

// The L2 reordering alone: `order` (one entry per level) becomes the logical indices in visual order,
// reversing, from the highest level down to the lowest odd one, every maximal run at that level or
// above.
void visual_order(std::span<const std::uint8_t> levels, std::span<std::uint32_t> order);

// Runs of one font, one script and one level over the paragraph's code points; `levels` holds one
// level per code point, or nothing for a paragraph all at level 0.
std::vector<Script_Run> split_runs(std::string_view text, std::span<const Font* const> fonts,
                                   std::span<const std::uint8_t> levels = {});

// The OpenType script tag a run is shaped with.
std::uint32_t shaping_tag(std::uint32_t script);

}  // namespace quor
