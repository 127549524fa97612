/*
 * Keeps shaped runs so that a repeated request returns stored glyphs instead of shaping again.
 * Entries sit in a vector, are found through a hash index and are chained by slot number from most
 * to least recently used; slot 0 is a placeholder, so 0 can mean "none". A miss shapes into
 * c.unkept, evicts the oldest entry if the cache is full, and copies text and glyphs into memory
 * the entry owns. Nothing here locks, and even a hit relinks entries, so threads sharing a cache
 * need a lock of their own.
 */
#include "quor/shape_cache.h"

#include <cstring>
#include <new>

namespace quor {

namespace {

constexpr std::uint64_t k_fnv_basis = 0xcbf29ce484222325ull, k_fnv_prime = 0x100000001b3ull;

// FNV-1a; passing the previous result as h chains several fields into one hash.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * k_fnv_prime;
    return h;
}

// Returns the entry's two blocks with the sizes they were allocated with. The caller must already
// have taken the entry out of the index and the list, whose data is wiped here.
void free_entry(Cache& c, Cache_Entry& e) {
    if (!e.glyphs.empty())
        c.allocator->deallocate(e.glyphs.data(), e.glyphs.size() * sizeof(shape::Shaped_Glyph),
                                alignof(shape::Shaped_Glyph));
    if (!e.key.text.empty()) c.allocator->deallocate(const_cast<char*>(e.key.text.data()), e.key.text.size(), 1);
    e = Cache_Entry{};
}

// The entry must not be in the list, because its links are overwritten. In an empty list it
// becomes the tail too.
void push_head(Cache& c, std::uint32_t i) {
    Cache_Entry& e = c.entries[i];
    e.prev = 0;
    e.next = c.lru_head;
    if (c.lru_head)
        c.entries[c.lru_head].prev = i;
    else
        c.lru_tail = i;
    c.lru_head = i;
}

}  // namespace

// Fields are hashed one at a time, so padding bytes in the key never reach the hash.
std::size_t Shape_Key_Hash::operator()(const Shape_Key& k) const {
    std::uint64_t h = fnv(k_fnv_basis, k.text.data(), k.text.size());
    h = fnv(h, &k.font_ptr, sizeof k.font_ptr);
    h = fnv(h, &k.size, sizeof k.size);
    h = fnv(h, &k.axis_hash, sizeof k.axis_hash);
    h = fnv(h, &k.script, sizeof k.script);
    const unsigned char rtl = k.right_to_left;
    return std::size_t(fnv(h, &rtl, 1));
}

std::uint64_t axis_hash(std::span<const float> axis_values) {
    std::uint64_t h = k_fnv_basis;
    for (float v : axis_values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Fixing the byte order makes the hash the same on every platform.
        const unsigned char le[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
                                     std::uint8_t(bits >> 24)};
        h = fnv(h, le, 4);
    }
    return h;
}

Cache cache_make(std::pmr::memory_resource* allocator, std::int64_t capacity) {
    Cache c{allocator,
            std::pmr::vector<Cache_Entry>(allocator),
            std::pmr::unordered_map<Shape_Key, std::uint32_t, Shape_Key_Hash>(allocator),
            0,
            0,
            0,
            capacity,
            std::pmr::vector<shape::Shaped_Glyph>(allocator),
            {},
            0};
    try {
        // Room for 64 entries and the placeholder in slot 0.
        c.entries.reserve(65);
        c.entries.emplace_back();
        c.index.reserve(64);
    } catch (const std::bad_alloc&) {
        // An empty cache still works: every call shapes and keeps nothing until memory returns.
    }
    return c;
}

// The blocks owned by entries go first, while the entries still point to them. Assigning new
// containers then gives back storage that clear() would keep.
void cache_destroy(Cache& c) {
    for (std::size_t i = 1; i < c.entries.size(); ++i)
        if (c.entries[i].in_use) free_entry(c, c.entries[i]);
    c.index = decltype(c.index)(c.allocator);
    c.entries = decltype(c.entries)(c.allocator);
    c.unkept = decltype(c.unkept)(c.allocator);
    c.memo = {};
    c.free_head = c.lru_head = c.lru_tail = 0;
    c.capacity = 0;
}

// Leaves the entry's own links stale, so push_head or a reset of the entry must follow.
void lru_unlink(Cache& c, std::uint32_t i) {
    Cache_Entry& e = c.entries[i];
    if (e.prev)
        c.entries[e.prev].next = e.next;
    else if (c.lru_head == i)
        c.lru_head = e.next;
    if (e.next)
        c.entries[e.next].prev = e.prev;
    else if (c.lru_tail == i)
        c.lru_tail = e.prev;
}

