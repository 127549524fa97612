// Sections: direction · runs · shaping into the paragraph · lines (wrapping and L2) · the whole call.
#include "quor/layout.h"

#include <algorithm>
#include <numeric>

#include "bidi/levels.h"
#include "bidi/tables.h"
#include "itemize/grapheme.h"
#include "itemize/tables.h"
#include "linebreak/linebreak.h"
#include "utf8.h"

namespace quor {

namespace {

using itemize::script_tag;

struct Decoded {
    std::vector<char32_t> cps;
    std::vector<std::uint32_t> offsets;  // byte offset of each code point
    // For every byte offset up to the text's size, the code point whose offset is the first not
    // below it: glyph clusters and grapheme bounds become code point indices without a search.
    std::vector<std::uint32_t> cp_of_byte;
};

Decoded decode(std::string_view text) {
    Decoded d;
    d.cps.reserve(text.size());
    d.offsets.reserve(text.size());
    d.cp_of_byte.resize(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8_Step s = utf8_decode_strict(text, pos);
        const std::uint32_t i = std::uint32_t(d.cps.size());
        d.cps.push_back(s.cp);
        d.offsets.push_back(std::uint32_t(pos));
        d.cp_of_byte[pos] = i;
        for (std::size_t b = 1; b < s.len; ++b) d.cp_of_byte[pos + b] = i + 1;
        pos += s.len;
    }
    d.cp_of_byte[text.size()] = std::uint32_t(d.cps.size());
    return d;
}

// The code point whose offset is the first not below `byte` (the count when there is none).
std::size_t cp_at(const Decoded& d, std::uint32_t byte) {
    return byte < d.cp_of_byte.size() ? d.cp_of_byte[byte] : d.cps.size();
}

// Glyph 0 is the missing glyph, so a lookup that gives it means the font lacks the code point.
bool maps(const Font* f, char32_t cp) {
    return parse::cmap_lookup(f->_cmap, cp) != 0;
}

// A hard line break (BK, CR, LF, NL): the only classes a mandatory break follows.
bool is_hard_break(char32_t cp) {
    using linebreak::Line_Break_Class;
    const Line_Break_Class lb = linebreak::lookup_lb(std::int32_t(cp));
    return lb == Line_Break_Class::BK || lb == Line_Break_Class::CR || lb == Line_Break_Class::LF ||
           lb == Line_Break_Class::NL;
}

}  // namespace

// ---- Direction ---------------------------------------------------------------------------------

Direction first_strong_direction(std::string_view text) {
    using bidi::Bidi_Class;
    // Depth of open isolates. Strong characters inside one say nothing about the paragraph around
    // it and are passed over; an isolate that is never closed hides the rest of the text.
    int isolates = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8_Step s = utf8_decode_strict(text, pos);
        pos += s.len;
        const Bidi_Class c = bidi::lookup_class(std::int32_t(s.cp));
        if (c == Bidi_Class::LRI || c == Bidi_Class::RLI || c == Bidi_Class::FSI) {
            ++isolates;
        } else if (c == Bidi_Class::PDI) {
            // A PDI with no opener must not take the depth below 0, or the test for 0 below would
            // fail and later strong characters would be missed.
            if (isolates > 0) --isolates;
        } else if (isolates == 0) {
            if (c == Bidi_Class::L) return Direction::Ltr;
            if (c == Bidi_Class::R || c == Bidi_Class::AL) return Direction::Rtl;
        }
    }
    // No strong character outside an isolate; the caller picks the fallback.
    return Direction::Auto;
}

// ---- Runs --------------------------------------------------------------------------------------

std::uint32_t shaping_tag(std::uint32_t script) {
    // Scripts without letters of their own to shape are treated as Latin. The two lines after this
    // cover tags that lower-casing alone would get wrong.
    if (script == script_tag("Comn") || script == script_tag("Zinh") || script == script_tag("Zzzz"))
        return script_tag("latn");
    if (script == script_tag("Laoo")) return script_tag("lao ");
    if (script == script_tag("Hira")) return script_tag("kana");
    // Lower-cases the tag one byte at a time from the high byte down, so "Grek" becomes "grek".
    std::uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        std::uint32_t c = (script >> shift) & 0xFF;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        out |= c << shift;
    }
    return out;
}

