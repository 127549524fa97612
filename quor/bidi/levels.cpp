// Sections: decoding · explicit levels (X1-X8) · isolating run sequences (X9, X10) · weak types
// (W1-W7) · brackets (N0) · neutrals (N1, N2) · implicit levels (I1, I2) · removed characters and
// L1.
#include <algorithm>

#include "bidi/levels.h"
#include "bidi/tables.h"
#include "utf8.h"

namespace bidi {

namespace {

using C = Bidi_Class;
template <class T>
using Vec = std::pmr::vector<T>;

// Highest level an embedding or isolate may open; explicit_levels counts openers beyond it as
// overflow instead of pushing them.
constexpr int k_max_depth = 125;
// Marks both a missing isolate match and a character that starts no level run; SIZE_MAX cannot be
// a real index.
constexpr std::size_t k_no_match = SIZE_MAX;

bool is_isolate_initiator(C c) {
    return c == C::LRI || c == C::RLI || c == C::FSI;
}
bool is_removed(C c) {  // by X9
    return c == C::BN || c == C::LRE || c == C::RLE || c == C::LRO || c == C::RLO || c == C::PDF;
}
bool is_neutral_or_isolate(C c) {
    return c == C::B || c == C::S || c == C::WS || c == C::ON || is_isolate_initiator(c) || c == C::PDI;
}
// For N0 and N1: numbers count as R.
C strong_of(C c) {
    if (c == C::L) return C::L;
    if (c == C::R || c == C::AL || c == C::EN || c == C::AN) return C::R;
    return C::ON;
}
C direction_of(int level) {
    return level & 1 ? C::R : C::L;
}

// Parallel arrays with one entry per code point. The class array is rewritten rule by rule, while
// the initial classes stay as looked up, because isolates, marks after brackets and L1 must still
// see what a character was at the start.
struct Paragraph {
    std::uint8_t base;
    Vec<char32_t> cp;
    Vec<C> initial;  // for L1 and the explicit rules
    Vec<C> cls;      // the working class
    Vec<std::uint8_t> level;
    Vec<std::size_t> match;  // isolate initiator -> its matching PDI (BD9), else k_no_match
    Vec<bool> pdi_matched;
    std::pmr::memory_resource* temp;
};

// ---- Explicit levels (X1-X8) ----------------------------------------------------------------------
// The whole text is one paragraph: a B takes the paragraph level but closes nothing.

void match_isolates(Paragraph& p) {
    // Indices of initiators still waiting for a PDI, innermost last. Those left over at the end
    // keep k_no_match, and a PDI that finds nothing open stays unmatched.
    Vec<std::size_t> open(p.temp);
    for (std::size_t i = 0; i < p.cp.size(); ++i) {
        if (is_isolate_initiator(p.initial[i])) {
            open.push_back(i);
        } else if (p.initial[i] == C::PDI && !open.empty()) {
            p.match[open.back()] = i;
            p.pdi_matched[i] = true;
            open.pop_back();
        }
    }
}

// P2/P3 over an FSI's isolate: is its first strong character R or AL?
bool fsi_is_rtl(const Paragraph& p, std::size_t fsi) {
    // An unmatched FSI reaches to the end of the text.
    std::size_t end = p.match[fsi] == k_no_match ? p.cp.size() : p.match[fsi];
    for (std::size_t j = fsi + 1; j < end; ++j) {
        C c = p.initial[j];
        if (c == C::L) return false;
        if (c == C::R || c == C::AL) return true;
        // Text inside a nested isolate does not count, so the scan jumps to its PDI and the loop
        // steps past it. An unmatched nested isolate swallows the rest, leaving no strong
        // character to find.
        if (is_isolate_initiator(c)) {
            if (p.match[j] == k_no_match) return false;
            j = p.match[j];
        }
    }
    return false;
}

// Walks the text once with a stack of open embeddings and isolates, giving each character the
// level on top. Needs match_isolates to have run, since an FSI picks its direction by looking
// ahead to its PDI.
void explicit_levels(Paragraph& p) {
    struct Entry {
        std::uint8_t level;
        C override_;  // ON for none, else L or R
        bool isolate;
    };
    Vec<Entry> stack(p.temp);
    stack.reserve(64);
    // The paragraph's own entry is never popped: PDF needs at least two entries, and PDI pops only
    // while a valid isolate is on the stack. So stack.back() always exists.
    stack.push_back({p.base, C::ON, false});
    // Openers that did not fit are only counted, so that their closers are used up here and do not
    // pop an entry belonging to someone else.
    int overflow_isolates = 0, overflow_embeddings = 0, valid_isolates = 0;
    auto next_level = [&](bool rtl) {
        int l = stack.back().level;
        // The next higher odd level for right to left, the next higher even one for left to right:
        // from 0 these are 1 and 2, from 1 they are 3 and 2.
        return rtl ? (l + 1) | 1 : (l + 2) & ~1;
    };
    auto apply_override = [&](std::size_t i) {
        if (stack.back().override_ != C::ON) p.cls[i] = stack.back().override_;
    };
    for (std::size_t i = 0; i < p.cp.size(); ++i) {
        C c = p.initial[i];
        switch (c) {
            case C::RLE:
            case C::LRE:
            case C::RLO:
            case C::LRO: {
                p.level[i] = stack.back().level;
                // As BN the control is left out of the run sequences, and its level is replaced at
                // the end by removed_and_trailing.
                p.cls[i] = C::BN;
                int l = next_level(c == C::RLE || c == C::RLO);
                // Once one opener has overflowed, later ones must too, even if their level would
                // fit. At level 124 an LRE wants 126 and overflows; an RLE after it would want 125
                // but is still only counted, which keeps the closers paired in order.
                if (l <= k_max_depth && overflow_isolates == 0 && overflow_embeddings == 0) {
                    C o = c == C::RLO ? C::R : c == C::LRO ? C::L : C::ON;
                    stack.push_back({static_cast<std::uint8_t>(l), o, false});
                } else if (overflow_isolates == 0) {
                    ++overflow_embeddings;
                }
                break;
            }
            case C::RLI:
            case C::LRI:
            case C::FSI: {
                bool rtl = c == C::RLI || (c == C::FSI && fsi_is_rtl(p, i));
                // The initiator takes the level outside its isolate, as its PDI does below, so the
                // text on both sides can join into one sequence.
                p.level[i] = stack.back().level;
                apply_override(i);
                int l = next_level(rtl);
                if (l <= k_max_depth && overflow_isolates == 0 && overflow_embeddings == 0) {
                    ++valid_isolates;
                    stack.push_back({static_cast<std::uint8_t>(l), C::ON, true});
                } else {
                    ++overflow_isolates;
                }
                break;
            }
            case C::PDI:
                if (overflow_isolates > 0) {
                    --overflow_isolates;
                } else if (valid_isolates > 0) {
                    // Closing an isolate also closes every embedding left open inside it, those
                    // that overflowed included.
                    overflow_embeddings = 0;
                    while (!stack.back().isolate) stack.pop_back();
                    stack.pop_back();
                    --valid_isolates;
                }
                p.level[i] = stack.back().level;
                apply_override(i);
                break;
            case C::PDF:
                // A PDF inside an overflowed isolate closes nothing.
                if (overflow_isolates > 0) {
                } else if (overflow_embeddings > 0) {
                    --overflow_embeddings;
                } else if (!stack.back().isolate && stack.size() >= 2) {
                    stack.pop_back();
                }
                p.level[i] = stack.back().level;
                p.cls[i] = C::BN;
                break;
            case C::B:
                p.level[i] = p.base;
                break;
            case C::BN:
                p.level[i] = stack.back().level;
                break;
            default:
                p.level[i] = stack.back().level;
                apply_override(i);
                break;
        }
    }
}

// ---- Isolating run sequences (X9, X10) -------------------------------------------------------------

struct Sequence {
    // The rules below treat these as neighbours, even where an isolate's content lies between them
    // in the text.
    Vec<std::size_t> chars;  // indices in text order, removed characters left out
    C sos, eos;
    int level;
};

// Splits the kept characters into level runs, then chains runs across isolates. It reads the
// explicit levels, so all sequences must be built before implicit_levels changes the first of
// them.
Vec<Sequence> run_sequences(const Paragraph& p) {
    std::size_t n = p.cp.size();
    // Level runs (BD7) over the characters that X9 keeps.
    struct Run {
        std::size_t first, last;  // positions in `kept`
    };
    Vec<std::size_t> kept(p.temp);
    for (std::size_t i = 0; i < n; ++i)
        if (!is_removed(p.cls[i])) kept.push_back(i);
    Vec<Run> runs(p.temp);
    // Indexed by text position; holds the run that begins there, so that the run of a matching PDI
    // is found without a search.
    Vec<std::size_t> run_starting_at(n, k_no_match, p.temp);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k == 0 || p.level[kept[k]] != p.level[kept[k - 1]]) {
            run_starting_at[kept[k]] = runs.size();
            runs.push_back({k, k});
        } else {
            runs.back().last = k;
        }
    }
    // BD13: a run ending in an isolate initiator continues with the run of its matching PDI.
    Vec<Sequence> seqs(p.temp);
    for (const Run& r : runs) {
        std::size_t first = kept[r.first];
        if (p.initial[first] == C::PDI && p.pdi_matched[first]) continue;
        Sequence s{Vec<std::size_t>(p.temp), C::ON, C::ON, p.level[first]};
        const Run* cur = &r;
        for (;;) {
            for (std::size_t k = cur->first; k <= cur->last; ++k) s.chars.push_back(kept[k]);
            std::size_t last = kept[cur->last];
            if (!is_isolate_initiator(p.initial[last]) || p.match[last] == k_no_match) break;
            std::size_t next = run_starting_at[p.match[last]];
            // The PDI need not begin a run: a B just before it has the paragraph level and may
            // share its run. The sequence then ends at the initiator.
            if (next == k_no_match) break;
            cur = &runs[next];
        }
        // sos and eos from the neighbouring kept characters, or the paragraph level.
        std::size_t before = r.first;
        int prev = before == 0 ? p.base : p.level[kept[before - 1]];
        std::size_t last = s.chars.back();
        // The kept indices ascend, so this finds the first kept character after the sequence.
        auto after = std::upper_bound(kept.begin(), kept.end(), last);
        // An initiator at the very end counts as facing the paragraph level, not the level of its
        // own content.
        int next = after == kept.end() || is_isolate_initiator(p.initial[last]) ? p.base : p.level[*after];
        // The higher of the two levels decides the border. Between a run at level 0 and one at
        // level 1 both sides see 1, hence R.
        s.sos = direction_of(std::max(s.level, prev));
        s.eos = direction_of(std::max(s.level, next));
        seqs.push_back(std::move(s));
    }
    return seqs;
}

