// Sections: Arabic joining · Indic syllables and moves · substitution with clusters · one run.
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
    std::fill(forms.begin(), forms.end(), Joining_Form::Isol);
    std::ptrdiff_t prev = -1;
    Joining_Type prev_type = Joining_Type::None;
    for (std::size_t i = 0; i < cps.size() && i < forms.size(); ++i) {
        const Joining_Type t = lookup_joining(std::int32_t(cps[i]));
        if (t == Joining_Type::T) continue;
        const bool prev_joins =
            prev >= 0 && (prev_type == Joining_Type::L || prev_type == Joining_Type::D || prev_type == Joining_Type::C);
        const bool joins_back = t == Joining_Type::R || t == Joining_Type::D || t == Joining_Type::C;
        if (prev_joins && joins_back) {
            forms[i] = Joining_Form::Fina;
            Joining_Form& p = forms[std::size_t(prev)];
            if (p == Joining_Form::Isol)
                p = Joining_Form::Init;
            else if (p == Joining_Form::Fina)
                p = Joining_Form::Medi;
            prev = std::ptrdiff_t(i), prev_type = t;
        } else if (t == Joining_Type::None || t == Joining_Type::U) {
            prev = -1;
        } else {
            prev = std::ptrdiff_t(i), prev_type = t;
        }
    }
}

// ---- Indic syllables and moves -----------------------------------------------------------------

namespace {

using Isc = Indic_Syllabic_Category;

struct Indic_Tags {
    Tag tag, v2;
    bool reph;
};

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

const Indic_Tags* indic_tags(Tag script) {
    for (const Indic_Tags& t : k_indic)
        if (t.tag == script) return &t;
    return nullptr;
}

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

bool is_base_consonant(Isc c) {
    return starts_syllable_consonant(c) || c == Isc::Consonant_Subjoined || c == Isc::Consonant_Medial ||
           c == Isc::Consonant_Final;
}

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

bool is_pre_base(Indic_Positional_Category p) {
    using P = Indic_Positional_Category;
    return p == P::Left || p == P::Visual_Order_Left || p == P::Left_And_Right || p == P::Top_And_Left ||
           p == P::Top_And_Left_And_Right || p == P::Bottom_And_Left || p == P::Top_And_Bottom_And_Left;
}

}  // namespace

