// The text API: drawing, measuring, caret positions, styled ranges, line splitting and wrapping with
// its per-frame cache. Drawing, measuring, ascent and carets go to the text engine back end while it
// runs (text_quor_api.cpp), else to the fallback atlas; the rest work on top of them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "draw.h"
#include "quor/utf8.h"
#include "renderer.h"
#include "text.h"
#include "text_quor.h"

namespace orvel {

// Converts between logical pixels and glyph runs: quads to draw, widths, caret positions and
// wrapped lines. Drawing, measuring, ascent and caret calls hand over to the other back end when
// `quor_state` is set; otherwise they point the shared atlas at a font and device-pixel size, walk
// its glyphs and divide the results by the scale. That font and size are state left in the atlas,
// so each call sets them before reading. Wrapping works on the caret array of a whole line, and in
// a valid frame its result is stored in `wrap_cache`, hashed here from text, width, size and font.
size_t Wrap_Key_Hash::operator()(const Wrap_Key& k) const {
    size_t h = std::hash<std::string_view>{}(k.text);
    h = hash_combine(h, std::hash<float>{}(k.max_width));
    h = hash_combine(h, std::hash<float>{}(k.size));
    return hash_combine(h, std::hash<int32_t>{}(k.font));
}

namespace {

// With no current target, or with a scale that is zero, negative or NaN, the answer is 1, so
// callers can always divide by it.
float target_scale(const Renderer& r) {
    float s = r.cur ? r.cur->scale : 1.0f;
    return s > 0 ? s : 1.0f;
}

// The fallback atlas set up for a call: the font (0 = default) at size × s.
Font_Atlas& atlas_for(Renderer& r, Font font, float size, float s) {
    // The font and size stay set in the atlas after the return, and the iterator and the metrics
    // read them there. No other `atlas_set_state` may come between this call and their use. Size
    // 14 at scale 1.5 sets 21 device pixels.
    Text& t = r.text;
    atlas_set_state(t.fs, font == 0 ? t.default_font : font, size * s);
    return t.fs;
}

// Taking the rectangle also empties it, so each changed area is passed on once. Callers run this
// after their glyph walk, when the pixel buffer has reached its final size for the call.
void flush_dirty(Text& t) {
    float rect[4];
    if (atlas_take_dirty(t.fs, rect)) text_on_update(&t, rect, t.fs.pixels.data());
}

// Glyph quads made earlier in the frame carry texture coordinates of the atlas's old size; its
// pixels stayed where they were, so the coordinates only scale.
void rescale_glyph_uvs(Window_Target& t, size_t vertex_end, float sx, float sy) {
    // When the width goes from 512 to 1024, sx is 0.5: a u of 0.5 (texel 256) becomes 0.25, which
    // is still texel 256. Vertices of other kinds keep their coordinates.
    for (size_t i = 0; i < vertex_end && i < t.batch.vertices.size(); i++) {
        Vertex& v = t.batch.vertices[i];
        if (v.kind != KIND_GLYPH) continue;
        v.uv[0] *= sx;
        v.uv[1] *= sy;
    }
}

}  // namespace

// Without a tab the result lives as long as the caller's text; with one, only as long as `storage`
// stays unchanged. `text` must not view `storage`, which is cleared before the loop reads.
std::string_view expand_tabs(std::string_view text, std::string& storage) {
    if (text.find('\t') == std::string_view::npos) return text;
    storage.clear();
    storage.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\t')
            storage.append(4, ' ');
        else
            storage.push_back(c);
    }
    return storage;
}

// For "a\r\n\nb" the pair at 1 ends "a" and moves start to 3, the "\n" there adds an empty line,
// and the tail adds "b". The views point into `text`, so it must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            i++;
        }
    }
    if (start < text.size() || lines.empty()) lines.push_back(text.substr(start));
    return lines;
}

