// Sections: code-point lists · units (LB9, LB10) · the pair rules · the walks.
#include "linebreak/linebreak.h"

#include "unicode_range.h"

namespace linebreak {

namespace {

using C = Line_Break_Class;

// ---- Code-point lists --------------------------------------------------------------------------------
// Properties the tables do not carry: the General_Category of SA marks and of quotation marks, and
// the East Asian width of opening punctuation.

constexpr Unicode_Range k_sa_marks[] = {
    {0x0E31, 0x0E31, 1}, {0x0E34, 0x0E3A, 1},   {0x0E47, 0x0E4E, 1}, {0x0EB1, 0x0EB1, 1}, {0x0EB4, 0x0EBC, 1},
    {0x0EC8, 0x0ECE, 1}, {0x102B, 0x103E, 1},   {0x1056, 0x1059, 1}, {0x105E, 0x1060, 1}, {0x1062, 0x1064, 1},
    {0x1067, 0x106D, 1}, {0x1071, 0x1074, 1},   {0x1082, 0x108D, 1}, {0x108F, 0x108F, 1}, {0x109A, 0x109D, 1},
    {0x17B4, 0x17D3, 1}, {0x17DD, 0x17DD, 1},   {0x1A55, 0x1A5E, 1}, {0x1A60, 0x1A7C, 1}, {0xA9E5, 0xA9E5, 1},
    {0xAA7B, 0xAA7D, 1}, {0xAAB0, 0xAAB0, 1},   {0xAAB2, 0xAAB4, 1}, {0xAAB7, 0xAAB8, 1}, {0xAABE, 0xAABF, 1},
    {0xAAC1, 0xAAC1, 1}, {0x1171D, 0x1172B, 1},
};

constexpr Unicode_Range k_wide_op[] = {
    {0x2329, 0x2329, 1}, {0x3008, 0x3008, 1}, {0x300A, 0x300A, 1}, {0x300C, 0x300C, 1}, {0x300E, 0x300E, 1},
    {0x3010, 0x3010, 1}, {0x3014, 0x3014, 1}, {0x3016, 0x3016, 1}, {0x3018, 0x3018, 1}, {0x301A, 0x301A, 1},
    {0x301D, 0x301D, 1}, {0xFE17, 0xFE17, 1}, {0xFE35, 0xFE35, 1}, {0xFE37, 0xFE37, 1}, {0xFE39, 0xFE39, 1},
    {0xFE3B, 0xFE3B, 1}, {0xFE3D, 0xFE3D, 1}, {0xFE3F, 0xFE3F, 1}, {0xFE41, 0xFE41, 1}, {0xFE43, 0xFE43, 1},
    {0xFE47, 0xFE47, 1}, {0xFE59, 0xFE59, 1}, {0xFE5B, 0xFE5B, 1}, {0xFE5D, 0xFE5D, 1}, {0xFF08, 0xFF08, 1},
    {0xFF3B, 0xFF3B, 1}, {0xFF5B, 0xFF5B, 1}, {0xFF5F, 0xFF5F, 1}, {0xFF62, 0xFF62, 1},
};

constexpr Unicode_Range k_initial_quotes[] = {
    {0x00AB, 0x00AB, 1}, {0x2018, 0x2018, 1}, {0x201B, 0x201C, 1}, {0x201F, 0x201F, 1},
    {0x2039, 0x2039, 1}, {0x2E02, 0x2E02, 1}, {0x2E04, 0x2E04, 1}, {0x2E09, 0x2E09, 1},
    {0x2E0C, 0x2E0C, 1}, {0x2E1C, 0x2E1C, 1}, {0x2E20, 0x2E20, 1},
};

constexpr Unicode_Range k_final_quotes[] = {
    {0x00BB, 0x00BB, 1}, {0x2019, 0x2019, 1}, {0x201D, 0x201D, 1}, {0x203A, 0x203A, 1}, {0x2E03, 0x2E03, 1},
    {0x2E05, 0x2E05, 1}, {0x2E0A, 0x2E0A, 1}, {0x2E0D, 0x2E0D, 1}, {0x2E1D, 0x2E1D, 1}, {0x2E21, 0x2E21, 1},
};

bool in(std::span<const Unicode_Range> list, char32_t cp) {
    return lookup_range(list, static_cast<std::int32_t>(cp), 0u) != 0;
}

// ---- Units (LB9, LB10) -------------------------------------------------------------------------------
// A base and the combining marks (CM, ZWJ) that join it act as the base alone; a mark with nothing to
// join is AL. The rules below look at units, found on demand around the position asked about.

bool is_mark(C c) {
    return c == C::CM || c == C::ZWJ;
}
bool takes_no_marks(C c) {
    return c == C::BK || c == C::CR || c == C::LF || c == C::NL || c == C::SP || c == C::ZW;
}

struct Unit {
    C cls;
    char32_t cp;        // of the base
    std::size_t start;  // index of the base
};

struct Text {
    std::span<const char32_t> t;
    // LB30a needs the length of the run of regional indicators before a position; remembered from
    // the last position, so that a long run is walked once, not once per indicator.
    mutable std::size_t ri_run_start = SIZE_MAX, ri_run_count = 0;