bool is_indic_tag(Tag script) {
    return indic_tags(script) != nullptr;
}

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
            after_virama = true;
        } else if (c == Isc::Vowel_Independent || c == Isc::Vowel_Dependent || c == Isc::Vowel) {
            if (c == Isc::Vowel_Independent && has_base && !after_virama) close(i);
            after_virama = false, has_base = true;
        } else if (starts_syllable_consonant(c)) {
            if (has_base && !after_virama) close(i);
            has_base = true, after_virama = false;
        } else {
            after_virama = false;
        }
    }
    close(std::int32_t(cps.size()));
    for (Syllable& s : out) {
        std::int32_t search = s.start;
        if (tags && tags->reph && s.end - s.start >= 2 && is_reph_ra(cps[std::size_t(s.start)]) &&
            lookup_isc(std::int32_t(cps[std::size_t(s.start) + 1])) == Isc::Virama) {
            s.has_reph = true;
            search = s.start + 2;
        }
        if (search >= s.end) continue;  // nothing after the reph: no base
        auto followed_by_virama = [&](std::int32_t i) {
            return i + 1 < s.end && lookup_isc(std::int32_t(cps[std::size_t(i) + 1])) == Isc::Virama;
        };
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

void indic_reorder(std::span<const char32_t> cps, Tag script, std::vector<std::uint16_t>& glyphs,
                   std::vector<std::uint32_t>& clusters) {
    if (glyphs.size() != cps.size() || clusters.size() != cps.size()) return;
    for (Syllable s : indic_syllables(cps, script)) {
        const auto at = [](auto& v, std::int32_t i) { return v.begin() + i; };
        if (s.has_reph && s.base > s.start + 1) {
            // RA and virama go right after the base; what lay between moves two places forward.
            std::rotate(at(glyphs, s.start), at(glyphs, s.start + 2), at(glyphs, s.base + 1));
            std::rotate(at(clusters, s.start), at(clusters, s.start + 2), at(clusters, s.base + 1));
            s.base -= 2;
        }
        if (s.base < 0) continue;
        std::int32_t insert = s.start;
        for (std::int32_t i = s.start + 1; i < s.end; ++i) {
            if (!is_pre_base(lookup_ipc(std::int32_t(cps[std::size_t(i)])))) continue;
            std::rotate(at(glyphs, insert), at(glyphs, i), at(glyphs, i + 1));
            std::rotate(at(clusters, insert), at(clusters, i), at(clusters, i + 1));
            if (s.base >= insert && s.base < i) ++s.base;
            ++insert;
        }
    }
}

// ---- Substitution with clusters ----------------------------------------------------------------

// The parser's feature loop, with the clusters carried along. A ligature lookup at p merges the
// glyphs from p on; a contextual one may merge anywhere in what it matched, so the part of the
// buffer it changed is compared with a copy taken before.
namespace {

// Marks every glyph of a Coverage table; false when it cannot be read.
bool mark_coverage(parse::Bytes t, std::uint64_t off, std::vector<std::uint64_t>& bits) {
    if (!parse::in_range(t, off, 4)) return false;
    const std::uint16_t format = parse::u16_at(t, off), count = parse::u16_at(t, off + 2);
    auto set = [&](std::uint32_t g) { bits[g >> 6] |= std::uint64_t(1) << (g & 63); };
    if (format == 1 && parse::in_range(t, off + 4, 2ull * count)) {
        for (unsigned i = 0; i < count; ++i) set(parse::u16_at(t, off + 4 + 2 * i));
        return true;
    }
    if (format == 2 && parse::in_range(t, off + 4, 6ull * count)) {
        for (unsigned i = 0; i < count; ++i)
            for (std::uint32_t g = parse::u16_at(t, off + 4 + 6 * i); g <= parse::u16_at(t, off + 6 + 6 * i); ++g)
                set(g);
        return true;
    }
    return false;
}

// Every subtable the parser applies first checks its first input glyph against one Coverage table.
std::vector<std::uint64_t> lookup_starts(parse::Bytes t, const parse::Lookup_Info& l) {
    std::vector<std::uint64_t> bits(65536 / 64);
    for (std::uint32_t s : l.subtables) {
        if (!parse::in_range(t, s, 4)) return {};
        const std::uint16_t format = parse::u16_at(t, s);
        std::uint64_t cov = std::uint64_t(s) + parse::u16_at(t, std::uint64_t(s) + 2);
        if ((l.lookup_type == 5 || l.lookup_type == 6) && format == 3) {
            if (l.lookup_type == 5) {
                if (!parse::in_range(t, std::uint64_t(s) + 6, 2)) return {};
                cov = std::uint64_t(s) + parse::u16_at(t, std::uint64_t(s) + 6);
            } else {
                const std::uint64_t back = std::uint64_t(s) + 2;
                if (!parse::in_range(t, back, 2)) return {};
                const std::uint64_t input = back + 2 + 2ull * parse::u16_at(t, back);
                if (!parse::in_range(t, input, 4)) return {};
                cov = std::uint64_t(s) + parse::u16_at(t, input + 2);
            }
        }
        if (!mark_coverage(t, cov, bits)) return {};
    }
    return bits;
}

const std::vector<Resolved_Lookup>& resolved(const parse::Gsub& gsub, Tag script, Tag feature, Lookup_Memo& memo) {
    auto key = std::make_tuple(gsub.data.data(), script, feature);
    if (auto it = memo.features.find(key); it != memo.features.end()) return it->second;
    std::vector<Resolved_Lookup> out;
    for (std::uint16_t index :
         parse::resolve_feature_lookups(gsub.data, gsub.script_list_off, gsub.feature_list_off, script, feature)) {
        auto lookup = parse::gsub_get_lookup(gsub, index);
        if (!lookup.ok()) continue;
        Resolved_Lookup r{std::move(lookup.value), false, {}};
        r.starts = lookup_starts(gsub.data, r.info);
        r.filtered = !r.starts.empty();
        while (!r.starts.empty() && r.starts.back() == 0) r.starts.pop_back();
        out.push_back(std::move(r));
    }
    return memo.features.emplace(key, std::move(out)).first->second;
}

}  // namespace

void gsub_feature_with_clusters(const parse::Gsub& gsub, std::vector<std::uint16_t>& glyphs,
                                std::vector<std::uint32_t>& clusters, Tag script, Tag feature, Lookup_Memo* memo) {
    Lookup_Memo local;
    if (!memo) memo = &local;
    if (clusters.size() != glyphs.size()) clusters.resize(glyphs.size(), 0);
    parse::Gsub_Budget budget = parse::gsub_budget(glyphs.size());
    constexpr std::size_t window = 64;
    std::uint16_t before[window];
    for (const Resolved_Lookup& r : resolved(gsub, script, feature, *memo)) {
        if (budget.work_left <= 0) break;
        budget.work_left -= 1 + std::int64_t(r.info.subtables.size());
        const std::uint16_t type = r.info.lookup_type;
        if (type != 1 && type != 4 && type != 5 && type != 6) continue;  // the parser applies no others
        for (std::size_t p = 0; p < glyphs.size() && budget.work_left > 0;) {
            const std::uint16_t g0 = glyphs[p];
            if (r.filtered && (std::size_t(g0 >> 6) >= r.starts.size() || !(r.starts[g0 >> 6] >> (g0 & 63) & 1))) {
                ++p;  // no subtable starts at this glyph
                continue;
            }
            const std::size_t n = glyphs.size();
            const std::size_t saved = type >= 5 ? std::min(window, n - p) : 0;
            std::copy_n(glyphs.begin() + std::ptrdiff_t(p), saved, before);
            const std::size_t c = parse::gsub_dispatch_lookup(gsub, r.info, glyphs, p, 0, budget);
            if (glyphs.size() < n) {
                const std::size_t d = n - glyphs.size();
                std::size_t at = p;  // where the merged glyphs start
                if (type >= 5) {
                    // At the first glyph that differs (a ligature's glyph is a new one).
                    const std::size_t old_len = std::min(saved, c + d), new_len = old_len > d ? old_len - d : 0;
                    std::size_t k = 0;
                    while (k < new_len && before[k] == glyphs[p + k]) ++k;
                    at = p + k;
                    if (at >= glyphs.size()) at = glyphs.size() - 1;
                }
                const auto first = clusters.begin() + std::ptrdiff_t(at);
                const std::size_t span = std::min(d + 1, clusters.size() - at);
                *first = *std::min_element(first, first + std::ptrdiff_t(span));
                clusters.erase(first + 1, first + std::ptrdiff_t(span));
            }
            p += c ? c : 1;
        }
    }
    clusters.resize(glyphs.size(), 0);
}

// ---- One run -----------------------------------------------------------------------------------

namespace {

void arabic_forms(const parse::Gsub& gsub, std::span<const char32_t> cps, std::vector<std::uint16_t>& glyphs) {
    std::vector<Joining_Form> forms(cps.size());
    joining_forms(cps, forms);
    static constexpr Tag feature[] = {make_tag("isol"), make_tag("init"), make_tag("medi"), make_tag("fina")};
    // Resolved once per run, not per glyph: the answer is the same for every glyph of a form.
    std::vector<parse::Lookup_Info> lookups[4];
    for (int f = 0; f < 4; ++f)
        for (std::uint16_t index : parse::resolve_feature_lookups(
                 gsub.data, gsub.script_list_off, gsub.feature_list_off, make_tag("arab"), feature[f])) {
            auto lookup = parse::gsub_get_lookup(gsub, index);
            if (lookup.ok() && lookup.value.lookup_type == 1) lookups[f].push_back(std::move(lookup.value));
        }
    for (std::size_t i = 0; i < glyphs.size() && i < forms.size(); ++i) {
        bool done = false;
        for (const parse::Lookup_Info& l : lookups[int(forms[i])]) {
            for (std::uint32_t s : l.subtables)
                if ((done = parse::apply_single(gsub.data, s, glyphs, i))) break;
            if (done) break;
        }
    }
}

void indic_features(const parse::Gsub& gsub, Tag script, std::vector<std::uint16_t>& glyphs,
                    std::vector<std::uint32_t>& clusters, Lookup_Memo* memo) {
    static constexpr Tag features[] = {
        make_tag("locl"), make_tag("nukt"), make_tag("akhn"), make_tag("rphf"), make_tag("rkrf"), make_tag("pref"),
        make_tag("blwf"), make_tag("abvf"), make_tag("half"), make_tag("pstf"), make_tag("vatu"), make_tag("cjct"),
        make_tag("init"), make_tag("pres"), make_tag("abvs"), make_tag("blws"), make_tag("psts"), make_tag("haln")};
    const Tag v2 = indic_tags(script)->v2;
    for (Tag f : features) {
        const std::size_t n = glyphs.size();
        gsub_feature_with_clusters(gsub, glyphs, clusters, v2, f, memo);
        if (glyphs.size() == n && script != v2) gsub_feature_with_clusters(gsub, glyphs, clusters, script, f, memo);
    }
}

}  // namespace

void shape_run(const Font_View& font, std::string_view text, Tag script, float size, bool right_to_left,
               std::pmr::vector<Shaped_Glyph>& out, Lookup_Memo* memo) {
    out.clear();
    std::vector<std::uint16_t> glyphs;
    std::vector<std::uint32_t> clusters;
    std::vector<char32_t> cps;
    std::vector<std::uint32_t> offsets;  // of each code point
    const std::size_t room = std::max<std::size_t>(text.size(), 8);
    glyphs.reserve(room), clusters.reserve(room), cps.reserve(room), offsets.reserve(room);
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8_Step step = utf8_decode_strict(text, pos);
        std::uint32_t g = font.cmap ? parse::cmap_lookup(*font.cmap, step.cp) : 0;
        // Right to left, a Bidi_Mirrored character shows its counterpart's glyph (rule L4 of UAX #9)
        // where the font has one.
        if (right_to_left && font.cmap)
            if (const char32_t m = bidi::mirrored(std::int32_t(step.cp)))
                if (const std::uint32_t mg = parse::cmap_lookup(*font.cmap, m)) g = mg;
        glyphs.push_back(g <= 0xFFFF ? std::uint16_t(g) : 0);
        clusters.push_back(std::uint32_t(pos));
        offsets.push_back(std::uint32_t(pos));
        cps.push_back(step.cp);
        pos += step.len;
    }

    if (font.gsub) {
        if (script == make_tag("arab")) {
            arabic_forms(*font.gsub, cps, glyphs);
        } else if (is_indic_tag(script)) {
            indic_reorder(cps, script, glyphs, clusters);
            indic_features(*font.gsub, script, glyphs, clusters, memo);
        }
        for (Tag f : {make_tag("ccmp"), make_tag("locl"), make_tag("rlig"), make_tag("liga"), make_tag("clig"),
                      make_tag("calt")})
            gsub_feature_with_clusters(*font.gsub, glyphs, clusters, script, f, memo);
    }

    std::vector<parse::Glyph_Adjust> adjust(glyphs.size());
    if (font.gpos && font.hmtx)
        for (Tag f : {make_tag("kern"), make_tag("mark"), make_tag("mkmk")})
            parse::gpos_apply_feature(*font.gpos, glyphs, adjust, *font.hmtx, script, f, right_to_left);

    // A default-ignorable character that no ligature absorbed (its glyph still starts at it) shows
    // nothing, whatever glyph the font gives it: the space glyph where there is one, no advance.
    const std::uint32_t space = font.cmap ? parse::cmap_lookup(*font.cmap, U' ') : 0;
    std::vector<bool> hidden(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto at = std::lower_bound(offsets.begin(), offsets.end(), clusters[i]);
        if (at == offsets.end() || *at != clusters[i]) continue;
        if (!itemize::is_default_ignorable(std::int32_t(cps[std::size_t(at - offsets.begin())]))) continue;
        hidden[i] = true;
        if (space != 0 && space <= 0xFFFF) glyphs[i] = std::uint16_t(space);
    }

    const float scale = font.units_per_em ? size / float(font.units_per_em) : 0.0f;
    const bool varied =
        font.hvar && std::any_of(font.axis_values.begin(), font.axis_values.end(), [](float v) { return v != 0.0f; });
    out.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::uint16_t g = glyphs[i];
        float advance = 0;
        if (font.hmtx && g < font.num_glyphs) advance = float(parse::hmtx_metrics(*font.hmtx, g).advance);
        advance += float(adjust[i].x_advance);
        if (varied) advance += float(parse::hvar_advance_delta(*font.hvar, g, font.axis_values));
        Shaped_Glyph s;
        s.glyph_id = g;
        s.cluster = i < clusters.size() ? clusters[i] : 0;
        if (hidden[i]) {
            out.push_back(s);
            continue;
        }
        s.x_advance = scale * advance;
        s.y_advance = scale * float(adjust[i].y_advance);
        s.x_offset = scale * float(adjust[i].x_placement);
        s.y_offset = scale * float(adjust[i].y_placement);
        out.push_back(s);
    }
}

}  // namespace shape
