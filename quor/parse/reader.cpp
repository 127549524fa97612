#include "reader.h"

namespace parse {

namespace {

// A negative position is refused like one past the end: seeks assign pos from font data.
bool fits(const Reader& r, std::ptrdiff_t n) {
    return r.pos >= 0 && std::size_t(r.pos) <= r.data.size() && std::size_t(n) <= r.data.size() - std::size_t(r.pos);
}

}  // namespace

Result<std::uint8_t> read_u8(Reader& r) {
    if (!fits(r, 1)) return {0, Parse_Error::Truncated};
    return {r.data[std::size_t(r.pos++)], Parse_Error::None};
}

Result<std::uint16_t> read_u16(Reader& r) {
    if (!fits(r, 2)) return {0, Parse_Error::Truncated};
    std::uint16_t v = be_u16(r.data.data() + r.pos);
    r.pos += 2;
    return {v, Parse_Error::None};
}

Result<std::int16_t> read_i16(Reader& r) {
    auto v = read_u16(r);
    return {std::int16_t(v.value), v.error};
}

Result<std::uint32_t> read_u32(Reader& r) {
    if (!fits(r, 4)) return {0, Parse_Error::Truncated};
    std::uint32_t v = be_u32(r.data.data() + r.pos);
    r.pos += 4;
    return {v, Parse_Error::None};
}

}  // namespace parse