// ---- Weak types (W1-W7) ----------------------------------------------------------------------------

void weak_types(Paragraph& p, const Sequence& s) {
    const Vec<std::size_t>& ix = s.chars;
    std::size_t n = ix.size();
    auto cls = [&](std::size_t k) -> C& { return p.cls[ix[k]]; };
    // W1
    C prev = s.sos;
    for (std::size_t k = 0; k < n; ++k) {
        // The previous class is the updated one, so a chain of marks all follow the same base; a
        // mark at the start takes sos.
        if (cls(k) == C::NSM) cls(k) = is_isolate_initiator(prev) || prev == C::PDI ? C::ON : prev;
        prev = cls(k);
    }
    // W2, W3
    C strong = s.sos;
    for (std::size_t k = 0; k < n; ++k) {
        C c = cls(k);
        if (c == C::L || c == C::R || c == C::AL) strong = c;
        if (c == C::EN && strong == C::AL) cls(k) = C::AN;
    }
    // Only after the pass above, which has to tell AL from R to turn EN into AN.
    for (std::size_t k = 0; k < n; ++k)
        if (cls(k) == C::AL) cls(k) = C::R;
    // W4
    for (std::size_t k = 1; k + 1 < n; ++k) {
        // A single separator between like numbers joins them: EN CS EN becomes EN EN EN. With two
        // separators in a row each has a separator for a neighbour, and neither changes.
        C a = cls(k - 1), b = cls(k + 1);
        if (cls(k) == C::ES && a == C::EN && b == C::EN) cls(k) = C::EN;
        if (cls(k) == C::CS && a == b && (a == C::EN || a == C::AN)) cls(k) = a;
    }
    // W5: ETs next to an EN
    for (std::size_t k = 0; k < n; ++k) {
        if (cls(k) != C::ET) continue;
        std::size_t e = k;
        while (e < n && cls(e) == C::ET) ++e;
        bool en = (k > 0 && cls(k - 1) == C::EN) || (e < n && cls(e) == C::EN);
        if (en)
            for (std::size_t j = k; j < e; ++j) cls(j) = C::EN;
        // Position e is not an ET, so the loop's own step may pass over it.
        k = e;
    }
    // W6
    for (std::size_t k = 0; k < n; ++k)
        if (cls(k) == C::ES || cls(k) == C::ET || cls(k) == C::CS) cls(k) = C::ON;
    // W7
    strong = s.sos;
    // Runs after W5, so terminators that became EN turn into L together with their number. With L
    // as sos, ET EN becomes EN EN and then L L.
    for (std::size_t k = 0; k < n; ++k) {
        C c = cls(k);
        if (c == C::L || c == C::R) strong = c;
        if (c == C::EN && strong == C::L) cls(k) = C::L;
    }
}

