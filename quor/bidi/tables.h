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

}  // namespace bidi
