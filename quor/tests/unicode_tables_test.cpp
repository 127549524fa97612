// The generated tables against the committed text files, read here afresh by the files' own rules,
// for every code point; and the cases the tables are there for.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bidi/tables.h"
#include "itemize/tables.h"
#include "linebreak/tables.h"
#include "shape/tables.h"

namespace {

// Parses the Unicode data files into arrays with one value per code point and compares them with
// the lookup functions built from the same data. Text goes from slurp through each_line and
// range_of into Dense::fill, and expect_table then walks the code space against the lookup. Code
// points that a file leaves out keep the default the test passes in, which the lookup has to
// return as well. Hand-picked values, out-of-range arguments, the files' version headers and the
// range parser have tests of their own.
constexpr std::int32_t k_cp_end = 0x110000;

// The path is relative to QUOR_DIR. A file that doesn't open records a failure but doesn't stop
// the test; the caller then gets an empty string and goes on with no data lines.
std::string slurp(const std::string& rel) {
    std::ifstream in(std::string(QUOR_DIR) + "/" + rel, std::ios::binary);
    EXPECT_TRUE(in) << rel;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string strip(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    // On an all-blank string a is npos, and substr would throw std::out_of_range.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// One value per code point, filled line by line; a code point listed twice is a failure, since the
// tables' binary search assumes no overlap.
struct Dense {
    std::vector<std::uint32_t> value;
    // Kept apart from value because a file may list a code point with the default itself, so value
    // alone can't tell whether it was seen.
    std::vector<bool> set;
    explicit Dense(std::uint32_t dflt) : value(k_cp_end, dflt), set(k_cp_end, false) {}
    // hi is inclusive, and anything from k_cp_end up is cut off. A duplicate is reported and then
    // overwritten, so the later line wins in the comparison that follows.
    void fill(long lo, long hi, std::uint32_t v, const std::string& file) {
        for (long cp = lo; cp <= hi && cp < k_cp_end; ++cp) {
            EXPECT_FALSE(set[cp]) << file << ": U+" << std::hex << cp << " listed twice";
            value[cp] = v;
            set[cp] = true;
        }
    }
};

// Calls `use(fields)` for each data line: comments cut, fields split at ';' and trimmed.
template <class F>
void each_line(const std::string& rel, F use) {
    std::istringstream in(slurp(rel));
    std::string line;
    while (std::getline(in, line)) {
        line = strip(line);
        // The files' "# @missing" lines begin with '#' too, so the defaults they declare are not
        // applied; the caller's default stands in for them.
        if (line.empty() || line[0] == '#') continue;
        // With no '#' in the line find gives npos and substr keeps it whole. "0041..005A ; L #
        // letters" becomes the fields "0041..005A" and "L".
        line = strip(line.substr(0, line.find('#')));
        std::vector<std::string> fields;
        std::istringstream fs(line);
        for (std::string f; std::getline(fs, f, ';');) fields.push_back(strip(f));
        // Callers read fields[1] without checking, so a line with a single field must not reach
        // them.
        if (fields.size() >= 2) use(fields);
    }
}

// For "0041..005A" dots is 4, so lo is 0x41 and hi is read from offset 6 as 0x5A. Without dots,
// substr(0, npos) is the whole field and hi equals lo. std::stol throws when a field doesn't start
// with a number, which ends the test.
void range_of(const std::string& field, long& lo, long& hi) {
    std::size_t dots = field.find("..");
    lo = std::stol(field.substr(0, dots), nullptr, 16);
    hi = dots == std::string::npos ? lo : std::stol(field.substr(dots + 2), nullptr, 16);
}

// Reads a file whose second field is the value's name. A name absent from the map is passed over,
// so its code points keep dflt; if the lookup has a real value for them, expect_table reports it.
template <class E>
Dense read_named(const std::string& rel, const std::map<std::string, E>& names, E dflt) {
    Dense d(static_cast<std::uint32_t>(dflt));
    each_line(rel, [&](const std::vector<std::string>& f) {
        auto it = names.find(f[1]);
        if (it == names.end()) return;
        long lo, hi;
        range_of(f[0], lo, hi);
        d.fill(lo, hi, static_cast<std::uint32_t>(it->second), rel);
    });
    return d;
}

// Enums, tags and booleans are all compared as 32-bit numbers, so one loop serves each kind of
// lookup. dflt must be the value d was built with, since it is also what the lookup has to answer
// outside the code space.
template <class E, class Lookup>
void expect_table(const Dense& d, Lookup lookup, E dflt, const char* what) {
    int wrong = 0;
    // Starts one below the first code point and ends one past the last, so both bounds checks in
    // the lookup are exercised; d.value is not indexed for those two.
    for (std::int32_t cp = -1; cp <= k_cp_end; ++cp) {
        std::uint32_t want = cp < 0 || cp >= k_cp_end ? static_cast<std::uint32_t>(dflt) : d.value[cp];
        std::uint32_t got = static_cast<std::uint32_t>(lookup(cp));
        // wrong goes up on each mismatch, but only the first five are printed: a table shifted by
        // one entry could otherwise produce over a million messages.
        if (got != want && ++wrong <= 5)
            ADD_FAILURE() << what << " U+" << std::hex << cp << ": " << got << " != " << want;
    }
    EXPECT_EQ(wrong, 0) << what;
}

// NAME(B, AL) expands to { "AL", B::AL }. The map key is the enumerator's own spelling, so an
// enumerator has to be spelled exactly as the data file writes the value.
#define NAME(E, x) \
    { #x, E::x }

TEST(Unicode_Tables, BidiClassMatchesTheFile) {
    using B = bidi::Bidi_Class;
    std::map<std::string, B> names = {
        NAME(B, L),   NAME(B, R),   NAME(B, AL),  NAME(B, EN),  NAME(B, ES),  NAME(B, ET),  NAME(B, AN),  NAME(B, CS),
        NAME(B, NSM), NAME(B, BN),  NAME(B, B),   NAME(B, S),   NAME(B, WS),  NAME(B, ON),  NAME(B, LRE), NAME(B, LRO),
        NAME(B, RLE), NAME(B, RLO), NAME(B, PDF), NAME(B, LRI), NAME(B, RLI), NAME(B, FSI), NAME(B, PDI)};
    // Unlisted code points are expected to be ON, the same answer the lookup gives for an argument
    // out of range.
    Dense d = read_named("bidi/data/DerivedBidiClass-17.0.0.txt", names, B::ON);
    expect_table(d, bidi::lookup_class, B::ON, "bidi");
}

TEST(Unicode_Tables, MirroringMatchesTheFile) {
    // 0 stands for "no mirror image", so code points not listed must come back as 0.
    Dense d(0);
    each_line("bidi/data/BidiMirroring-17.0.0.txt", [&](const std::vector<std::string>& f) {
        long lo, hi, to, unused;
        range_of(f[0], lo, hi);
        // The target is a single code point, so range_of sets both outputs to it and the second is
        // dropped.
        range_of(f[1], to, unused);
        d.fill(lo, hi, std::uint32_t(to), "BidiMirroring");
    });
    expect_table(d, bidi::mirrored, char32_t(0), "mirroring");
    EXPECT_EQ(bidi::mirrored('('), U')');
    EXPECT_EQ(bidi::mirrored(0x226E), 0x226Fu);  // NOT LESS-THAN
    EXPECT_EQ(bidi::mirrored('a'), 0u);
}

TEST(Unicode_Tables, ScriptMatchesTheFile) {
    // From the file's long script names to four-letter tags. Scripts left out here are expected as
    // Zzzz, so a script added to the table needs an entry here too, or the test fails.
    std::map<std::string, std::string> tags = {
        {"Latin", "Latn"},   {"Greek", "Grek"},     {"Cyrillic", "Cyrl"},   {"Common", "Comn"},
        {"Unknown", "Zzzz"}, {"Inherited", "Zinh"}, {"Devanagari", "Deva"}, {"Bengali", "Beng"},
        {"Tamil", "Taml"},   {"Telugu", "Telu"},    {"Kannada", "Knda"},    {"Arabic", "Arab"},
        {"Hebrew", "Hebr"},  {"Malayalam", "Mlym"}, {"Gurmukhi", "Guru"},   {"Gujarati", "Gujr"},
        {"Oriya", "Orya"},   {"Thai", "Thai"},      {"Lao", "Laoo"},        {"Myanmar", "Mymr"},
        {"Khmer", "Khmr"},   {"Han", "Hani"},       {"Hiragana", "Hira"},   {"Katakana", "Kana"},
        {"Hangul", "Hang"}};
    // Packs the letters with the first in the top byte: "Latn" gives 0x4C61746E. Done by hand
    // rather than with itemize::script_tag, so the expectation doesn't lean on the code under
    // test. Needs at least four characters.
    auto tag_of = [](const std::string& t) {
        return std::uint32_t(t[0]) << 24 | std::uint32_t(t[1]) << 16 | std::uint32_t(t[2]) << 8 | std::uint32_t(t[3]);
    };
    Dense d(tag_of("Zzzz"));
    each_line("itemize/data/Scripts-17.0.0.txt", [&](const std::vector<std::string>& f) {
        auto it = tags.find(f[1]);
        long lo, hi;
        range_of(f[0], lo, hi);
        // Scripts without a tag are filled as well, not skipped, so the check for overlapping
        // ranges covers the whole file.
        d.fill(lo, hi, tag_of(it == tags.end() ? "Zzzz" : it->second), "Scripts");
    });
    expect_table(d, itemize::lookup_script, tag_of("Zzzz"), "script");
}

TEST(Unicode_Tables, GraphemeBreakMatchesTheFiles) {
    using G = itemize::Grapheme_Break;
    std::map<std::string, G> names = {NAME(G, Other),
                                      NAME(G, CR),
                                      NAME(G, LF),
                                      NAME(G, Control),
                                      NAME(G, Extend),
                                      NAME(G, ZWJ),
                                      NAME(G, Regional_Indicator),
                                      NAME(G, Prepend),
                                      NAME(G, SpacingMark),
                                      NAME(G, L),
                                      NAME(G, V),
                                      NAME(G, T),
                                      NAME(G, LV),
                                      NAME(G, LVT)};
    Dense d = read_named("itemize/data/GraphemeBreakProperty-17.0.0.txt", names, G::Other);
    // Extended_Pictographic comes from a second file but shares the one table with the grapheme
    // break classes. Filling the same Dense proves the two sets are disjoint: a code point in both
    // would be reported as listed twice.
    each_line("itemize/data/emoji-data-17.0.txt", [&](const std::vector<std::string>& f) {
        // The emoji properties overlap one another in this file, so the others have to be dropped
        // before fill.
        if (f[1] != "Extended_Pictographic") return;
        long lo, hi;
        range_of(f[0], lo, hi);
        d.fill(lo, hi, static_cast<std::uint32_t>(G::Extended_Pictographic), "emoji-data");
    });
    expect_table(d, itemize::lookup_gcb, G::Other, "grapheme break");
}

TEST(Unicode_Tables, ConjunctBreakMatchesTheFile) {
    using I = itemize::Incb;
    std::map<std::string, I> names = {NAME(I, Linker), NAME(I, Consonant), NAME(I, Extend)};
    Dense d(static_cast<std::uint32_t>(I::None));
    each_line("itemize/data/DerivedCoreProperties-17.0.0.txt", [&](const std::vector<std::string>& f) {
        // Conjunct break lines have three fields, as in "094D ; InCB; Linker", while the file's
        // plain properties have two. The size test comes first because it guards f[2], and the
        // count test keeps names[f[2]] below from inserting a new entry.
        if (f.size() != 3 || f[1] != "InCB" || !names.count(f[2])) return;
        long lo, hi;
        range_of(f[0], lo, hi);
        d.fill(lo, hi, static_cast<std::uint32_t>(names[f[2]]), "DerivedCoreProperties");
    });
    expect_table(d, itemize::lookup_incb, I::None, "conjunct break");
}

TEST(Unicode_Tables, LineBreakMatchesTheFile) {
    using C = linebreak::Line_Break_Class;
    std::map<std::string, C> names = {
        NAME(C, BK), NAME(C, CR), NAME(C, LF), NAME(C, NL), NAME(C, SP), NAME(C, ZW), NAME(C, ZWJ),
        NAME(C, GL), NAME(C, WJ), NAME(C, CM), NAME(C, AI), NAME(C, AK), NAME(C, AL), NAME(C, AP),
        NAME(C, AS), NAME(C, B2), NAME(C, BA), NAME(C, BB), NAME(C, CB), NAME(C, CJ), NAME(C, CL),
        NAME(C, CP), NAME(C, EB), NAME(C, EM), NAME(C, EX), NAME(C, H2), NAME(C, H3), NAME(C, HH),
        NAME(C, HL), NAME(C, HY), NAME(C, ID), NAME(C, IN), NAME(C, IS), NAME(C, JL), NAME(C, JT),
        NAME(C, JV), NAME(C, NS), NAME(C, NU), NAME(C, OP), NAME(C, PO), NAME(C, PR), NAME(C, QU),
        NAME(C, RI), NAME(C, SA), NAME(C, SG), NAME(C, SY), NAME(C, VF), NAME(C, VI), NAME(C, XX)};
    // XX is both the class expected for unlisted code points and a name the file may give
    // explicitly.
    Dense d = read_named("linebreak/data/LineBreak-17.0.0.txt", names, C::XX);
    expect_table(d, linebreak::lookup_lb, C::XX, "line break");
}

// The pictographs that LB30b keeps with a following emoji modifier although unassigned.
TEST(Unicode_Tables, ReservedPictographicMatchesTheEmojiData) {
    Dense d(0);
    // Works on the raw text because the "<reserved-" mark stands in the trailing comment, which
    // each_line cuts off before its callback sees the line.
    std::istringstream in(slurp("itemize/data/emoji-data-17.0.txt"));
    std::string line;
    long count = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.find("; Extended_Pictographic") == std::string::npos) continue;
        if (line.find("<reserved-") == std::string::npos) continue;
        long lo, hi;
        // Only the part before the first ';' is the range; the rest of the line has served its
        // purpose in the two filters above.
        range_of(strip(line.substr(0, line.find(';'))), lo, hi);
        d.fill(lo, hi, 1, "emoji-data");
        count += hi - lo + 1;
    }
    // Pins how many code points the text filters picked, apart from the table comparison, so a
    // change in the file's wording that makes them match too little shows up as a wrong total.
    EXPECT_EQ(count, 1453);
    expect_table(d, linebreak::is_reserved_pictographic, false, "reserved pictographic");
}

TEST(Unicode_Tables, IgnorableAndEmojiPresentationMatchTheFiles) {
    // A plain function pointer is enough, since both lookups take a code point and return bool;
    // one loop can then run either property.
    struct Case {
        const char* file;
        const char* property;
        bool (*lookup)(std::int32_t);
        long count;
    } cases[] = {
        {"itemize/data/DerivedCoreProperties-17.0.0.txt", "Default_Ignorable_Code_Point", itemize::is_default_ignorable,
         4174},
        {"itemize/data/emoji-data-17.0.txt", "Emoji_Presentation", itemize::is_emoji_presentation, 1219},
    };
    for (const Case& c : cases) {
        Dense d(0);
        long count = 0;
        each_line(c.file, [&](const std::vector<std::string>& f) {
            // Both files hold several properties, and a code point may have more than one. Without
            // this filter fill would report duplicates and the total would be too high.
            if (f[1] != c.property) return;
            long lo, hi;
            range_of(f[0], lo, hi);
            d.fill(lo, hi, 1, c.file);
            // The range is inclusive, hence the 1: 0041..005A adds 26.
            count += hi - lo + 1;
        });
        EXPECT_EQ(count, c.count) << c.property;  // the files' own totals
        expect_table(d, c.lookup, false, c.property);
    }
}

TEST(Unicode_Tables, JoiningTypeMatchesTheFile) {
    using J = shape::Joining_Type;
    std::map<std::string, J> names = {NAME(J, U), NAME(J, R), NAME(J, L), NAME(J, D), NAME(J, T), NAME(J, C)};
    // Code points not listed are expected as None, which is a separate value from U.
    Dense d = read_named("shape/data/DerivedJoiningType-17.0.0.txt", names, J::None);
    expect_table(d, shape::lookup_joining, J::None, "joining");
}

TEST(Unicode_Tables, IndicCategoriesMatchTheFiles) {
    using S = shape::Indic_Syllabic_Category;
    std::map<std::string, S> isc = {NAME(S, Bindu),
                                    NAME(S, Visarga),
                                    NAME(S, Avagraha),
                                    NAME(S, Nukta),
                                    NAME(S, Virama),
                                    NAME(S, Pure_Killer),
                                    NAME(S, Invisible_Stacker),
                                    NAME(S, Vowel_Independent),
                                    NAME(S, Vowel_Dependent),
                                    NAME(S, Vowel),
                                    NAME(S, Consonant_Placeholder),
                                    NAME(S, Consonant),
                                    NAME(S, Consonant_Dead),
                                    NAME(S, Consonant_With_Stacker),
                                    NAME(S, Consonant_Prefixed),
                                    NAME(S, Consonant_Preceding_Repha),
                                    NAME(S, Consonant_Initial_Postfixed),
                                    NAME(S, Consonant_Succeeding_Repha),
                                    NAME(S, Consonant_Subjoined),
                                    NAME(S, Consonant_Medial),
                                    NAME(S, Consonant_Final),
                                    NAME(S, Consonant_Head_Letter),
                                    NAME(S, Modifying_Letter),
                                    NAME(S, Tone_Letter),
                                    NAME(S, Tone_Mark),
                                    NAME(S, Gemination_Mark),
                                    NAME(S, Cantillation_Mark),
                                    NAME(S, Register_Shifter),
                                    NAME(S, Syllable_Modifier),
                                    NAME(S, Consonant_Killer),
                                    NAME(S, Non_Joiner),
                                    NAME(S, Joiner),
                                    NAME(S, Number_Joiner),
                                    NAME(S, Number),
                                    NAME(S, Brahmi_Joining_Number),
                                    NAME(S, Symbol),
                                    NAME(S, Consonant_Catalan_Conjoiner),
                                    NAME(S, Consonant_Final_Letter)};
    // Categories with no entry in the map, such as Reordering_Killer, are expected as Other;
    // KnownValues checks U+1BF2 for that.
    Dense ds = read_named("shape/data/IndicSyllabicCategory-17.0.0.txt", isc, S::Other);
    expect_table(ds, shape::lookup_isc, S::Other, "syllabic");

    using P = shape::Indic_Positional_Category;
    std::map<std::string, P> ipc = {NAME(P, Right),
                                    NAME(P, Left),
                                    NAME(P, Visual_Order_Left),
                                    NAME(P, Left_And_Right),
                                    NAME(P, Top),
                                    NAME(P, Bottom),
                                    NAME(P, Top_And_Bottom),
                                    NAME(P, Top_And_Right),
                                    NAME(P, Top_And_Left),
                                    NAME(P, Top_And_Left_And_Right),
                                    NAME(P, Bottom_And_Right),
                                    NAME(P, Bottom_And_Left),
                                    NAME(P, Top_And_Bottom_And_Right),
                                    NAME(P, Top_And_Bottom_And_Left),
                                    NAME(P, Overstruck)};
    // NA means that the file gives no position; unlisted code points must answer it.
    Dense dp = read_named("shape/data/IndicPositionalCategory-17.0.0.txt", ipc, P::NA);
    expect_table(dp, shape::lookup_ipc, P::NA, "positional");
}

// The build must read 17.0.0, never the 15.0.0 that Debian 12 installs.
TEST(Unicode_Tables, FilesAreUnicode17) {
    const char* files[] = {"bidi/data/DerivedBidiClass-17.0.0.txt",
                           "bidi/data/BidiMirroring-17.0.0.txt",
                           "itemize/data/Scripts-17.0.0.txt",
                           "itemize/data/GraphemeBreakProperty-17.0.0.txt",
                           "itemize/data/DerivedCoreProperties-17.0.0.txt",
                           "linebreak/data/LineBreak-17.0.0.txt",
                           "shape/data/DerivedJoiningType-17.0.0.txt",
                           "shape/data/IndicSyllabicCategory-17.0.0.txt",
                           "shape/data/IndicPositionalCategory-17.0.0.txt"};
    for (const char* f : files) {
        std::string name = std::string(f).substr(std::string(f).rfind('/') + 1);
        // The first line of these files is "# " and the file's own name, hence the 2 added to the
        // length. A file that was renamed but holds another version's data fails here.
        EXPECT_EQ(slurp(f).substr(0, name.size() + 2), "# " + name);
    }
    // The emoji file is checked by its version line instead, which is not the first, so the
    // opening 400 bytes are searched. The newline in the pattern keeps a longer number that begins
    // with 17.0 from matching.
    EXPECT_NE(slurp("itemize/data/emoji-data-17.0.txt").substr(0, 400).find("# Version: 17.0\n"), std::string::npos);
}

// Literal expectations that don't pass through the file parser, so a mistake shared by the parser
// here and the table generator can still be caught.
TEST(Unicode_Tables, KnownValues) {
    using B = bidi::Bidi_Class;
    using G = itemize::Grapheme_Break;
    using J = shape::Joining_Type;
    using C = linebreak::Line_Break_Class;
    EXPECT_EQ(bidi::lookup_class(0x41), B::L);
    EXPECT_EQ(itemize::lookup_script(0x41), itemize::script_tag("Latn"));
    EXPECT_EQ(linebreak::lookup_lb(0x41), C::AL);
    EXPECT_EQ(itemize::lookup_gcb(0x41), G::Other);
    EXPECT_EQ(itemize::lookup_gcb(0xA9), G::Extended_Pictographic);
    EXPECT_EQ(itemize::lookup_incb(0x094D), itemize::Incb::Linker);
    EXPECT_EQ(itemize::lookup_incb(0x0915), itemize::Incb::Consonant);
    EXPECT_EQ(itemize::lookup_script(0x20), itemize::script_tag("Comn"));
    EXPECT_EQ(itemize::lookup_script(0x16A0), itemize::script_tag("Zzzz"));  // Runic
    EXPECT_EQ(itemize::lookup_script(0x0E81), itemize::script_tag("Laoo"));
    EXPECT_EQ(shape::lookup_isc(0x1BF2), shape::Indic_Syllabic_Category::Other);  // Reordering_Killer
    EXPECT_EQ(shape::lookup_isc(0x1BF3), shape::Indic_Syllabic_Category::Other);
    EXPECT_EQ(shape::lookup_isc(0x094D), shape::Indic_Syllabic_Category::Virama);
    EXPECT_EQ(shape::lookup_ipc(0x093F), shape::Indic_Positional_Category::Left);
    // Harakat and other marks are transparent, so letters join across them.
    EXPECT_EQ(shape::lookup_joining(0x064E), J::T);
    EXPECT_EQ(shape::lookup_joining(0x0301), J::T);
    EXPECT_EQ(shape::lookup_joining(0x0628), J::D);
    EXPECT_EQ(shape::lookup_joining(0x0020), J::None);
    // The lookups take a signed argument, so negatives must be handled too. expect_table tries
    // only the nearest neighbours of the range; these add the extremes of int32. The minimum is
    // written as a subtraction because 0x80000000 would be an unsigned literal, which the braces
    // can't narrow or mix with int.
    for (std::int32_t cp : {-1, -0x7FFFFFFF - 1, 0x110000, 0x7FFFFFFF}) {
        EXPECT_EQ(bidi::lookup_class(cp), B::ON);
        EXPECT_EQ(itemize::lookup_script(cp), itemize::script_tag("Zzzz"));
        EXPECT_EQ(linebreak::lookup_lb(cp), C::XX);
        EXPECT_EQ(shape::lookup_joining(cp), J::None);
        EXPECT_EQ(itemize::lookup_gcb(cp), G::Other);
        EXPECT_EQ(itemize::lookup_incb(cp), itemize::Incb::None);
        EXPECT_EQ(shape::lookup_isc(cp), shape::Indic_Syllabic_Category::Other);
        EXPECT_EQ(shape::lookup_ipc(cp), shape::Indic_Positional_Category::NA);
    }
}

// parse_cp_range has to return a range for malformed fields too, where range_of above would throw
// on the empty one. An underscore between digits is skipped, so "1F_600" is 0x1F600. A missing end
// reads as 0, leaving hi below lo. Too large a number saturates at 0x7FFFFFFF; keeping just its
// low 32 bits would give -1.
TEST(Unicode_Tables, CodePointField) {
    struct Case {
        const char* field;
        std::int32_t lo, hi;
    } cases[] = {
        {"0041", 0x41, 0x41},
        {"0041..005A", 0x41, 0x5A},
        {"1F_600", 0x1F600, 0x1F600},
        {"10FFFF", 0x10FFFF, 0x10FFFF},
        {"00zz", 0, 0},
        {"", 0, 0},
        {"0915..", 0x915, 0},
        {"FFFFFFFFFF", 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        shape::Cp_Range r = shape::parse_cp_range(c.field);
        EXPECT_EQ(r.lo, c.lo) << c.field;
        EXPECT_EQ(r.hi, c.hi) << c.field;
    }
}

}  // namespace
