// The shape cache: one run of text shaped once and kept, least recently used first out, so text drawn
// every frame costs one hash lookup per run. Keys are looked up by content, so the caller's buffer
// may change freely.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/font.h"
#include "shape/shaper.h"

namespace quor {

struct Shape_Key {
    const Font* font_ptr = nullptr;
    float size = 0;
    std::uint64_t axis_hash = 0;  // FNV-1a 64 of the font's axis values
    std::uint32_t script = 0;     // the OpenType script tag: it picks the lookups and the shaping model
    bool right_to_left = false;   // marks attach differently when the run is drawn reversed
    std::string_view text;        // the cache's own copy once stored
    bool operator==(const Shape_Key& o) const {
        return font_ptr == o.font_ptr && size == o.size && axis_hash == o.axis_hash && script == o.script &&
               right_to_left == o.right_to_left && text == o.text;
    }
};

struct Shape_Key_Hash {
    std::size_t operator()(const Shape_Key& k) const;
};

struct Cache_Entry {
    Shape_Key key;
    std::span<shape::Shaped_Glyph> glyphs;  // owned
    float width = 0;                        // sum of x_advance
    std::uint32_t prev = 0, next = 0;       // entry indices; 0 = none
    bool in_use = false;
};

struct Cache {
    std::pmr::memory_resource* allocator = nullptr;  // all entry memory
    std::pmr::vector<Cache_Entry> entries;           // entry 0 is a sentinel: index 0 means none
    std::pmr::unordered_map<Shape_Key, std::uint32_t, Shape_Key_Hash> index;
    std::uint32_t free_head = 0, lru_head = 0, lru_tail = 0;
    std::int64_t capacity = 0;  // 0 or less: unbounded
    // The last result that could not be kept (memory ran out storing it): valid until the next call.
    std::pmr::vector<shape::Shaped_Glyph> unkept;
    shape::Lookup_Memo memo;   // the fonts' resolved lookups, for shaping the misses
    std::uint64_t misses = 0;  // runs shaped, for callers that watch how well the cache works
};

Cache cache_make(std::pmr::memory_resource* allocator, std::int64_t capacity);
void cache_destroy(Cache& cache);
// Removes the entry from the LRU list; its own links stay as they were.
void lru_unlink(Cache& cache, std::uint32_t index);

// FNV-1a 64 over the little-endian bytes of each axis value; the offset basis with no axes.
std::uint64_t axis_hash(std::span<const float> axis_values);

// The run's glyphs in logical order, owned by the cache: valid until a later call misses while the
// cache is full (or, for a result that could not be kept, until the next call). Copy at once.
std::span<const shape::Shaped_Glyph> shape_text_cached(const Font& font, std::string_view text, Cache& cache,
                                                       std::uint32_t script, float size, bool right_to_left = false);

shape::Font_View font_view(const Font& font);

}  // namespace quor