void draw_text(Renderer& r, std::string_view text, Font font, float x, float y, Color color, float size) {
    if (!r.cur) return;
    std::string storage;
    std::string_view line = expand_tabs(text, storage);
    Text& t = r.text;
    if (t.quor_state) return draw_text_quor(r, *t.quor_state, line, font, x, y, color, size);
    const float s = target_scale(r);
    Font_Atlas& a = atlas_for(r, font, size, s);
    const int w0 = a.width, h0 = a.height;
    // Vertices below this index were made with texture coordinates for the size w0 × h0; they are
    // the ones to rescale if the atlas grows during this call.
    const size_t vertices_before = r.cur->batch.vertices.size();

    // All glyphs first: placing one may grow the atlas, and the coordinates depend on its final size.
    static thread_local std::vector<Atlas_Quad> quads;
    // The buffer is kept between calls for its capacity, so the previous call's quads have to go
    // first.
    quads.clear();
    Atlas_Iter it = atlas_iter_init(a, x * s, y * s, line, true);
    Atlas_Quad q;
    while (atlas_iter_next(a, it, q)) {
        if (q.visible) quads.push_back(q);
    }
    if (a.width != w0 || a.height != h0) {
        rescale_glyph_uvs(*r.cur, vertices_before, static_cast<float>(w0) / static_cast<float>(a.width),
                          static_cast<float>(h0) / static_cast<float>(a.height));
    }
    // Read after the loop on purpose: quads hold texel positions, which growth leaves valid, and
    // only the final size turns them into 0..1 coordinates.
    const float iw = 1.0f / static_cast<float>(a.width), ih = 1.0f / static_cast<float>(a.height);
    for (const Atlas_Quad& g : quads) {
        batch_push_glyph(r, g.x0 / s, g.y0 / s, g.x1 / s, g.y1 / s, g.s0 * iw, g.t0 * ih, g.s1 * iw, g.t1 * ih, color);
    }
    flush_dirty(t);
}

Text_Size measure_text(Renderer& r, std::string_view text, Font font, float size) {
    std::string storage;
    std::string_view line = expand_tabs(text, storage);
    if (r.text.quor_state) return measure_text_quor(r, *r.text.quor_state, line, font, size);
    const float s = target_scale(r);
    Font_Atlas& a = atlas_for(r, font, size, s);
    // The height uses the same truncated size the glyphs are made at. Size 13.37 at scale 1.5 is
    // 20.055 device pixels, cut to 20.0, so the line height ratio is multiplied by 20.0 and
    // divided by 1.5.
    Text_Size out{atlas_text_advance(a, line) / s, atlas_quantized_size(size * s) * atlas_metrics(a).line_height / s};
    flush_dirty(r.text);
    return out;
}

float text_ascent(Renderer& r, Font font, float size) {
    if (r.text.quor_state) return text_ascent_quor(*r.text.quor_state, font, size);
    const float s = target_scale(r);
    Font_Atlas& a = atlas_for(r, font, size, s);
    // The ascender is a fraction of the font's height, so this is the distance from the top of the
    // line to the baseline, at the truncated device size.
    float out = atlas_quantized_size(size * s) * atlas_metrics(a).ascender / s;
    flush_dirty(r.text);
    return out;
}

namespace {

// Expects text without tabs; `text_line_advances` replaces them before calling.
std::vector<float> line_advances_plain(Renderer& r, std::string_view text, Font font, float size) {
    if (r.text.quor_state) return text_line_advances_quor(r, *r.text.quor_state, text, font, size);
    const size_t n = text.size();
    std::vector<float> c(n + 1, 0.0f);
    if (n == 0) return c;
    const float s = target_scale(r);
    Font_Atlas& a = atlas_for(r, font, size, s);
    Atlas_Iter it = atlas_iter_init(a, 0, 0, text, false);
    Atlas_Quad q;
    while (atlas_iter_next(a, it, q)) {
        // `it.x` is the pen after kerning, so the caret sits where the glyph really starts. Only
        // the first byte of each character is written here.
        if (it.offset <= n) c[it.offset] = it.x / s;
    }
    c[n] = it.next_x / s;
    // Bytes inside a character take the caret of its start.
    for (size_t i = 1; i <= n; i++) {
        // Zero marks an entry the loop did not write. For "aé" with advances 8 and 9 the array is
        // 0, 8, 0, 17, and the third entry, inside "é", becomes 8. The pass must run upward so
        // that longer characters fill byte by byte.
        if (c[i] == 0) c[i] = c[i - 1];
    }
    flush_dirty(r.text);
    return c;
}

}  // namespace

