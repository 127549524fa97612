// The fallback glyph atlas. Sections: faces and state; the skyline packer and growth; glyphs;
// iteration.
#include "text_atlas.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "quor/utf8.h"

namespace orvel {

// Keeps glyph bitmaps in one 8-bit image that grows on demand, and lays text out over it.
// `atlas_set_state` chooses the font and size, and `atlas_iter_next` then decodes a character,
// finds a face that has it, moves the pen and, when rasterizing, gets a cached or newly packed
// bitmap. New bitmaps widen a dirty rectangle that `atlas_take_dirty` hands out and clears. Growth
// never moves a placed glyph, so stored texel positions hold; users of normalized coordinates
// learn of the new size through `on_resize`.
struct Atlas_Face {
    std::string name;
    // stb_truetype keeps a pointer to the font bytes and does not copy them, so the data given to
    // `atlas_add_font` must outlive the face.
    stbtt_fontinfo info{};
    // Fractions of the ascent-to-descent height; multiply them by a size to get pixels. The
    // descender is negative for a font that reaches below the baseline.
    float ascender = 0, descender = 0, line_height = 0;
    // Face indexes in the order they were added, which is the order they are searched in.
    std::vector<int> fallbacks;
    std::unordered_map<uint32_t, int> glyph_of;  // codepoint → glyph index (0: missing)
};

// These are defaulted here because destroying or replacing the owned faces needs the complete
// `Atlas_Face`.
Font_Atlas::Font_Atlas() = default;
Font_Atlas::~Font_Atlas() = default;
Font_Atlas::Font_Atlas(Font_Atlas&&) noexcept = default;
Font_Atlas& Font_Atlas::operator=(Font_Atlas&&) noexcept = default;

namespace {

constexpr int MAX_FALLBACKS = 20;
constexpr int PAD = 1;  // empty texels round each glyph, so linear sampling never reads a neighbour

// Makes an inside-out rectangle, min at the far corner and max at zero, so the first glyph's min
// and max set it. If the atlas grows before that, the old size can remain as the min, which only
// makes the area larger than needed.
void dirty_reset(Font_Atlas& a) {
    a.dirty[0] = static_cast<float>(a.width);
    a.dirty[1] = static_cast<float>(a.height);
    a.dirty[2] = a.dirty[3] = 0;
}

}  // namespace

// ---- faces and state ----

bool atlas_init(Font_Atlas& a, int width, int height, int max_size) {
    if (width <= 0 || height <= 0) return false;
    // Replaces everything, faces and callbacks included, so fonts are added and `on_resize` is set
    // after this call.
    a = Font_Atlas{};
    a.width = width;
    a.height = height;
    // The limit is never below the starting size.
    a.max_size = std::max({max_size, width, height});
    a.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // The skyline starts as one node: the whole width, free from row 0 down.
    a.skyline.push_back({0, 0, width});
    dirty_reset(a);
    return true;
}

// Returns the index that serves as the font's handle, or -1 with the atlas unchanged when the data
// cannot be used.
int atlas_add_font(Font_Atlas& a, const char* name, const uint8_t* data, size_t size) {
    if (!data || size < 12) return -1;
    int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0) return -1;
    auto face = std::make_unique<Atlas_Face>();
    if (!stbtt_InitFont(&face->info, data, offset)) return -1;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face->info, &ascent, &descent, &gap);
    // stb_truetype gives the descent as a negative number, so the subtraction adds the two. Ascent
    // 1900, descent -500 and gap 0 give a height of 2400 and ratios of 0.792, -0.208 and 1.0.
    float fh = static_cast<float>(ascent - descent);
    if (!(fh > 0)) return -1;
    face->name = name ? name : "";
    face->ascender = static_cast<float>(ascent) / fh;
    face->descender = static_cast<float>(descent) / fh;
    face->line_height = (fh + static_cast<float>(gap)) / fh;
    a.faces.push_back(std::move(face));
    return static_cast<int>(a.faces.size()) - 1;
}

// False for an unknown face or once the base has 20 fallbacks. A fallback's own fallbacks are not
// followed by `find_glyph`.
bool atlas_add_fallback(Font_Atlas& a, int base, int fallback) {
    if (base < 0 || base >= static_cast<int>(a.faces.size()) || fallback < 0 ||
        fallback >= static_cast<int>(a.faces.size()))
        return false;
    std::vector<int>& list = a.faces[static_cast<size_t>(base)]->fallbacks;
    if (list.size() >= MAX_FALLBACKS) return false;
    list.push_back(fallback);
    return true;
}