namespace {

// The font of one grapheme cluster: colour fonts first for emoji, then the first font mapping every
// code point that is not default-ignorable, then the first mapping its first code point.
const Font* cluster_font(std::span<const char32_t> cps, std::span<const Font* const> fonts) {
    // U+FE0F asks for emoji style and U+20E3 is the keycap, so a digit followed by them counts as
    // emoji although the digit alone does not.
    const bool emoji = itemize::is_emoji_presentation(std::int32_t(cps[0])) ||
                       std::any_of(cps.begin(), cps.end(), [](char32_t c) { return c == 0xFE0F || c == 0x20E3; });
    // Default-ignorable code points are excused because they need no ink: a font lacking only the
    // joiner can still take the whole cluster.
    auto maps_all = [&](const Font* f) {
        return std::all_of(cps.begin(), cps.end(),
                           [&](char32_t c) { return itemize::is_default_ignorable(std::int32_t(c)) || maps(f, c); });
    };
    auto first_of = [&](auto&& good) -> const Font* {
        // For emoji the colour fonts get a pass of their own; if none is good, the whole stack is
        // tried in order, as for other text.
        if (emoji)
            for (const Font* f : fonts)
                if (f->_has_colr && good(f)) return f;
        for (const Font* f : fonts)
            if (good(f)) return f;
        return nullptr;
    };
    // Covering the whole cluster comes before colour: a plain font that maps all of it beats a
    // colour font that maps only its first code point.
    if (const Font* f = first_of(maps_all)) return f;
    if (const Font* f = first_of([&](const Font* g) { return maps(g, cps[0]); })) return f;
    // No font maps even the first code point, so the first font stands in. The list must not be
    // empty; both public entry points check that.
    return fonts[0];
}

// The font of every code point, cluster by cluster. The grapheme walk decodes the text as the
// layout did, so its bounds fall on this layout's own code points even where the bytes are invalid.
std::vector<const Font*> fonts_per_cp(std::string_view text, const Decoded& d, std::span<const Font* const> fonts) {
    std::vector<const Font*> out(d.cps.size(), fonts[0]);
    itemize::Grapheme_Iterator it{text, 0};
    for (itemize::Grapheme_Cluster g = itemize::grapheme_iter_next(it); g.ok; g = itemize::grapheme_iter_next(it)) {
        const std::size_t a = cp_at(d, std::uint32_t(g.start)), b = cp_at(d, std::uint32_t(g.end));
        if (a >= b) continue;
        const Font* f = cluster_font(std::span(d.cps).subspan(a, b - a), fonts);
        std::fill(out.begin() + std::ptrdiff_t(a), out.begin() + std::ptrdiff_t(b), f);
    }
    return out;
}

std::vector<Script_Run> runs_of(std::string_view text, const Decoded& d, std::span<const Font* const> fonts,
                                std::span<const std::uint8_t> levels) {
    std::vector<Script_Run> runs;
    if (d.cps.empty()) return runs;
    const std::vector<const Font*> font = fonts_per_cp(text, d, fonts);
    std::uint32_t prev_script = 0;
    for (std::size_t i = 0; i < d.cps.size(); ++i) {
        std::uint32_t script = itemize::lookup_script(std::int32_t(d.cps[i]));
        if (i > 0 && (script == script_tag("Comn") || script == script_tag("Zinh"))) script = prev_script;
        const std::uint8_t level = i < levels.size() ? levels[i] : 0;
        if (runs.empty() || runs.back().font != font[i] || runs.back().script != script || runs.back().level != level) {
            if (!runs.empty()) runs.back().end = d.offsets[i];
            runs.push_back({font[i], d.offsets[i], 0, script, level});
        }
        prev_script = script;
    }
    runs.back().end = std::uint32_t(text.size());
    return runs;
}

}  // namespace