// With tabs, carets are measured on the expanded copy and mapped back to the bytes of the
// original, so callers can index the result by their own offsets.
std::vector<float> text_line_advances(Renderer& r, std::string_view text, Font font, float size) {
    if (text.find('\t') == std::string_view::npos) return line_advances_plain(r, text, font, size);
    std::string storage;
    std::string_view expanded = expand_tabs(text, storage);
    std::vector<float> ce = line_advances_plain(r, expanded, font, size);
    std::vector<float> c(text.size() + 1, 0.0f);
    size_t k = 0;
    // `k` is the position in the expanded text. For "a\tb" the entries come from expanded
    // positions 0, 1, 5 and 6: the caret after the tab lies past all four spaces.
    for (size_t i = 0; i < text.size(); i++) {
        c[i] = ce[k];
        k += text[i] == '\t' ? 4 : 1;
    }
    c[text.size()] = ce[k];
    return c;
}

// Cuts the byte range wherever a style begins or ends and adds up the widths of the pieces. Each
// piece is measured alone, so no kerning is counted across a cut.
float styled_width(Renderer& r, std::string_view text, uint32_t start, uint32_t end, Font font, float size,
                   std::span<const Text_Style> styles) {
    end = std::min<uint32_t>(end, static_cast<uint32_t>(text.size()));
    if (start >= end) return 0;
    if (styles.empty()) return measure_text(r, text.substr(start, end - start), font, size).width;
    const Text& t = r.text;
    float width = 0;
    uint32_t pos = start;
    while (pos < end) {
        const Text_Style* style = nullptr;
        // Where styles overlap, the first one in the list wins.
        for (const Text_Style& st : styles) {
            if (st.start <= pos && pos < st.end) {
                style = &st;
                break;
            }
        }
        Font f = font == 0 ? t.default_font : font;
        float sz = size;
        if (style) {
            // An explicit style font beats weight and italic, and those beat the caller's font. A
            // regular, upright style with font 0 leaves the caller's font in place.
            if (style->font != 0)
                f = style->font;
            else if (style->weight == Text_Weight::Bold)
                f = style->italic ? t.bold_italic_font : t.bold_font;
            else if (style->italic)
                f = t.italic_font;
            if (style->size > 0) sz = style->size;
        }
        // Ends the piece at the nearest style edge after `pos`. With one style over 3 to 6 and a
        // range of 0 to 10, the pieces are 0-3, 3-6 and 6-10. Only edges beyond `pos` count, so
        // the loop always moves on.
        uint32_t seg_end = end;
        for (const Text_Style& st : styles) {
            if (st.start > pos) seg_end = std::min(seg_end, st.start);
            if (st.end > pos) seg_end = std::min(seg_end, st.end);
        }
        width += measure_text(r, text.substr(pos, seg_end - pos), f, sz).width;
        pos = seg_end;
    }
    return width;
}

// ---- wrapping ----