// ---- Brackets (N0) ---------------------------------------------------------------------------------

char32_t canonical_bracket(char32_t cp) {
    if (cp == 0x2329) return 0x3008;
    if (cp == 0x232A) return 0x3009;
    return cp;
}

void brackets(Paragraph& p, const Sequence& s) {
    const Vec<std::size_t>& ix = s.chars;
    struct Open {
        std::size_t k;
        char32_t closer;
    };
    struct Pair {
        std::size_t open, close;  // positions in the sequence
    };
    Vec<Open> stack(p.temp);
    Vec<Pair> pairs(p.temp);
    for (std::size_t k = 0; k < ix.size(); ++k) {
        // A bracket that an override has made L or R is no longer neutral and takes no part in
        // pairing.
        if (p.cls[ix[k]] != C::ON) continue;
        Bracket b = bracket_info(p.cp[ix[k]]);
        if (b.kind == Bracket_Kind::Open) {
            if (stack.size() == 63) return;  // BD16: too deep, no pairs at all in this sequence
            stack.push_back({k, canonical_bracket(b.pair)});
        } else if (b.kind == Bracket_Kind::Close) {
            char32_t c = canonical_bracket(p.cp[ix[k]]);
            for (std::size_t j = stack.size(); j-- > 0;) {
                if (stack[j].closer == c) {
                    pairs.push_back({stack[j].k, k});
                    // Drops the matched opener and all those opened after it: in ( [ ) ] the
                    // closing parenthesis discards the square bracket, and the last closer finds
                    // no partner. A closer without a partner leaves the stack alone.
                    stack.resize(j);
                    break;
                }
            }
        }
    }
    // Pairs were recorded in order of their closers, inner before outer. Outer pairs must be
    // settled first, because an inner pair may look back and find the outer opener's new
    // direction.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.open < b.open; });
    C embedding = direction_of(s.level);
    for (const Pair& pr : pairs) {
        C inside = C::ON;
        for (std::size_t k = pr.open + 1; k < pr.close; ++k) {
            C c = strong_of(p.cls[ix[k]]);
            // One character in the embedding direction settles the pair; an opposite one is only
            // remembered while the search goes on.
            if (c == embedding) {
                inside = c;
                break;
            }
            if (c != C::ON) inside = c;
        }
        // With nothing strong inside, the brackets stay neutral for N1 and N2.
        if (inside == C::ON) continue;
        C to = embedding;
        // Only opposite text inside: the brackets follow it if the text before the opener has that
        // direction too. At level 0, R before and R inside give R, whereas L before gives L.
        if (inside != embedding) {
            C before = s.sos;
            for (std::size_t k = pr.open; k-- > 0;) {
                C c = strong_of(p.cls[ix[k]]);
                if (c != C::ON) {
                    before = c;
                    break;
                }
            }
            to = before == inside ? inside : embedding;
        }
        for (std::size_t b : {pr.open, pr.close}) {
            p.cls[ix[b]] = to;
            // W1 turned marks after the bracket into ON along with it, so they are recognised by
            // their initial class and follow the bracket again.
            for (std::size_t k = b + 1; k < ix.size() && p.initial[ix[k]] == C::NSM; ++k) p.cls[ix[k]] = to;
        }
    }
}