std::vector<Script_Run> split_runs(std::string_view text, std::span<const Font* const> fonts,
                                   std::span<const std::uint8_t> levels) {
    if (fonts.empty()) return {};
    return runs_of(text, decode(text), fonts, levels);
}

// ---- Lines (wrapping and L2) -------------------------------------------------------------------

void visual_order(std::span<const std::uint8_t> levels, std::span<std::uint32_t> order) {
    // `order` must be as long as `levels`. It ends up holding, for each place from left to right,
    // the logical index shown there.
    std::iota(order.begin(), order.end(), 0u);
    if (levels.empty()) return;
    // 255 stands for no odd level seen; without one, nothing runs right to left and the logical
    // order stays.
    std::uint8_t highest = 0, lowest_odd = 255;
    for (std::uint8_t l : levels) {
        highest = std::max(highest, l);
        if (l % 2) lowest_odd = std::min(lowest_odd, l);
    }
    if (lowest_odd == 255) return;
    // From the highest level down to the lowest odd one, reverses each stretch at that level or
    // above. Levels 0 1 1 2 2 give 0 1 2 4 3 after level 2, then 0 3 4 2 1 after level 1: the
    // level-2 pair reads forwards again inside the reversed text.
    for (int level = highest; level >= lowest_odd; --level)
        for (std::size_t i = 0; i < levels.size();) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < levels.size() && levels[order[j]] >= level) ++j;
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            i = j;
        }
}

// Puts glyphs [from, to) on a new line in visual order. Reordering is done per line, after
// wrapping, because a reversal must not reach across a line end. An empty range still adds a line,
// with width 0 and the given height and ascent.
void emit_line(std::span<const Positioned_Glyph> glyphs, std::size_t from, std::size_t to, float line_height,
               float ascent, std::pmr::vector<Line>& lines) {
    // The line's glyphs use the allocator of `lines`, because they are part of the result and the
    // glyph array they are copied from is scratch.
    Line line{std::pmr::vector<Positioned_Glyph>(lines.get_allocator()), 0, line_height, ascent};
    const std::size_t n = to > from ? to - from : 0;
    std::vector<std::uint8_t> levels(n);
    for (std::size_t i = 0; i < n; ++i) levels[i] = glyphs[from + i].level;
    std::vector<std::uint32_t> order(n);
    visual_order(levels, order);
    line.glyphs.reserve(n);
    for (std::uint32_t i : order) {
        line.glyphs.push_back(glyphs[from + i]);
        line.width += glyphs[from + i].x_advance;
    }
    lines.push_back(std::move(line));
}

// ---- The whole call ----------------------------------------------------------------------------