// The view points into the font and must not outlive it.
shape::Font_View font_view(const Font& f) {
    shape::Font_View v;
    v.cmap = &f._cmap;
    v.hmtx = &f._hmtx;
    v.gsub = f._has_gsub ? &f._gsub : nullptr;
    v.gpos = f._has_gpos ? &f._gpos : nullptr;
    v.gdef = f._has_gdef ? &f._gdef : nullptr;
    v.hvar = f._has_hvar ? &f._hvar : nullptr;
    v.axis_values = f._axis_values;
    v.units_per_em = f.units_per_em;
    v.num_glyphs = f.num_glyphs;
    return v;
}

// The returned span stays valid until its entry is evicted or the cache destroyed; if the result
// could not be kept, only until the next miss.
std::span<const shape::Shaped_Glyph> shape_text_cached(const Font& font, std::string_view text, Cache& c,
                                                       std::uint32_t script, float size, bool right_to_left) {
    // The probe borrows the caller's text, which is enough for a lookup; a stored key gets its own
    // copy.
    const Shape_Key probe{&font, size, axis_hash(font._axis_values), script, right_to_left, text};
    if (auto it = c.index.find(probe); it != c.index.end()) {
        const std::uint32_t i = it->second;
        if (c.lru_head != i) {
            lru_unlink(c, i);
            push_head(c, i);
        }
        return c.entries[i].glyphs;
    }
    ++c.misses;
    try {
        shape::shape_run(font_view(font), text, script, size, right_to_left, c.unkept, &c.memo);
    } catch (const std::bad_alloc&) {
        c.unkept.clear();
        return {};
    }
    // Keeping it needs memory of its own; when that runs out the result is still right, only not kept.
    std::uint32_t slot = 0;
    char* key_text = nullptr;
    shape::Shaped_Glyph* glyphs = nullptr;
    try {
        // Repeats what cache_make may have failed to do, so that no real entry lands in slot 0.
        if (c.entries.empty()) c.entries.emplace_back();
        // A capacity of zero or less means no limit.
        if (c.capacity > 0 && std::int64_t(c.index.size()) >= c.capacity && c.lru_tail) {
            const std::uint32_t tail = c.lru_tail;
            // The index must drop the key before free_entry releases the text it refers to.
            c.index.erase(c.entries[tail].key);
            lru_unlink(c, tail);
            free_entry(c, c.entries[tail]);
            // A free slot uses next as its link in the free list.
            c.entries[tail].next = c.free_head;
            c.free_head = tail;
        }
        if (!text.empty()) key_text = static_cast<char*>(c.allocator->allocate(text.size(), 1));
        if (!c.unkept.empty())
            glyphs = static_cast<shape::Shaped_Glyph*>(
                c.allocator->allocate(c.unkept.size() * sizeof(shape::Shaped_Glyph), alignof(shape::Shaped_Glyph)));
        if (c.free_head) {
            slot = c.free_head;
            c.free_head = c.entries[slot].next;
            c.entries[slot] = Cache_Entry{};
        } else {
            // If this throws, slot is still 0, and the handler has only the two new blocks to
            // release.
            c.entries.emplace_back();
            slot = std::uint32_t(c.entries.size() - 1);
        }
        Cache_Entry& e = c.entries[slot];
        if (key_text) std::memcpy(key_text, text.data(), text.size());
        e.key = probe;
        e.key.text = std::string_view(key_text ? key_text : "", text.size());
        std::copy(c.unkept.begin(), c.unkept.end(), glyphs);
        e.glyphs = std::span<shape::Shaped_Glyph>(glyphs, c.unkept.size());
        for (const shape::Shaped_Glyph& g : e.glyphs) e.width += g.x_advance;
        e.in_use = true;
        key_text = nullptr, glyphs = nullptr;  // the entry owns them now
        // If this throws, the local pointers are already null, so the handler frees the blocks
        // once, through the entry.
        c.index.emplace(e.key, slot);
    } catch (const std::bad_alloc&) {
        if (key_text) c.allocator->deallocate(key_text, text.size(), 1);
        if (glyphs)
            c.allocator->deallocate(glyphs, c.unkept.size() * sizeof(shape::Shaped_Glyph),
                                    alignof(shape::Shaped_Glyph));
        if (slot && c.entries[slot].in_use) {
            free_entry(c, c.entries[slot]);  // stored but not indexed: give the slot back
            c.entries[slot].next = c.free_head;
            c.free_head = slot;
        } else if (slot) {
            c.entries[slot].next = c.free_head;
            c.free_head = slot;
        }
        return c.unkept;
    }
    // Linked only after indexing succeeded, so eviction finds every listed entry in the index.
    push_head(c, slot);
    c.unkept.clear();
    return c.entries[slot].glyphs;
}

}  // namespace quor
