// Laid-out paragraphs, kept across frames: the text engine's layout (bidi, fonts per cluster, line
// breaks, shaping) is most of what measuring and drawing a text costs, and the same texts come back
// every frame.
#include <algorithm>
#include <iterator>
#include <memory_resource>
#include <new>

#include "quor/layout.h"
#include "text_quor.h"

namespace orvel {

size_t Quor_Layout_Key_Hash::operator()(const Quor_Layout_Key& k) const {
    size_t h = std::hash<std::string_view>{}(k.text);
    h = hash_combine(h, std::hash<int32_t>{}(k.font));
    h = hash_combine(h, std::hash<float>{}(k.px));
    return hash_combine(h, std::hash<float>{}(k.max_width));
}

namespace {

// What an entry holds, its bookkeeping included.
size_t entry_bytes(const Quor_Layout_Cache::Entry& e) {
    return sizeof e + e.text.capacity() + e.layout.glyphs.capacity() * sizeof(Quor_Glyph) + 64;
}

// Lays the text out into `out` (reusing its storage); false when memory ran out.
bool lay_out(Text_Quor& q, std::string_view text, Font font, float px, float max_width, Quor_Layout& out) {
    // The lines and the layout's scratch, all gone on return.
    std::byte buf[8 * 1024];
    std::pmr::monotonic_buffer_resource mem{buf, sizeof buf, std::pmr::new_delete_resource()};
    quor::Layout_Params p;
    p.fonts = text_quor_stack(q, font);
    p.size = px;
    p.direction = quor::Direction::Auto;
    p.max_width = max_width;
    quor::Layout_Result res = quor::layout_paragraph(text, p, q.cache, &mem, &mem);
    if (res.error == quor::Error::Out_Of_Memory) return false;
    out.glyphs.clear();
    out.width = 0;
    out.usable = res.error == quor::Error::None && !res.lines.empty();
    if (!out.usable) return true;
    size_t n = 0;
    for (const quor::Line& line : res.lines) n += line.glyphs.size();
    out.glyphs.reserve(n);
    for (const quor::Line& line : res.lines) {
        float w = 0;
        for (const quor::Positioned_Glyph& g : line.glyphs) {
            const float advance = text_quor_is_color(*g.font, g.glyph_id) ? g.x_advance * 1.15f : g.x_advance;
            out.glyphs.push_back(
                {g.font, g.glyph_id, g.invisible, g.cluster, advance, g.y_advance, g.x_offset, g.y_offset});
            w += advance;
        }
        out.width = std::max(out.width, w);
    }
    return true;
}

void evict_tail(Quor_Layout_Cache& c) {
    auto last = std::prev(c.lru.end());
    c.index.erase(last->key);
    c.bytes -= last->bytes;
    c.lru.erase(last);
}

}  // namespace

const Quor_Layout* text_quor_layout(Text_Quor& q, std::string_view text, Font font, float px, float max_width) {
    Quor_Layout_Cache& c = q.layouts;
    // The last result too big to keep was valid until this call: its memory goes back now.
    if (c.unkept.glyphs.capacity() != 0) c.unkept = Quor_Layout{};
    const Quor_Layout_Key probe{text, font, px, max_width};
    if (auto it = c.index.find(probe); it != c.index.end()) {
        c.lru.splice(c.lru.begin(), c.lru, it->second);
        return &it->second->layout;
    }
    ++c.misses;
    try {
        Quor_Layout_Cache::Entry e;
        if (!lay_out(q, text, font, px, max_width, e.layout)) return nullptr;
        e.text.assign(text);
        e.bytes = entry_bytes(e);
        if (e.bytes > QUOR_LAYOUT_CACHE_BYTES) {
            c.unkept = std::move(e.layout);
            return &c.unkept;
        }
        while (!c.lru.empty() &&
               (c.lru.size() >= QUOR_LAYOUT_CACHE_ENTRIES || c.bytes + e.bytes > QUOR_LAYOUT_CACHE_BYTES))
            evict_tail(c);
        c.lru.push_front(std::move(e));
        Quor_Layout_Cache::Entry& kept = c.lru.front();
        kept.key = {kept.text, font, px, max_width};
        try {
            c.index.emplace(kept.key, c.lru.begin());
        } catch (const std::bad_alloc&) {
            c.unkept = std::move(kept.layout);
            c.lru.pop_front();
            return &c.unkept;
        }
        c.bytes += kept.bytes;
        return &kept.layout;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void text_quor_layout_clear(Quor_Layout_Cache& c) {
    c.index.clear();
    c.lru.clear();
    c.bytes = 0;
    c.unkept = {};
}

}  // namespace orvel