Layout_Result layout_paragraph(std::string_view text, const Layout_Params& params, Cache& cache,
                               std::pmr::memory_resource* allocator, std::pmr::memory_resource* temp) {
    Layout_Result result{std::pmr::vector<Line>(allocator), Error::None};
    if (params.fonts.empty() || !(params.size > 0) ||
        std::any_of(params.fonts.begin(), params.fonts.end(), [](const Font* f) { return f == nullptr; })) {
        result.error = Error::Invalid;
        return result;
    }
    const Decoded d = decode(text);

    // Direction and levels. Without R or AL anywhere there is nothing to reorder.
    Direction dir = params.direction;
    if (dir == Direction::Auto) dir = first_strong_direction(text) == Direction::Rtl ? Direction::Rtl : Direction::Ltr;
    bool has_rtl = dir == Direction::Rtl;
    for (std::size_t i = 0; i < d.cps.size() && !has_rtl; ++i) {
        const bidi::Bidi_Class c = bidi::lookup_class(std::int32_t(d.cps[i]));
        has_rtl = c == bidi::Bidi_Class::R || c == bidi::Bidi_Class::AL;
    }
    const std::uint8_t paragraph_level = dir == Direction::Rtl ? 1 : 0;
    bidi::Levels levels;
    if (has_rtl) levels = bidi::resolve_levels(text, paragraph_level, temp, temp);

    // Runs, shaped through the cache, into one array of the paragraph's glyphs in logical order.
    std::pmr::vector<Positioned_Glyph> glyphs(temp);
    for (const Script_Run& run : runs_of(text, d, params.fonts, levels.levels)) {
        const std::uint32_t tag = shaping_tag(run.script);
        const bool rtl = run.level % 2 == 1;
        const std::string_view run_text = text.substr(run.start, run.end - run.start);
        const std::uint32_t space = parse::cmap_lookup(run.font->_cmap, U' ');
        for (const shape::Shaped_Glyph& s : shape_text_cached(*run.font, run_text, cache, tag, params.size, rtl)) {
            Positioned_Glyph g{run.font,    s.glyph_id,  run.start + s.cluster,
                               s.x_advance, s.y_advance, s.x_offset,
                               s.y_offset,  0,           false};
            const std::size_t k = cp_at(d, g.cluster);
            g.level = run.level;
            // The shaper gave a default-ignorable character no advance; nothing of it is drawn
            // either. Controls the font lacks are not drawn as its missing-glyph box.
            if (k < d.cps.size() && d.offsets[k] == g.cluster) {
                const char32_t cp = d.cps[k];
                const bool control = g.glyph_id == 0 && is_hard_break(cp);
                if (control || itemize::is_default_ignorable(std::int32_t(cp))) {
                    if (g.glyph_id == 0) g.glyph_id = std::uint16_t(space <= 0xFFFF ? space : 0);
                    g.x_advance = g.y_advance = g.x_offset = g.y_offset = 0;
                    g.invisible = true;
                }
            }
            glyphs.push_back(g);
        }
    }

    // Line metrics of the whole stack.
    float line_height = 0, ascent = 0;
    for (const Font* f : params.fonts) {
        if (!f->units_per_em) continue;
        const float scale = params.size / float(f->units_per_em);
        line_height = std::max(line_height, scale * (f->ascent - f->descent + f->line_gap));
        ascent = std::max(ascent, scale * f->ascent);
    }

    if (glyphs.empty()) {
        emit_line(glyphs, 0, 0, line_height, ascent, result.lines);
        return result;
    }

    // Unwrapped text ends lines only at mandatory breaks, which need a hard break before them.
    std::vector<std::uint8_t> allowed(d.cps.size()), mandatory(d.cps.size());
    if (params.max_width > 0 || std::any_of(d.cps.begin(), d.cps.end(), is_hard_break))
        linebreak::find_breaks(d.cps, allowed, mandatory);

    // Wrapping over the glyphs in logical order; b is the last glyph a line may end after.
    const std::size_t n_cps = d.cps.size();
    std::size_t s = 0;
    std::ptrdiff_t b = -1;
    float w = 0;
    for (std::size_t j = 0; j < glyphs.size(); ++j) {
        const float a = glyphs[j].x_advance;
        const std::size_t k = cp_at(d, glyphs[j].cluster);
        if (k > 0 && k < n_cps && mandatory[k]) {
            emit_line(glyphs, s, j, line_height, ascent, result.lines);
            s = j, w = 0, b = -1;
        }
        if (params.max_width > 0 && w + a > params.max_width && s < j) {
            const std::size_t e = b >= std::ptrdiff_t(s) ? std::size_t(b) + 1 : j;
            emit_line(glyphs, s, e, line_height, ascent, result.lines);
            w = 0;
            for (std::size_t i = e; i < j; ++i) w += glyphs[i].x_advance;
            s = e, b = -1;
        }
        if (k + 1 < n_cps && allowed[k + 1]) b = std::ptrdiff_t(j);
        w += a;
    }
    emit_line(glyphs, s, glyphs.size(), line_height, ascent, result.lines);
    return result;
}

}  // namespace quor
