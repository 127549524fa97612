// The line-break class of every code point (LineBreak, Unicode 17.0.0).
#pragma once

#include <cstdint>

namespace linebreak {

enum class Line_Break_Class : std::uint8_t {
    BK,
    CR,
    LF,
    NL,
    SP,
    ZW,
    ZWJ,
    GL,
    WJ,
    CM,
    AI,
    AK,
    AL,
    AP,
    AS,
    B2,
    BA,
    BB,
    CB,
    CJ,
    CL,
    CP,
    EB,
    EM,
    EX,
    H2,
    H3,
    HH,
    HL,
    HY,
    ID,
    IN,
    IS,
    JL,
    JT,
    JV,
    NS,
    NU,
    OP,
    PO,
    PR,
    QU,
    RI,
    SA,
    SG,
    SY,
    VF,
    VI,
    XX
};

// XX for code points in no range.
Line_Break_Class lookup_lb(std::int32_t cp);

// Unassigned code points that are Extended_Pictographic (emoji-data's <reserved-…> lines).
bool is_reserved_pictographic(std::int32_t cp);

}  // namespace linebreak