namespace {

bool is_char_start(std::string_view s, size_t i) {
    return utf8_char_start(s, i) == i;
}

// Wraps one source line (tabs already expanded) and appends its lines.
void wrap_line(Renderer& r, std::string_view line, Font font, float max_width, float size,
               std::vector<std::string_view>& out) {
    const size_t n = line.size();
    if (n == 0) {
        out.push_back(line);
        return;
    }
    // Widths below are differences of these carets, so the line is laid out once however many
    // pieces it is cut into.
    std::vector<float> c = text_line_advances(r, line, font, size);
    bool produced = false;
    size_t p = 0;
    std::vector<size_t> starts;
    while (p < n) {
        size_t i = p;
        while (i < n && line[i] == ' ') i++;
        // Only spaces are left. A line of nothing but spaces still gives one empty line, while
        // spaces after the last word add none.
        if (i == n) {
            if (!produced) out.push_back(line.substr(n, 0));
            break;
        }
        // `e` is the end of the output line so far and `q` the place where the next word is looked
        // for. With 10 per character and a limit of 30, "aa bb" takes "aa" (20), then rejects "aa
        // bb" (50), leaving e = 2 and q = 3.
        size_t e = i, q = i;
        while (true) {
            size_t j = q;
            while (j < n && line[j] != ' ') j++;
            if (c[j] - c[i] > max_width) {
                if (q == i) {
                    // The first word alone is too wide: as many characters as fit, at least one.
                    starts.clear();
                    for (size_t b = i + 1; b <= j; b++) {
                        if (is_char_start(line, b)) starts.push_back(b);
                    }
                    auto fits = std::partition_point(starts.begin(), starts.end(),
                                                     [&](size_t b) { return c[b] - c[i] <= max_width; });
                    // With 10 per character and a limit of 25, "abcdef" has cuts 1 and 2 that fit,
                    // so "ab" is taken and the rest goes round again. With a limit of 5 none fits,
                    // and the first cut is used so that `p` still advances.
                    size_t b = fits == starts.begin() ? starts.front() : *(fits - 1);
                    e = q = b;
                }
                break;
            }
            e = j;
            // Steps over the space after the word, so a break there puts it in neither line.
            q = (j < n && line[j] == ' ') ? j + 1 : j;
            if (q >= n) break;
        }
        out.push_back(line.substr(i, e - i));
        produced = true;
        p = q;
    }
}

// Wraps `text` with its tab-expanded lines kept in `keep`; the lines point into `text` or `keep`.
std::vector<std::string_view> wrap_into(Renderer& r, std::string_view text, Font font, float max_width, float size,
                                        std::deque<std::string>& keep) {
    std::vector<std::string_view> out;
    for (std::string_view src : split_lines(text)) {
        if (src.find('\t') != std::string_view::npos) {
            std::string storage;
            expand_tabs(src, storage);
            keep.push_back(std::move(storage));
            // The view is taken after the move into `keep`, because moving a short string changes
            // the address of its characters.
            src = keep.back();
        }
        wrap_line(r, src, font, max_width, size, out);
    }
    return out;
}

}  // namespace

std::vector<std::string_view> wrap_text(Renderer& r, std::string_view text, Font font, float max_width, float size) {
    // Without a usable width, lines are only split: tabs stay as they are and nothing is cached.
    if (max_width <= 0) return split_lines(text);
    // Done before the key is built, so font 0 and the default font's own handle share one entry.
    if (font == 0) font = r.text.default_font;
    if (!r.cur || !r.cur->frame_valid) return wrap_into(r, text, font, max_width, size, r.text.scratch);
    // The cache keeps its own copy of the text, and its lines point into that copy: a hit for equal
    // content is right whatever buffer the caller's text sits in now.
    Wrap_Key key{std::string(text), max_width, size, font};
    auto found = r.wrap_cache.find(key);
    if (found != r.wrap_cache.end()) return found->second.lines;
    // The map's nodes do not move when it rehashes, so views into the stored key and its expanded
    // lines stay good while other texts are added.
    auto it = r.wrap_cache.try_emplace(std::move(key)).first;
    Wrapped& w = it->second;
    // Wraps the key's stored text, not the caller's `text`; otherwise the cached lines would point
    // into a buffer the cache does not own.
    w.lines = wrap_into(r, it->first.text, font, max_width, size, w.expanded);
    return w.lines;
}

}  // namespace orvel
