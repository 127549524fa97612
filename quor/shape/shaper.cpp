// Sections: Arabic joining · Indic syllables and moves · one run.
#include "shape/shaper.h"

#include <algorithm>

#include "bidi/tables.h"
#include "itemize/tables.h"
#include "shape/tables.h"
#include "utf8.h"

namespace shape {

using parse::make_tag;
using parse::Tag;

// ---- Arabic joining ----------------------------------------------------------------------------

void joining_forms(std::span<const char32_t> cps, std::span<Joining_Form> forms) {
    // Isolated is the starting form: transparent marks and letters that meet no joining neighbour
    // keep it.
    std::fill(forms.begin(), forms.end(), Joining_Form::Isol);
    std::ptrdiff_t prev = -1;
    Joining_Type prev_type = Joining_Type::None;
    for (std::size_t i = 0; i < cps.size() && i < forms.size(); ++i) {
        const Joining_Type t = lookup_joining(std::int32_t(cps[i]));
        // Skipping a transparent mark leaves prev as it was, so the letters on either side of the
        // mark still join each other.
        if (t == Joining_Type::T) continue;
        const bool prev_joins =
            prev >= 0 && (prev_type == Joining_Type::L || prev_type == Joining_Type::D || prev_type == Joining_Type::C);
        const bool joins_back = t == Joining_Type::R || t == Joining_Type::D || t == Joining_Type::C;
        // A letter's form depends on what follows it, so the earlier letter is settled only when
        // the next one joins. Three dual-joining letters go from Isol Isol Isol to Init Fina Isol
        // and then to Init Medi Fina.
        if (prev_joins && joins_back) {
            forms[i] = Joining_Form::Fina;
            Joining_Form& p = forms[std::size_t(prev)];
            if (p == Joining_Form::Isol)
                p = Joining_Form::Init;
            else if (p == Joining_Form::Fina)
                p = Joining_Form::Medi;
            prev = std::ptrdiff_t(i), prev_type = t;
        } else if (t == Joining_Type::None || t == Joining_Type::U) {
            // These types join on neither side, so the next letter must find no predecessor.
            prev = -1;
        } else {
            // The letter did not join backward but may still join forward. With types D R D the R
            // stops the chain, since prev_joins rejects it, and the result is Init Fina Isol.
            prev = std::ptrdiff_t(i), prev_type = t;
        }
    }
}

// ---- Indic syllables and moves -----------------------------------------------------------------

namespace {

using Isc = Indic_Syllabic_Category;

// Pairs a script tag with the newer tag of the same script, and tells whether a leading RA and
// virama are treated as a reph.
struct Indic_Tags {
    Tag tag, v2;
    bool reph;
};

// A newer tag names itself as v2, and so does khmr; indic_features compares the two tags to see
// whether there is an older one left to try.
constexpr Indic_Tags k_indic[] = {
    {make_tag("beng"), make_tag("bng2"), true},  {make_tag("bng2"), make_tag("bng2"), true},
    {make_tag("deva"), make_tag("dev2"), true},  {make_tag("dev2"), make_tag("dev2"), true},
    {make_tag("gujr"), make_tag("gjr2"), true},  {make_tag("gjr2"), make_tag("gjr2"), true},
    {make_tag("guru"), make_tag("gur2"), false}, {make_tag("gur2"), make_tag("gur2"), false},
    {make_tag("knda"), make_tag("knd2"), true},  {make_tag("knd2"), make_tag("knd2"), true},
    {make_tag("mlym"), make_tag("mlm2"), false}, {make_tag("mlm2"), make_tag("mlm2"), false},
    {make_tag("mymr"), make_tag("mym2"), false}, {make_tag("mym2"), make_tag("mym2"), false},
    {make_tag("orya"), make_tag("ory2"), true},  {make_tag("ory2"), make_tag("ory2"), true},
    {make_tag("taml"), make_tag("tml2"), false}, {make_tag("tml2"), make_tag("tml2"), false},
    {make_tag("telu"), make_tag("tel2"), false}, {make_tag("tel2"), make_tag("tel2"), false},
    {make_tag("khmr"), make_tag("khmr"), false},
};

// Null means the tag is not in the table. is_indic_tag rests on that, and indic_syllables then
// cuts the text without looking for a reph.
const Indic_Tags* indic_tags(Tag script) {
    for (const Indic_Tags& t : k_indic)
        if (t.tag == script) return &t;
    return nullptr;
}

// Consonants that open a new syllable unless a virama came just before. Subjoined, medial and
// final consonants are left out because they stay in the syllable already open.
bool starts_syllable_consonant(Isc c) {
    switch (c) {
        case Isc::Consonant_Placeholder:
        case Isc::Consonant:
        case Isc::Consonant_Dead:
        case Isc::Consonant_With_Stacker:
        case Isc::Consonant_Preceding_Repha:
        case Isc::Consonant_Succeeding_Repha:
        case Isc::Consonant_Head_Letter:
            return true;
        default:
            return false;
    }
}

// A wider set than the one that opens syllables: subjoined, medial and final consonants can be
// chosen as the base too.
bool is_base_consonant(Isc c) {
    return starts_syllable_consonant(c) || c == Isc::Consonant_Subjoined || c == Isc::Consonant_Medial ||
           c == Isc::Consonant_Final;
}

// The list also holds letters of scripts whose table row has reph off, such as Tamil 0x0BB0, so a
// match counts only together with the reph flag of the tag.
bool is_reph_ra(char32_t cp) {
    switch (cp) {
        case 0x0930:
        case 0x0931:
        case 0x09B0:
        case 0x09F0:
        case 0x0A30:
        case 0x0AB0:
        case 0x0B30:
        case 0x0BB0:
        case 0x0C30:
        case 0x0CB0:
        case 0x0D30:
            return true;
        default:
            return false;
    }
}

// True for each category with a left part, including the split ones; indic_reorder then moves the
// whole glyph to the front.
bool is_pre_base(Indic_Positional_Category p) {
    using P = Indic_Positional_Category;
    return p == P::Left || p == P::Visual_Order_Left || p == P::Left_And_Right || p == P::Top_And_Left ||
           p == P::Top_And_Left_And_Right || p == P::Bottom_And_Left || p == P::Top_And_Bottom_And_Left;
}

}  // namespace

bool is_indic_tag(Tag script) {
    return indic_tags(script) != nullptr;
}

// Works in two passes: the first cuts the code points into ranges, the second finds reph and base
// in each. The ranges are never empty and cover the input from 0 to its end without gaps, so a
// caller can walk them in order and meet every code point once.
std::vector<Syllable> indic_syllables(std::span<const char32_t> cps, Tag script) {
    const Indic_Tags* tags = indic_tags(script);
    std::vector<Syllable> out;
    if (cps.empty()) return out;
    std::int32_t start = 0;
    bool has_base = false, after_virama = false;
    auto close = [&](std::int32_t end) {
        out.push_back({start, end, -1, false});
        start = end, has_base = false, after_virama = false;
    };
    for (std::int32_t i = 0; i < std::int32_t(cps.size()); ++i) {
        const Isc c = lookup_isc(std::int32_t(cps[std::size_t(i)]));
        if (c == Isc::Other) {
            if (has_base) close(i);
        } else if (c == Isc::Virama || c == Isc::Pure_Killer || c == Isc::Invisible_Stacker) {
            // The virama keeps the next consonant in this syllable. KA, virama, SSA, vowel sign I
            // (0915 094D 0937 093F) is therefore one range, 0 to 4.
            after_virama = true;
        } else if (c == Isc::Vowel_Independent || c == Isc::Vowel_Dependent || c == Isc::Vowel) {
            // Only an independent vowel can start a syllable; a dependent sign stays with what
            // precedes it.
            if (c == Isc::Vowel_Independent && has_base && !after_virama) close(i);
            after_virama = false, has_base = true;
        } else if (starts_syllable_consonant(c)) {
            if (has_base && !after_virama) close(i);
            has_base = true, after_virama = false;
        } else {
            // Other signs, such as a nukta or a bindu, stay in the open syllable and end the
            // effect of an earlier virama.
            after_virama = false;
        }
    }
    // The last range has no following character to close it. It cannot be empty, because every
    // earlier close ended at an index still inside the input.
    close(std::int32_t(cps.size()));
    for (Syllable& s : out) {
        std::int32_t search = s.start;
        // The length test comes first because the code point after the RA is read next. The base
        // search then starts behind the pair, so the RA of the reph is never taken as the base.
        if (tags && tags->reph && s.end - s.start >= 2 && is_reph_ra(cps[std::size_t(s.start)]) &&
            lookup_isc(std::int32_t(cps[std::size_t(s.start) + 1])) == Isc::Virama) {
            s.has_reph = true;
            search = s.start + 2;
        }
        if (search >= s.end) continue;  // nothing after the reph: no base
        auto followed_by_virama = [&](std::int32_t i) {
            return i + 1 < s.end && lookup_isc(std::int32_t(cps[std::size_t(i) + 1])) == Isc::Virama;
        };
        // The base is the last consonant without a virama right after it. In KA, virama, SSA the
        // KA at 0 is followed by one, so the base is 2. If every consonant has a virama the first
        // is used, and with no consonant at all the first position searched.
        std::int32_t last = -1, first = -1;
        for (std::int32_t i = search; i < s.end; ++i) {
            if (!is_base_consonant(lookup_isc(std::int32_t(cps[std::size_t(i)])))) continue;
            if (first < 0) first = i;
            if (!followed_by_virama(i)) last = i;
        }
        s.base = last >= 0 ? last : first >= 0 ? first : search;
    }
    return out;
}

// Rotates the glyph entries in place, syllable by syllable, so each cluster travels with its glyph
// while cps stays in logical order.
void indic_reorder(std::span<const char32_t> cps, Tag script, parse::Glyph_Buffer& glyphs) {
    // Indices into cps are used as indices into glyphs, so nothing is moved unless the two match
    // one to one.
    if (glyphs.size() != cps.size()) return;
    for (Syllable s : indic_syllables(cps, script)) {
        const auto at = [&](std::int32_t i) { return glyphs.begin() + i; };
        // A base found behind a reph is at start + 2 or later, so this fails only when RA and
        // virama stand alone. For RA, virama, KA the base is 2, and the rotation gives KA, RA,
        // virama.
        if (s.has_reph && s.base > s.start + 1) {
            // RA and virama go right after the base; what lay between moves two places forward.
            std::rotate(at(s.start), at(s.start + 2), at(s.base + 1));
            s.base -= 2;
        }
        if (s.base < 0) continue;
        std::int32_t insert = s.start;
        for (std::int32_t i = s.start + 1; i < s.end; ++i) {
            if (!is_pre_base(lookup_ipc(std::int32_t(cps[std::size_t(i)])))) continue;
            std::rotate(at(insert), at(i), at(i + 1));
            if (s.base >= insert && s.base < i) ++s.base;
            // The next pre-base sign goes behind this one, which keeps several of them in their
            // original order.
            ++insert;
        }
    }
}

// ---- One run -----------------------------------------------------------------------------------

namespace {

// Feature masks: every glyph carries the global bit; Arabic glyphs also the bit of their form.
constexpr std::uint32_t k_global = 1;
// Gives 2, 4, 8 and 16 for Isol, Init, Medi and Fina, leaving bit 0 to k_global.
constexpr std::uint32_t form_mask(Joining_Form f) {
    return 2u << int(f);
}

// The address of the table data stands for the table in the key, which also keeps GSUB and GPOS
// entries apart without storing the kind. The memo therefore holds good only while that data stays
// in place. The returned reference survives later insertions, as references into a std::map do.
const std::vector<parse::Resolved_Lookup>& resolved(const parse::Layout_Table& table, parse::Layout_Kind kind,
                                                    Tag script, Tag feature, Lookup_Memo& memo) {
    auto key = std::make_tuple(table.data.data(), script, feature);
    if (auto it = memo.features.find(key); it != memo.features.end()) return it->second;
    return memo.features.emplace(key, parse::resolve_lookups(table, kind, script, feature)).first->second;
}

// Needs a non-null font.gsub; gdef may be null.
void substitute(const Font_View& font, parse::Glyph_Buffer& buf, Tag script, Tag feature, std::uint32_t mask,
                Lookup_Memo& memo) {
    parse::gsub_apply_lookups(*font.gsub, font.gdef, buf,
                              resolved(*font.gsub, parse::Layout_Kind::Gsub, script, feature, memo), mask);
}

// The script must be in k_indic, since the table row is dereferenced unchecked.
void indic_features(const Font_View& font, Tag script, parse::Glyph_Buffer& buf, Lookup_Memo& memo) {
    // The order matters: each feature works on the glyphs the previous ones left.
    static constexpr Tag features[] = {
        make_tag("locl"), make_tag("nukt"), make_tag("akhn"), make_tag("rphf"), make_tag("rkrf"), make_tag("pref"),
        make_tag("blwf"), make_tag("abvf"), make_tag("half"), make_tag("pstf"), make_tag("vatu"), make_tag("cjct"),
        make_tag("init"), make_tag("pres"), make_tag("abvs"), make_tag("blws"), make_tag("psts"), make_tag("haln")};
    const Tag v2 = indic_tags(script)->v2;
    for (Tag f : features) {
        const std::size_t n = buf.size();
        substitute(font, buf, v2, f, k_global, memo);
        // The older tag gets its turn when the newer one left the glyph count unchanged. A
        // one-for-one substitution also leaves it unchanged, so both may run for a feature.
        if (buf.size() == n && script != v2) substitute(font, buf, script, f, k_global, memo);
    }
}

}  // namespace

// Maps each code point to a glyph, substitutes, positions, then scales to pixels. The order is
// fixed: joining and reordering need one glyph per code point, and positioning needs the final
// glyphs.
void shape_run(const Font_View& font, std::string_view text, Tag script, float size, bool right_to_left,
               std::pmr::vector<Shaped_Glyph>& out, Lookup_Memo* memo) {
    out.clear();
    // Without a caller's memo the features are still resolved once each, but only for this call.
    Lookup_Memo local;
    if (!memo) memo = &local;
    parse::Glyph_Buffer buf;
    std::vector<char32_t> cps;
    // A code point takes at least one byte, so the byte length is enough room for all of them.
    const std::size_t room = std::max<std::size_t>(text.size(), 8);
    buf.reserve(room), cps.reserve(room);
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8_Step step = utf8_decode_strict(text, pos);
        std::uint32_t g = font.cmap ? parse::cmap_lookup(*font.cmap, step.cp) : 0;
        // Right to left, a Bidi_Mirrored character shows its counterpart's glyph (rule L4 of UAX #9)
        // where the font has one.
        if (right_to_left && font.cmap)
            if (const char32_t m = bidi::mirrored(std::int32_t(step.cp)))
                if (const std::uint32_t mg = parse::cmap_lookup(*font.cmap, m)) g = mg;
        parse::Glyph_Info info;
        // Glyph ids are 16 bits wide; a larger value becomes glyph 0, the missing glyph, instead
        // of being cut to an unrelated id.
        info.glyph = g <= 0xFFFF ? std::uint16_t(g) : 0;
        info.glyph_class =
            font.gdef ? parse::gdef_glyph_class(*font.gdef, info.glyph) : parse::Glyph_Class::Unclassified;
        info.cluster = std::uint32_t(pos);
        info.mask = k_global;
        buf.push_back(info);
        // The original character is kept even when its mirrored glyph was taken.
        cps.push_back(step.cp);
        pos += step.len;
    }

