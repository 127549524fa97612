// The text engine back end's state: its fonts and fallback chain, and the glyph cache over the atlas.
#include <cmath>
#include <functional>
#include <memory>
#include <memory_resource>
#include <new>

#include "quor/glyph.h"
#include "text_quor.h"

namespace orvel {

size_t Glyph_Key_Hash::operator()(const Glyph_Key& k) const {
    size_t h = std::hash<const void*>{}(k.font);
    h = hash_combine(h, k.gid);
    h = hash_combine(h, k.size_q);
    return hash_combine(h, k.subpx);
}

Text_Quor* text_init_quor(uint32_t page_w, uint32_t page_h) {
    // The atlas keeps its page sides in 16 bits.
    if (page_w == 0 || page_h == 0 || page_w > UINT16_MAX || page_h > UINT16_MAX) return nullptr;
    try {
        auto q = std::make_unique<Text_Quor>();
        std::pmr::memory_resource* heap = std::pmr::new_delete_resource();
        q->cache = quor::cache_make(heap, QUOR_SHAPE_CACHE_CAPACITY);
        q->atlas = raster::atlas_make(static_cast<uint16_t>(page_w), static_cast<uint16_t>(page_h), heap);
        q->fonts.reserve(4);
        q->fallback_chain.reserve(4);
        q->stack_buf.reserve(5);
        q->glyph_cache.reserve(256);
        return q.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool text_quor_add_font(Text_Quor& q, std::span<const uint8_t> data) {
    auto font = std::make_unique<quor::Font>();
    if (quor::font_load(data, std::pmr::new_delete_resource(), *font) != quor::Error::None) return false;
    // The new font's handle is its index here. Growing the vector moves only the unique_ptrs, so
    // the font addresses held in glyph keys stay valid.
    q.fonts.push_back(std::move(font));
    return true;
}

void font_add_fallback_quor(Text_Quor& q, int32_t font_index) {
    if (font_index < 0 || static_cast<size_t>(font_index) >= q.fonts.size()) return;
    q.fallback_chain.push_back(font_index);
    // Every font's stack changed: what was laid out in the old ones is stale.
    text_quor_layout_clear(q.layouts);
}

std::span<const quor::Font* const> text_quor_stack(Text_Quor& q, Font font) {
    q.stack_buf.resize(1 + q.fallback_chain.size());
    bool valid = font >= 0 && static_cast<size_t>(font) < q.fonts.size();
    // With three fonts and chain {2}, handle 1 gives fonts 1, 2 and handle 9 gives 0, 2. With no
    // fonts loaded the stack is a single null.
    q.stack_buf[0] = q.fonts.empty() ? nullptr : q.fonts[valid ? static_cast<size_t>(font) : 0].get();
    for (size_t i = 0; i < q.fallback_chain.size(); i++)
        q.stack_buf[i + 1] = q.fonts[static_cast<size_t>(q.fallback_chain[i])].get();
    return q.stack_buf;
}

std::optional<raster::Atlas_Slot> text_quor_get_slot(Text_Quor& q, const quor::Font* font, uint16_t gid, float px,
                                                     uint8_t phase) {
    // Also keeps the quarter-pixel size within u32 (and refuses NaN).
    if (!font || !(px > 0) || !(px <= 1000000.0f)) return std::nullopt;
    // 13.3 and 13.4 pixels both truncate to 53 and share one slot, rasterized at whichever size
    // came first.
    Glyph_Key key{font, gid, static_cast<uint32_t>(px * 4), phase};
    auto it = q.glyph_cache.find(key);
    if (it != q.glyph_cache.end()) return it->second;
    // Scratch for the rasterizer, freed on return; only the atlas keeps the bitmap.
    std::byte buf[16 * 1024];
    // Takes the stack buffer first and goes to the heap only when that runs out.
    std::pmr::monotonic_buffer_resource temp(buf, sizeof buf, std::pmr::new_delete_resource());
    raster::Atlas_Packed packed = quor::raster_glyph(*font, gid, px, phase, q.atlas, &temp);
    if (packed.error != quor::Error::None) return std::nullopt;
    q.glyph_cache[key] = packed.slot;
    return packed.slot;
}

// Turns an ascent-to-descent height into pixels per em. Size 24 at scale 2, with 1000 units per
// em, ascent 900 and descent -300, gives 48 · 1000 / 1200 = 40. Without usable metrics the scaled
// size is taken as it is.
float text_quor_pixel_size(const quor::Font& f, float size, float s) {
    const float height = f.ascent - f.descent;
    if (height > 0 && f.units_per_em != 0) return size * s * static_cast<float>(f.units_per_em) / height;
    return size * s;
}

bool text_quor_is_color(const quor::Font& f, uint16_t gid) {
    return quor::glyph_has_color(f, gid);
}

void text_quor_free(Text_Quor* q) {
    if (!q) return;
    q->glyph_cache.clear();
    text_quor_layout_clear(q->layouts);
    // The shape cache's keys name the fonts: it goes before them.
    quor::cache_destroy(q->cache);
    raster::atlas_destroy(q->atlas);
    for (std::unique_ptr<quor::Font>& f : q->fonts) quor::font_destroy(f.get());
    delete q;
}

}  // namespace orvel