// ---- Neutrals (N1, N2) -----------------------------------------------------------------------------

void neutrals(Paragraph& p, const Sequence& s) {
    const Vec<std::size_t>& ix = s.chars;
    std::size_t n = ix.size();
    C embedding = direction_of(s.level);
    // Takes each stretch of neutrals as a whole. When both sides agree it takes their direction,
    // otherwise that of the level: at level 0 a space between R and EN becomes R, between R and L
    // it becomes L.
    for (std::size_t k = 0; k < n; ++k) {
        if (!is_neutral_or_isolate(p.cls[ix[k]])) continue;
        std::size_t e = k;
        while (e < n && is_neutral_or_isolate(p.cls[ix[e]])) ++e;
        C before = k == 0 ? s.sos : strong_of(p.cls[ix[k - 1]]);
        C after = e == n ? s.eos : strong_of(p.cls[ix[e]]);
        C to = before == after ? before : embedding;
        for (std::size_t j = k; j < e; ++j) p.cls[ix[j]] = to;
        k = e;
    }
}

// ---- Implicit levels (I1, I2) ----------------------------------------------------------------------

void implicit_levels(Paragraph& p, const Sequence& s) {
    for (std::size_t i : s.chars) {
        int l = p.level[i];
        C c = p.cls[i];
        // Even levels run left to right, so R goes up by one and numbers by two: at level 0 they
        // get 1 and 2. At level 1, R stays while L and numbers go to 2.
        if (l % 2 == 0) {
            if (c == C::R)
                l += 1;
            else if (c == C::AN || c == C::EN)
                l += 2;
        } else if (c == C::L || c == C::EN || c == C::AN) {
            l += 1;
        }
        p.level[i] = static_cast<std::uint8_t>(std::min(l, k_max_depth));
    }
}