// Stores the values unchecked; an out-of-range font gives empty metrics and ends iteration at
// once.
void atlas_set_state(Font_Atlas& a, int font, float size) {
    a.font = font;
    a.size = size;
}

Atlas_Metrics atlas_metrics(const Font_Atlas& a) {
    if (a.font < 0 || a.font >= static_cast<int>(a.faces.size())) return {};
    const Atlas_Face& f = *a.faces[static_cast<size_t>(a.font)];
    return {f.ascender, f.descender, f.line_height};
}

float atlas_quantized_size(float size) {
    // Cuts to tenths of a pixel, so 13.37 becomes 13.3 and nearby sizes share the same cached
    // bitmaps.
    return std::trunc(size * 10.0f) / 10.0f;
}

// ---- the skyline packer and growth ----

namespace {

// Lowest y at which a w-wide box can start at node i, or -1 when it runs past the right edge.
int skyline_fit(const Font_Atlas& a, size_t i, int w) {
    int x = a.skyline[i].x;
    if (x + w > a.width) return -1;
    int y = 0, left = w;
    // The box rests on the deepest node it spans. With nodes (x 0, y 10, w 20) and (x 20, y 0, w
    // 30) in a width of 50, a box 25 wide starts at y 10 on the first and at y 0 on the second.
    for (size_t j = i; left > 0 && j < a.skyline.size(); j++) {
        y = std::max(y, a.skyline[j].y);
        left -= a.skyline[j].w;
    }
    return y;
}

bool skyline_place(Font_Atlas& a, int w, int h, int& out_x, int& out_y) {
    int best_y = -1, best_w = 0;
    size_t best = 0;
    for (size_t i = 0; i < a.skyline.size(); i++) {
        int y = skyline_fit(a, i, w);
        if (y < 0 || y + h > a.height) continue;
        // The smallest y wins, and among equals the narrowest node, which leaves wide gaps for
        // wide glyphs.
        if (best_y < 0 || y < best_y || (y == best_y && a.skyline[i].w < best_w)) {
            best_y = y;
            best_w = a.skyline[i].w;
            best = i;
        }
    }
    if (best_y < 0) return false;
    out_x = a.skyline[best].x;
    out_y = best_y;
    // The new node covers [x, x + w); the nodes under it shrink or go.
    Font_Atlas::Skyline_Node node{out_x, best_y + h, w};
    // Inserted before the node it starts on, which keeps the list sorted by x. A 25 × 10 box on
    // the second node above adds (20, 10, 25), the old node shrinks to (45, 0, 5), and the merge
    // below leaves (0, 10, 45) and (45, 0, 5).
    a.skyline.insert(a.skyline.begin() + static_cast<std::ptrdiff_t>(best), node);
    size_t i = best + 1;
    while (i < a.skyline.size()) {
        Font_Atlas::Skyline_Node& n = a.skyline[i];
        int right = node.x + node.w;
        if (n.x >= right) break;
        int cut = right - n.x;
        if (cut >= n.w) {
            // The erase leaves `n` referring to another node or to none, so the loop goes round
            // and reads slot i afresh.
            a.skyline.erase(a.skyline.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        n.x += cut;
        n.w -= cut;
        break;
    }
    // Neighbours at one height are one node.
    for (size_t j = 0; j + 1 < a.skyline.size();) {
        if (a.skyline[j].y == a.skyline[j + 1].y) {
            a.skyline[j].w += a.skyline[j + 1].w;
            a.skyline.erase(a.skyline.begin() + static_cast<std::ptrdiff_t>(j + 1));
        } else {
            j++;
        }
    }
    return true;
}

// Doubles the shorter side (width first), keeping every pixel where it is; false at the limit.
bool atlas_grow(Font_Atlas& a) {
    // From 512 × 512 with a limit of 2048 the sizes are 1024 × 512, 1024 × 1024, 2048 × 1024 and
    // 2048 × 2048; the next call returns false.
    int nw = a.width, nh = a.height;
    if (nw <= nh && nw < a.max_size)
        nw = std::min(nw * 2, a.max_size);
    else if (nh < a.max_size)
        nh = std::min(nh * 2, a.max_size);
    else if (nw < a.max_size)
        nw = std::min(nw * 2, a.max_size);
    else
        return false;
    std::vector<uint8_t> grown(static_cast<size_t>(nw) * static_cast<size_t>(nh), 0);
    // Copied row by row because a new width changes where each row begins.
    for (int y = 0; y < a.height; y++) {
        std::memcpy(&grown[static_cast<size_t>(y) * static_cast<size_t>(nw)],
                    &a.pixels[static_cast<size_t>(y) * static_cast<size_t>(a.width)], static_cast<size_t>(a.width));
    }
    // Added width is a new free column from row 0. Added height needs no node, as `skyline_place`
    // compares against `a.height`.
    if (nw > a.width) a.skyline.push_back({a.width, 0, nw - a.width});
    a.pixels = std::move(grown);
    a.width = nw;
    a.height = nh;
    // Called last, so the callback already sees the new pixels and size.
    if (a.on_resize) a.on_resize(a.user, nw, nh);
    return true;
}

// ---- glyphs ----

struct Glyph_Ref {
    int face;
    int glyph;
};

// The glyph for a codepoint: the font's own, else its first fallback that has one, else the font's
// missing-glyph box.
Glyph_Ref find_glyph(Font_Atlas& a, int font, uint32_t cp) {
    Atlas_Face& f = *a.faces[static_cast<size_t>(font)];
    auto lookup = [](Atlas_Face& face, uint32_t c) {
        auto it = face.glyph_of.find(c);
        if (it != face.glyph_of.end()) return it->second;
        int g = stbtt_FindGlyphIndex(&face.info, static_cast<int>(c));
        // A missing glyph is stored as 0 too, so the font's tables are searched once per codepoint
        // and face.
        face.glyph_of.emplace(c, g);
        return g;
    };
    int g = lookup(f, cp);
    if (g != 0) return {font, g};
    for (int fb : f.fallbacks) {
        int fg = lookup(*a.faces[static_cast<size_t>(fb)], cp);
        if (fg != 0) return {fb, fg};
    }
    return {font, 0};
}

// The face sits from bit 48 up, the glyph in bits 16 to 47 and the size in tenths in the low 16;
// the mask keeps the size out of the glyph's bits. Face 1, glyph 5 at 13.3 gives 1 << 48 | 5 << 16
// | 133.
uint64_t glyph_key(int face, int glyph, int tenths) {
    return static_cast<uint64_t>(face) << 48 | static_cast<uint64_t>(static_cast<uint32_t>(glyph)) << 16 |
           static_cast<uint64_t>(tenths & 0xFFFF);
}

Atlas_Glyph& get_glyph(Font_Atlas& a, Glyph_Ref ref, float qsize, bool rasterize) {
    int tenths = static_cast<int>(std::lround(qsize * 10.0f));
    Atlas_Glyph& g = a.glyphs[glyph_key(ref.face, ref.glyph, tenths)];
    if (!rasterize || g.placed) return g;
    const stbtt_fontinfo& info = a.faces[static_cast<size_t>(ref.face)]->info;
    float scale = stbtt_ScaleForPixelHeight(&info, qsize);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, ref.glyph, scale, scale, &x0, &y0, &x1, &y1);
    g.x_off = x0;
    g.y_off = y0;
    g.w = x1 - x0;
    g.h = y1 - y0;
    // A glyph without an outline, such as a space, counts as placed with no area, so it takes no
    // room and is not tried again.
    if (g.w <= 0 || g.h <= 0) {
        g.w = g.h = 0;
        g.placed = true;
        return g;
    }
    int px = 0, py = 0;
    // Each failed try grows the atlas one step, until the padded box fits or the limit is reached.
    while (!skyline_place(a, g.w + 2 * PAD, g.h + 2 * PAD, px, py)) {
        if (!atlas_grow(a)) {
            a.full++;  // drawn as a blank this time; a later call tries again
            g.w = g.h = 0;
            return g;
        }
    }
    // The stored position is that of the bitmap itself, inside its border: a 10 × 12 glyph takes a
    // 12 × 14 box.
    g.x = px + PAD;
    g.y = py + PAD;
    // The address and row length are read only now, since growing replaces `a.pixels` and may
    // change `a.width`.
    stbtt_MakeGlyphBitmap(&info, &a.pixels[static_cast<size_t>(g.y) * static_cast<size_t>(a.width) + g.x], g.w, g.h,
                          a.width, scale, scale, ref.glyph);
    g.placed = true;
    a.dirty[0] = std::min(a.dirty[0], static_cast<float>(px));
    a.dirty[1] = std::min(a.dirty[1], static_cast<float>(py));
    a.dirty[2] = std::max(a.dirty[2], static_cast<float>(px + g.w + 2 * PAD));
    a.dirty[3] = std::max(a.dirty[3], static_cast<float>(py + g.h + 2 * PAD));
    return g;
}

}  // namespace

// ---- iteration ----

Atlas_Iter atlas_iter_init(Font_Atlas&, float x, float y, std::string_view text, bool rasterize) {
    Atlas_Iter it;
    // The iterator points into `text`, which must outlive it.
    it.begin = it.next = text.data();
    it.end = text.data() + text.size();
    it.x = it.next_x = x;
    it.y = y;
    it.rasterize = rasterize;
    return it;
}

bool atlas_iter_next(Font_Atlas& a, Atlas_Iter& it, Atlas_Quad& quad) {
    // The quad is emptied first, so a glyph with nothing to draw returns true with a blank quad;
    // false means the end of the text or an invalid font.
    quad = Atlas_Quad{};
    if (it.next >= it.end || a.font < 0 || a.font >= static_cast<int>(a.faces.size())) return false;
    const char* start = it.next;
    it.offset = static_cast<size_t>(start - it.begin);
    const Utf8_Step step = utf8_decode_strict({it.next, static_cast<size_t>(it.end - it.next)}, 0);
    it.codepoint = step.cp;
    it.next += step.len;
    Glyph_Ref ref = find_glyph(a, a.font, it.codepoint);
    const stbtt_fontinfo& info = a.faces[static_cast<size_t>(ref.face)]->info;
    float qsize = atlas_quantized_size(a.size);
    float scale = stbtt_ScaleForPixelHeight(&info, qsize);
    float pen = it.next_x;
    // Glyph indexes mean something only within one face, so a pair is kerned only when both glyphs
    // come from the same one.
    if (it.prev_glyph >= 0 && it.prev_face == ref.face)
        pen += static_cast<float>(stbtt_GetGlyphKernAdvance(&info, it.prev_glyph, ref.glyph)) * scale;
    int advance = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info, ref.glyph, &advance, &lsb);
    it.x = pen;
    // The pen keeps its fraction, so rounding does not build up along the line; only the quads are
    // snapped.
    it.next_x = pen + static_cast<float>(advance) * scale;
    it.prev_glyph = ref.glyph;
    it.prev_face = ref.face;
    if (it.rasterize && qsize > 0) {
        const Atlas_Glyph& g = get_glyph(a, ref, qsize, true);
        if (g.w > 0 && g.h > 0) {
            // Bitmaps are made at whole pixels: the quad sits on the nearest one.
            float rx = std::floor(pen + 0.5f) + static_cast<float>(g.x_off);
            // With the baseline at 20.4 and y_off -9 the top edge is floor(20.9) - 9 = 11. Offsets
            // count downward from the baseline, so most glyphs have a negative one.
            float ry = std::floor(it.y + 0.5f) + static_cast<float>(g.y_off);
            quad = {rx,
                    ry,
                    rx + static_cast<float>(g.w),
                    ry + static_cast<float>(g.h),
                    static_cast<float>(g.x),
                    static_cast<float>(g.y),
                    static_cast<float>(g.x + g.w),
                    static_cast<float>(g.y + g.h),
                    true};
        }
    }
    return true;
}

// The final pen position, with the last glyph's full advance included; 0 for empty text. Nothing
// is rasterized.
float atlas_text_advance(Font_Atlas& a, std::string_view text) {
    Atlas_Iter it = atlas_iter_init(a, 0, 0, text, false);
    Atlas_Quad q;
    while (atlas_iter_next(a, it, q)) {
    }
    return it.next_x;
}

bool atlas_take_dirty(Font_Atlas& a, float rect[4]) {
    // Also false right after a reset, when min is not below max, so a second call yields nothing
    // until another glyph is placed.
    if (!(a.dirty[0] < a.dirty[2] && a.dirty[1] < a.dirty[3])) return false;
    std::memcpy(rect, a.dirty, sizeof a.dirty);
    dirty_reset(a);
    return true;
}

}  // namespace orvel