    if (font.gsub) {
        if (script == make_tag("arab")) {
            // Each glyph is still its code point's: the form features apply where their bit is set.
            std::vector<Joining_Form> forms(cps.size());
            joining_forms(cps, forms);
            // The bits must be set before any substitution, which may merge or split glyphs and
            // end the match between buf and forms.
            for (std::size_t i = 0; i < buf.size(); ++i) buf[i].mask |= form_mask(forms[i]);
            for (Joining_Form f : {Joining_Form::Isol, Joining_Form::Fina, Joining_Form::Medi, Joining_Form::Init}) {
                // Listed in the order of the Joining_Form values, because int(f) is the index; the
                // loop's order is a separate choice.
                static constexpr Tag tags[] = {make_tag("isol"), make_tag("init"), make_tag("medi"), make_tag("fina")};
                substitute(font, buf, make_tag("arab"), tags[int(f)], form_mask(f), *memo);
            }
        } else if (is_indic_tag(script)) {
            // Reordering comes first because it does nothing once the glyph count differs from the
            // code-point count.
            indic_reorder(cps, script, buf);
            indic_features(font, script, buf, *memo);
        }
        for (Tag f : {make_tag("ccmp"), make_tag("locl"), make_tag("rlig"), make_tag("liga"), make_tag("clig"),
                      make_tag("calt")})
            substitute(font, buf, script, f, k_global, *memo);
    }