// ---- Removed characters and L1 ---------------------------------------------------------------------

// A removed character takes the level of the one before it, so that it does not split a reversed run
// when a line is reordered with one glyph per code point.
void removed_and_trailing(Paragraph& p) {
    std::size_t n = p.cp.size();
    for (std::size_t i = 0; i < n; ++i)
        if (is_removed(p.cls[i])) p.level[i] = i == 0 ? p.base : p.level[i - 1];
    // L1: separators, and white space (with isolate marks, removed characters and embedding
    // controls, which are invisible) before a separator or at the end of the text.
    bool trailing = true;
    // Goes backwards, so that at each white space it is known whether only invisible characters
    // follow up to a separator or the end. It reads the initial classes because the working ones
    // have been resolved by now.
    for (std::size_t i = n; i-- > 0;) {
        C c = p.initial[i];
        if (c == C::B || c == C::S) {
            p.level[i] = p.base;
            trailing = true;
        } else if (c == C::WS || is_isolate_initiator(c) || c == C::PDI || is_removed(c)) {
            if (trailing) p.level[i] = p.base;
        } else {
            trailing = false;
        }
    }
}

}  // namespace

// Returns byte offsets and levels side by side, one entry per code point. The result is allocated
// from out and the working arrays from temp.
Levels resolve_levels(std::string_view text, std::uint8_t paragraph_level, std::pmr::memory_resource* out,
                      std::pmr::memory_resource* temp) {
    Levels result{Vec<std::uint32_t>(out), Vec<std::uint8_t>(out)};
    // Only the lowest bit of the paragraph level counts, so the base is 0 or 1.
    Paragraph p{static_cast<std::uint8_t>(paragraph_level & 1),
                Vec<char32_t>(temp),
                Vec<C>(temp),
                Vec<C>(temp),
                Vec<std::uint8_t>(temp),
                Vec<std::size_t>(temp),
                Vec<bool>(temp),
                temp};
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8_Step d = utf8_decode_strict(text, pos);
        result.offsets.push_back(static_cast<std::uint32_t>(pos));
        p.cp.push_back(d.cp);
        p.initial.push_back(lookup_class(static_cast<std::int32_t>(d.cp)));
        pos += d.len;
    }
    std::size_t n = p.cp.size();
    if (n == 0) return result;
    p.cls = p.initial;
    p.level.assign(n, p.base);
    p.match.assign(n, k_no_match);
    p.pdi_matched.assign(n, false);
    match_isolates(p);
    explicit_levels(p);
    // The four steps depend on this order: brackets need the weak types resolved, neutrals need
    // the directions given to brackets, and the levels need the final classes.
    for (const Sequence& s : run_sequences(p)) {
        weak_types(p, s);
        brackets(p, s);
        neutrals(p, s);
        implicit_levels(p, s);
    }
    removed_and_trailing(p);
    result.levels.assign(p.level.begin(), p.level.end());
    return result;
}

}  // namespace bidi
