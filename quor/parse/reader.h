// The pieces every reader of the package stands on: the result code, tags and the bounds-checked
// big-endian cursor. Nothing here allocates or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace parse {

// Font bytes held by the caller; every record of the package borrows slices of them.
using Bytes = std::span<const std::uint8_t>;

enum class Parse_Error : std::uint8_t {
    None = 0,
    Out_Of_Memory = 1,
    Truncated = 2,  // a read ran past the data, a structure is inconsistent, or a parser limit was hit
    Unsupported = 3,
    Missing_Table = 4,
    Bad_Glyph = 5,
};

// A value with its result code; on a non-zero code the value is the zero value.
template <class T>
struct Result {
    T value{};
    Parse_Error error = Parse_Error::None;
    bool ok() const { return error == Parse_Error::None; }
};

// Four characters read big-endian, the first in the most significant byte.
using Tag = std::uint32_t;

constexpr Tag make_tag(const char (&s)[5]) {
    return Tag(std::uint8_t(s[0])) << 24 | Tag(std::uint8_t(s[1])) << 16 | Tag(std::uint8_t(s[2])) << 8 |
           Tag(std::uint8_t(s[3]));
}

// A cursor over one table. Readers seek by assigning `pos`; a read at a negative position, or one
// that would end past the data, yields 0 and Truncated and leaves `pos` where it was.
struct Reader {
    Bytes data;
    std::ptrdiff_t pos = 0;
};

Result<std::uint8_t> read_u8(Reader& r);
Result<std::uint16_t> read_u16(Reader& r);
Result<std::int16_t> read_i16(Reader& r);
Result<std::uint32_t> read_u32(Reader& r);

// Whether n bytes at pos lie inside data, for reads of fixed offsets proven once.
inline bool in_range(Bytes data, std::uint64_t pos, std::uint64_t n) {
    return pos <= data.size() && n <= data.size() - pos;
}

// Unchecked big-endian assembly at offsets the caller has proven in range.
inline std::uint16_t be_u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}
inline std::int16_t be_i16(const std::uint8_t* p) {
    return std::int16_t(be_u16(p));
}
inline std::uint32_t be_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Checked reads at a fixed offset, 0 when out of range.
inline std::uint16_t u16_at(Bytes data, std::uint64_t off) {
    return in_range(data, off, 2) ? be_u16(data.data() + off) : 0;
}
inline std::int16_t i16_at(Bytes data, std::uint64_t off) {
    return std::int16_t(u16_at(data, off));
}
inline std::uint32_t u32_at(Bytes data, std::uint64_t off) {
    return in_range(data, off, 4) ? be_u32(data.data() + off) : 0;
}

// The record for `glyph` among `count` records of `size` bytes that start with a glyph id and are
// sorted by it, which the caller has checked lie inside the data; nullopt when there is none.
inline std::optional<std::uint64_t> find_glyph_record(Bytes data, std::uint64_t first, std::uint64_t count,
                                                      std::uint64_t size, std::uint16_t glyph) {
    std::uint64_t lo = 0, hi = count;
    while (lo < hi) {
        const std::uint64_t mid = (lo + hi) / 2;
        const std::uint64_t rec = first + size * mid;
        const std::uint16_t g = u16_at(data, rec);
        if (glyph < g) {
            hi = mid;
        } else if (glyph > g) {
            lo = mid + 1;
        } else {
            return rec;
        }
    }
    return std::nullopt;
}

}  // namespace parse