    // Sized after substitution, so that adjust[i] belongs to buf[i]. The values are in font units
    // until the final loop.
    std::vector<parse::Glyph_Adjust> adjust(buf.size());
    if (font.gpos && font.hmtx)
        for (Tag f : {make_tag("kern"), make_tag("mark"), make_tag("mkmk")})
            parse::gpos_apply_lookups(*font.gpos, font.gdef, buf, adjust, *font.hmtx,
                                      resolved(*font.gpos, parse::Layout_Kind::Gpos, script, f, *memo), right_to_left);

    // A default-ignorable character that no ligature absorbed (its glyph still starts at it) shows
    // nothing, whatever glyph the font gives it: the space glyph where there is one, no advance.
    const std::uint32_t space = font.cmap ? parse::cmap_lookup(*font.cmap, U' ') : 0;
    // At size 16 with 1000 units per em, an advance of 500 becomes 8 pixels. A font with 0 units
    // per em gets scale 0, which avoids the division and makes all metrics zero.
    const float scale = font.units_per_em ? size / float(font.units_per_em) : 0.0f;
    const bool varied =
        font.hvar && std::any_of(font.axis_values.begin(), font.axis_values.end(), [](float v) { return v != 0.0f; });
    out.reserve(buf.size());
    for (std::size_t i = 0; i < buf.size(); ++i) {
        Shaped_Glyph s;
        s.glyph_id = buf[i].glyph;
        s.cluster = buf[i].cluster;
        if (itemize::is_default_ignorable(std::int32_t(utf8_decode_strict(text, s.cluster).cp))) {
            // Without a usable space glyph the character keeps its own glyph. Either way the
            // metrics stay at their zero defaults, so positioning adjustments are dropped as well.
            if (space != 0 && space <= 0xFFFF) s.glyph_id = std::uint16_t(space);
            out.push_back(s);
            continue;
        }
        const std::uint16_t g = s.glyph_id;
        float advance = 0;
        // A glyph id outside the font has no metrics to read and starts from an advance of 0.
        if (font.hmtx && g < font.num_glyphs) advance = float(parse::hmtx_metrics(*font.hmtx, g).advance);
        advance += float(adjust[i].x_advance);
        if (varied) advance += float(parse::hvar_advance_delta(*font.hvar, g, font.axis_values));
        s.x_advance = scale * advance;
        s.y_advance = scale * float(adjust[i].y_advance);
        s.x_offset = scale * float(adjust[i].x_placement);
        s.y_offset = scale * float(adjust[i].y_placement);
        out.push_back(s);
    }
}

}  // namespace shape