    C raw(std::size_t i) const { return resolve(lookup_lb(static_cast<std::int32_t>(t[i])), t[i]); }

    // The unit that holds t[i - 1] (i > 0).
    Unit before(std::size_t i) const {
        std::size_t j = i - 1;
        while (j > 0 && is_mark(raw(j))) --j;
        C c = raw(j);
        if (is_mark(c)) return {C::AL, t[0], 0};
        if (takes_no_marks(c) && j + 1 < i) return {C::AL, t[j + 1], j + 1};
        return {c, t[j], j};
    }

    // The unit that starts at t[i].
    Unit at(std::size_t i) const {
        C c = raw(i);
        return {is_mark(c) ? C::AL : c, t[i], i};
    }

    std::size_t end_of(std::size_t i) const {
        if (takes_no_marks(raw(i))) return i + 1;
        std::size_t j = i + 1;
        while (j < t.size() && is_mark(raw(j))) ++j;
        return j;
    }

    // The class of the unit after the one starting at t[i], or XX at the end of the text.
    C after(std::size_t i) const {
        std::size_t j = end_of(i);
        return j < t.size() ? at(j).cls : C::XX;
    }
};

// ---- The pair rules ------------------------------------------------------------------------------------

enum class Verdict { No_Break, Break, Mandatory };

template <class... Cs>
bool one_of(C c, Cs... cs) {
    return ((c == cs) || ...);
}

bool aksara(const Unit& u) {
    return one_of(u.cls, C::AK, C::AS) || u.cp == 0x25CC;
}

// Is there a break before t[i] (0 < i < size)?
Verdict decide(const Text& x, std::size_t i) {
    using enum C;
    C a_raw = x.raw(i);
    // A mark after a mark joins the same unit (LB9); deciding it so keeps long runs of marks linear.
    if (is_mark(a_raw) && is_mark(x.raw(i - 1))) return Verdict::No_Break;
    Unit b = x.before(i);
    C B = b.cls;
    if (is_mark(a_raw) && !takes_no_marks(B)) return Verdict::No_Break;  // LB9
    Unit a = x.at(i);
    C A = a.cls;
    auto prev = [&](const Unit& u, C at_start) { return u.start == 0 ? at_start : x.before(u.start).cls; };

    if (B == BK) return Verdict::Mandatory;  // LB4
    if (B == CR && A == LF) return Verdict::No_Break;
    if (one_of(B, CR, LF, NL)) return Verdict::Mandatory;     // LB5
    if (one_of(A, BK, CR, LF, NL)) return Verdict::No_Break;  // LB6
    if (one_of(A, SP, ZW)) return Verdict::No_Break;          // LB7
    // The unit before any spaces that end at i (b itself when B is not SP); XX at the start.
    Unit bs = b;
    bool bs_is_sot = false;
    while (bs.cls == SP) {
        if (bs.start == 0) {
            bs_is_sot = true;
            break;
        }
        bs = x.before(bs.start);
    }
    C BS = bs_is_sot ? XX : bs.cls;
    if (BS == ZW) return Verdict::Break;                                                    // LB8
    if (lookup_lb(static_cast<std::int32_t>(x.t[i - 1])) == ZWJ) return Verdict::No_Break;  // LB8a
    if (A == WJ || B == WJ) return Verdict::No_Break;                                       // LB11
    if (B == GL) return Verdict::No_Break;                                                  // LB12
    if (A == GL && !one_of(B, SP, BA, HY, HH)) return Verdict::No_Break;                    // LB12a
    if (one_of(A, CL, CP, EX, SY)) return Verdict::No_Break;                                // LB13
    if (BS == OP) return Verdict::No_Break;                                                 // LB14
    if (BS == QU && in(k_initial_quotes, bs.cp) &&
        one_of(prev(bs, BK), BK, CR, LF, NL, OP, QU, GL, SP, ZW))  // sot counts like BK
        return Verdict::No_Break;                                  // LB15a
    if (A == QU && in(k_final_quotes, a.cp)) {
        C n = x.after(i);
        if (one_of(n, SP, GL, WJ, CL, QU, CP, EX, IS, SY, BK, CR, LF, NL, ZW, XX)) return Verdict::No_Break;  // LB15b
    }
    if (B == SP && A == IS && x.after(i) == NU) return Verdict::Break;  // LB15c
    if (A == IS) return Verdict::No_Break;                              // LB15d
    if (A == NS && one_of(BS, CL, CP)) return Verdict::No_Break;        // LB16
    if (A == B2 && BS == B2) return Verdict::No_Break;                  // LB17
    if (B == SP) return Verdict::Break;                                 // LB18
    if (A == QU || B == QU) return Verdict::No_Break;                   // LB19
    if (A == CB || B == CB) return Verdict::Break;                      // LB20
    if (one_of(B, HY, HH) && one_of(A, AL, HL) && one_of(prev(b, BK), BK, CR, LF, NL, SP, ZW, CB, GL))
        return Verdict::No_Break;                                        // LB20a
    if (one_of(A, BA, HH, HY, NS) || B == BB) return Verdict::No_Break;  // LB21
    if (B == SY && A == HL) return Verdict::No_Break;                    // LB21b
    if (A == IN) return Verdict::No_Break;                               // LB22
    if (one_of(B, AL, HL) && A == NU) return Verdict::No_Break;          // LB23
    if (B == NU && one_of(A, AL, HL)) return Verdict::No_Break;
    if (B == PR && one_of(A, ID, EB, EM)) return Verdict::No_Break;  // LB23a
    if (one_of(B, ID, EB, EM) && A == PO) return Verdict::No_Break;
    if (one_of(B, PR, PO) && one_of(A, AL, HL)) return Verdict::No_Break;  // LB24
    if (one_of(B, AL, HL) && one_of(A, PR, PO)) return Verdict::No_Break;
    // LB25: NU (SY|IS)* (CL|CP)? × (PO|PR); NU (SY|IS)* × NU; (PR|PO) × OP IS? NU; (PR|PO|HY|IS) × NU.
    if (one_of(A, PO, PR, NU)) {
        Unit u = b;
        bool ok = true;
        if (A != NU && one_of(u.cls, CL, CP)) {
            ok = u.start > 0;
            if (ok) u = x.before(u.start);
        }
        while (ok && one_of(u.cls, SY, IS)) {
            ok = u.start > 0;
            if (ok) u = x.before(u.start);
        }
        if (ok && u.cls == NU) return Verdict::No_Break;
    }
    if (one_of(B, PR, PO) && A == OP) {
        std::size_t j = x.end_of(i);
        C n = j < x.t.size() ? x.at(j).cls : XX;
        if (n == NU || (n == IS && x.after(j) == NU)) return Verdict::No_Break;
    }
    if (one_of(B, PR, PO, HY, IS) && A == NU) return Verdict::No_Break;
    if (B == JL && one_of(A, JL, JV, H2, H3)) return Verdict::No_Break;  // LB26
    if (one_of(B, JV, H2) && one_of(A, JV, JT)) return Verdict::No_Break;
    if (one_of(B, JT, H3) && A == JT) return Verdict::No_Break;
    if (one_of(B, JL, JV, JT, H2, H3) && A == PO) return Verdict::No_Break;  // LB27
    if (B == PR && one_of(A, JL, JV, JT, H2, H3)) return Verdict::No_Break;
    if (one_of(B, AL, HL) && one_of(A, AL, HL)) return Verdict::No_Break;  // LB28
    if (B == AP && aksara(a)) return Verdict::No_Break;                    // LB28a
    if (aksara(b) && one_of(A, VF, VI)) return Verdict::No_Break;
    if (B == VI && b.start > 0 && aksara(x.before(b.start)) && (A == AK || a.cp == 0x25CC)) return Verdict::No_Break;
    if (B == IS && one_of(A, AL, HL)) return Verdict::No_Break;                               // LB29
    if (one_of(B, AL, HL, NU) && A == OP && !is_eaw_wide_op(a.cp)) return Verdict::No_Break;  // LB30
    if (B == CP && one_of(A, AL, HL, NU)) return Verdict::No_Break;
    if (A == RI && B == RI) {  // LB30a: pairs from the start of the run
        std::size_t count = 0;
        for (Unit u = b; u.cls == RI; u = x.before(u.start)) {
            if (u.start == x.ri_run_start) {
                count += x.ri_run_count;
                break;
            }
            ++count;
            if (u.start == 0) break;
        }
        x.ri_run_start = b.start;
        x.ri_run_count = count;
        if (count % 2 == 1) return Verdict::No_Break;
    }
    if (A == EM && (B == EB || is_reserved_pictographic(static_cast<std::int32_t>(b.cp))))
        return Verdict::No_Break;  // LB30b
    return Verdict::Break;         // LB31
}

}  // namespace

Line_Break_Class resolve(Line_Break_Class c, char32_t cp) {
    switch (c) {
        case C::AI:
        case C::SG:
        case C::XX:
            return C::AL;
        case C::CJ:
            return C::NS;
        case C::SA:
            return in(k_sa_marks, cp) ? C::CM : C::AL;
        default:
            return c;
    }
}

bool is_eaw_wide_op(char32_t cp) {
    return in(k_wide_op, cp);
}

// ---- The walks -------------------------------------------------------------------------------------------

namespace {

Break scan(const Text& x, std::size_t start) {
    for (std::size_t i = start + 1; i < x.t.size(); ++i) {
        Verdict v = decide(x, i);
        if (v != Verdict::No_Break) return {i, v == Verdict::Mandatory};
    }
    return {x.t.size(), false};
}

}  // namespace

Break next_break(std::span<const char32_t> text, std::size_t start) {
    return scan(Text{text}, start);
}

void find_breaks(std::span<const char32_t> text, std::span<std::uint8_t> allowed, std::span<std::uint8_t> mandatory) {
    for (std::size_t i = 0; i < text.size(); ++i) allowed[i] = mandatory[i] = 0;
    Text x{text};
    for (Break b = scan(x, 0); b.pos < text.size(); b = scan(x, b.pos)) {
        allowed[b.pos] = 1;
        mandatory[b.pos] = b.mandatory;
    }
}

}  // namespace linebreak
