/*
 * Splits UTF-8 text into grapheme clusters, one per call, by decoding forward from the iterator's
 * position until a boundary is found. Each code point is looked up for its two break properties;
 * joins() decides whether it belongs to the cluster, and step() then records it. The little
 * history the rules need lives in State, which starts afresh with each cluster.
 */
#include "itemize/grapheme.h"

#include "itemize/tables.h"
#include "utf8.h"

namespace itemize {

namespace {

using G = Grapheme_Break;

bool is_control(G g) {
    return g == G::CR || g == G::LF || g == G::Control;
}

struct State {
    bool ri_odd;
    bool emoji_run;  // since the last Extended_Pictographic only Extend or ZWJ
    bool incb_consonant;
    bool incb_linker;
};

// The first matching rule wins, so the order counts: CR LF must be joined before the control rule
// splits around both.
bool joins(G prev, G cur, Incb cur_incb, const State& s) {
    if (prev == G::CR && cur == G::LF) return true;                                                     // GB3
    if (is_control(prev) || is_control(cur)) return false;                                              // GB4, GB5
    if (prev == G::L && (cur == G::L || cur == G::V || cur == G::LV || cur == G::LVT)) return true;     // GB6
    if ((prev == G::V || prev == G::LV) && (cur == G::V || cur == G::T)) return true;                   // GB7
    if ((prev == G::T || prev == G::LVT) && cur == G::T) return true;                                   // GB8
    if (cur == G::Extend || cur == G::ZWJ || cur == G::SpacingMark || prev == G::Prepend) return true;  // GB9-9b
    if (prev == G::ZWJ && cur == G::Extended_Pictographic && s.emoji_run) return true;                  // GB11
    if (cur_incb == Incb::Consonant && s.incb_consonant && s.incb_linker) return true;                  // GB9c
    if (prev == G::Regional_Indicator && cur == G::Regional_Indicator && s.ri_odd) return true;         // GB12, GB13
    return false;
}

void step(State& s, G cur, Incb incb) {
    if (cur == G::Extend || cur == G::ZWJ) {
        // emoji_run is left alone, so a pictograph, an Extend, a ZWJ and a pictograph still join
        // under GB11.
        s.ri_odd = false;
    } else if (cur == G::Regional_Indicator) {
        s.emoji_run = false;
        s.ri_odd = !s.ri_odd;
    } else if (cur == G::Extended_Pictographic) {
        s.emoji_run = true;
        s.ri_odd = false;
    } else {
        s.emoji_run = s.ri_odd = false;
    }
    switch (incb) {
        case Incb::None:
            s.incb_consonant = s.incb_linker = false;
            break;
        case Incb::Consonant:
            s.incb_consonant = true;
            s.incb_linker = false;
            break;
        case Incb::Linker:
            // A linker counts only after a consonant in the same cluster; a following Extend keeps
            // both flags.
            s.incb_linker = s.incb_linker || s.incb_consonant;
            break;
        case Incb::Extend:
            break;
    }
}

}  // namespace

Grapheme_Cluster grapheme_iter_next(Grapheme_Iterator& it) {
    if (it.pos >= it.text.size()) return {};
    std::size_t start = it.pos;
    const Utf8_Step d = utf8_decode_strict(it.text, start);
    G prev = lookup_gcb(static_cast<std::int32_t>(d.cp));
    // step() never sees the first code point, so its effect is set here.
    State s{prev == G::Regional_Indicator, prev == G::Extended_Pictographic,
            lookup_incb(static_cast<std::int32_t>(d.cp)) == Incb::Consonant, false};
    std::size_t pos = start + d.len;
    while (pos < it.text.size()) {
        const Utf8_Step next = utf8_decode_strict(it.text, pos);
        G cur = lookup_gcb(static_cast<std::int32_t>(next.cp));
        Incb incb = lookup_incb(static_cast<std::int32_t>(next.cp));
        // Must be asked before step(): at the second regional indicator ri_odd is still true and
        // the pair joins, then it turns false and a third one starts a new cluster.
        if (!joins(prev, cur, incb, s)) break;
        step(s, cur, incb);
        pos += next.len;
        prev = cur;
    }
    it.pos = pos;
    return {start, pos, true};
}

}  // namespace itemize
