// The bidirectional class of every code point (DerivedBidiClass, Unicode 17.0.0).
#pragma once

#include <cstdint>

namespace bidi {

enum class Bidi_Class : std::uint8_t {
    L,
    R,
    AL,
    EN,
    ES,
    ET,
    AN,
    CS,
    NSM,
    BN,
    B,
    S,
    WS,
    ON,
    LRE,
    LRO,
    RLE,
    RLO,
    PDF,
    LRI,
    RLI,
    FSI,
    PDI
};

// ON for code points in no range.
Bidi_Class lookup_class(std::int32_t cp);

// The Bidi_Mirroring_Glyph of a code point (BidiMirroring, Unicode 17.0.0): the character whose
// glyph shows it mirrored, for rule L4; 0 when there is none.
char32_t mirrored(std::int32_t cp);

}  // namespace bidi
