// Build-time generator: reads the committed Unicode data files and writes each package's property
// tables as sorted constant range arrays, so that nothing is parsed at run time.
//
//   ucdgen bidi      OUT.cpp DerivedBidiClass BidiMirroring
//   ucdgen itemize   OUT.cpp Scripts GraphemeBreakProperty emoji-data DerivedCoreProperties
//   ucdgen linebreak OUT.cpp LineBreak emoji-data
//   ucdgen shape     OUT.cpp DerivedJoiningType IndicSyllabicCategory IndicPositionalCategory
//
// Sections: reading the files · the value names · building the tables · writing the source.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shape/cp_range.h"
#include "unicode_range.h"

namespace {

// ---- Reading the files -------------------------------------------------------------------------
// Every file is "code points ; value # comment" lines; the rules for what is skipped are the same.

std::string read_file(const std::string& path) {
    // Binary mode passes the bytes through unchanged, so a file with CRLF endings keeps its '\r',
    // which trim later strips from the end of each line.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // main opens its output only after every input has been read and every table built, so
        // exiting here leaves an existing OUT.cpp as it was.
        std::fprintf(stderr, "ucdgen: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The result is a view into the caller's storage and copies nothing; text that is all white space
// comes back empty.
std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Empty fields are kept and at least one field is returned: "a;" gives "a" and "", and an empty
// string gives one empty field. Callers can therefore test the field count first and then each
// field for emptiness.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t i = s.find(sep);
        out.push_back(trim(s.substr(0, i)));
        if (i == std::string_view::npos) return out;
        s.remove_prefix(i + 1);
    }
}

// Calls `use` with each data line cut at its comment, and with the comment.
void for_each_line(const std::string& text, const std::function<void(std::string_view, std::string_view)>& use) {
    // Callers pass the temporary returned by read_file, which lives only until this call ends. The
    // views handed to `use` point into it, so a callback must turn them into numbers and not store
    // them.
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = trim(rest.substr(0, nl));
        // A last line without a newline has to consume everything that is left. Adding 1 to npos
        // would wrap to 0, remove nothing and loop for ever.
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (line.empty() || line.front() == '#') continue;
        std::size_t hash = line.find('#');
        // The comment is what follows the first '#', untrimmed, and is empty when there is none.
        // It is passed on because add_extended_pictographic chooses lines by it.
        std::string_view comment = hash == std::string_view::npos ? std::string_view{} : line.substr(hash + 1);
        use(trim(line.substr(0, hash)), comment);
    }
}

// ---- The value names ---------------------------------------------------------------------------
// In the order of the packages' enumerations: a name's position is its value.

using Names = std::vector<std::string_view>;

// Counting starts at 0, so "L" is 0, "AL" is 2 and "PDI" is 22. Inserting or moving a name
// renumbers all those after it, and the numbers go into the generated tables.
const Names k_bidi = {"L",  "R",  "AL",  "EN",  "ES",  "ET",  "AN",  "CS",  "NSM", "BN",  "B",  "S",
                      "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
const Names k_lb = {"BK", "CR", "LF", "NL", "SP", "ZW", "ZWJ", "GL", "WJ", "CM", "AI", "AK", "AL",
                    "AP", "AS", "B2", "BA", "BB", "CB", "CJ",  "CL", "CP", "EB", "EM", "EX", "H2",
                    "H3", "HH", "HL", "HY", "ID", "IN", "IS",  "JL", "JT", "JV", "NS", "NU", "OP",
                    "PO", "PR", "QU", "RI", "SA", "SG", "SY",  "VF", "VI", "XX"};
// The fourteen names take the values 0 to 13; the constant below claims the next one.
const Names k_gcb = {"Other",   "CR",          "LF", "Control", "Extend", "ZWJ", "Regional_Indicator",
                     "Prepend", "SpacingMark", "L",  "V",       "T",      "LV",  "LVT"};
// This shares one table with the k_gcb values, so it must stay outside their range. A name
// appended to k_gcb would also get 14 and the two could no longer be told apart.
constexpr std::uint32_t k_extended_pictographic = 14;
// "None" holds value 0, which read_incb never stores.
const Names k_incb = {"None", "Linker", "Consonant", "Extend"};
// "None" only reserves value 0: read_joining accepts single letters, so the stored values run from
// 1 for "U" to 6 for "C".
const Names k_joining = {"None", "U", "R", "L", "D", "T", "C"};
const Names k_isc = {"Other",
                     "Bindu",
                     "Visarga",
                     "Avagraha",
                     "Nukta",
                     "Virama",
                     "Pure_Killer",
                     "Invisible_Stacker",
                     "Vowel_Independent",
                     "Vowel_Dependent",
                     "Vowel",
                     "Consonant_Placeholder",
                     "Consonant",
                     "Consonant_Dead",
                     "Consonant_With_Stacker",
                     "Consonant_Prefixed",
                     "Consonant_Preceding_Repha",
                     "Consonant_Initial_Postfixed",
                     "Consonant_Succeeding_Repha",
                     "Consonant_Subjoined",
                     "Consonant_Medial",
                     "Consonant_Final",
                     "Consonant_Head_Letter",
                     "Modifying_Letter",
                     "Tone_Letter",
                     "Tone_Mark",
                     "Gemination_Mark",
                     "Cantillation_Mark",
                     "Register_Shifter",
                     "Syllable_Modifier",
                     "Consonant_Killer",
                     "Non_Joiner",
                     "Joiner",
                     "Number_Joiner",
                     "Number",
                     "Brahmi_Joining_Number",
                     "Symbol",
                     "Consonant_Catalan_Conjoiner",
                     "Consonant_Final_Letter"};
const Names k_ipc = {"NA",
                     "Right",
                     "Left",
                     "Visual_Order_Left",
                     "Left_And_Right",
                     "Top",
                     "Bottom",
                     "Top_And_Bottom",
                     "Top_And_Right",
                     "Top_And_Left",
                     "Top_And_Left_And_Right",
                     "Bottom_And_Right",
                     "Bottom_And_Left",
                     "Top_And_Bottom_And_Right",
                     "Top_And_Bottom_And_Left",
                     "Overstruck"};

// The match is exact, including case and underscores. A missing name gives nullopt, which makes
// read_simple leave that line out of the table.
std::optional<std::uint32_t> find_name(const Names& names, std::string_view name) {
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<std::uint32_t>(it - names.begin());
}

// The array bound of 5 admits exactly four letters and the terminating NUL, so a tag of another
// length does not compile. The first letter lands in the top byte: "Latn" becomes 0x4C61746E.
// Going through uint8_t keeps a negative char from sign-extending over the other bytes.
constexpr std::uint32_t tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Only these scripts get a tag of their own; every other script reads as Unknown.
std::uint32_t script_tag(std::string_view name) {
    static const std::pair<std::string_view, std::uint32_t> tags[] = {
        {"Latin", tag("Latn")},   {"Greek", tag("Grek")},     {"Cyrillic", tag("Cyrl")},   {"Common", tag("Comn")},
        {"Unknown", tag("Zzzz")}, {"Inherited", tag("Zinh")}, {"Devanagari", tag("Deva")}, {"Bengali", tag("Beng")},
        {"Tamil", tag("Taml")},   {"Telugu", tag("Telu")},    {"Kannada", tag("Knda")},    {"Arabic", tag("Arab")},
        {"Hebrew", tag("Hebr")},  {"Malayalam", tag("Mlym")}, {"Gurmukhi", tag("Guru")},   {"Gujarati", tag("Gujr")},
        {"Oriya", tag("Orya")},   {"Thai", tag("Thai")},      {"Lao", tag("Laoo")},        {"Myanmar", tag("Mymr")},
        {"Khmer", tag("Khmr")},   {"Han", tag("Hani")},       {"Hiragana", tag("Hira")},   {"Katakana", tag("Kana")},
        {"Hangul", tag("Hang")},
    };
    for (const auto& [n, t] : tags)
        if (n == name) return t;
    // Scripts outside the list share this one value, so finish joins their ranges when they touch,
    // even if the file lists them under different names.
    return tag("Zzzz");
}

// ---- Building the tables -----------------------------------------------------------------------

using Table = std::vector<Unicode_Range>;

// "cp ; value" files: the value is mapped by `value_of`, which skips the line by giving nothing.
void read_simple(const std::string& path, Table& t,
                 const std::function<std::optional<std::uint32_t>(std::string_view)>& value_of,
                 bool strict_zero = false) {
    for_each_line(read_file(path), [&](std::string_view line, std::string_view) {
        // Only the first semicolon splits the line, so any further field stays in the value: "X ;
        // A; B" hands "A; B" to value_of, which matches no single name.
        std::size_t semi = line.find(';');
        if (semi == std::string_view::npos) return;
        std::string_view field = trim(line.substr(0, semi));
        auto v = value_of(trim(line.substr(semi + 1)));
        if (!v) return;
        shape::Cp_Range r = shape::parse_cp_range(field);
        // A field that did not parse would claim U+0000.
        if (strict_zero && r.lo == 0 && r.hi == 0 && field != "0000") return;
        t.push_back({r.lo, r.hi, *v});
    });
}

auto by_name(const Names& names) {
    // The names are captured by reference and must outlive the returned function; the k_ lists do,
    // since they exist for the whole run.
    return [&names](std::string_view v) { return find_name(names, v); };
}

void add_extended_pictographic(const std::string& path, Table& t, bool reserved_only) {
    for_each_line(read_file(path), [&](std::string_view line, std::string_view comment) {
        std::size_t semi = line.find(';');
        if (semi == std::string_view::npos || trim(line.substr(semi + 1)) != "Extended_Pictographic") return;
        // The data marks unassigned code points only in the line's comment, so this is the one
        // reader that looks there. With reserved_only false, every Extended_Pictographic line is
        // taken.
        if (reserved_only && comment.find("<reserved-") == std::string_view::npos) return;
        shape::Cp_Range r = shape::parse_cp_range(trim(line.substr(0, semi)));
        // When the table is the reserved one for line breaking, the value is merely a marker. It
        // is not a position in k_lb, where 14 is "AS".
        t.push_back({r.lo, r.hi, k_extended_pictographic});
    });
}

// A binary property ("X..Y ; Name"): value 1 for every listed range.
void add_binary(const std::string& path, const char* name, Table& t) {
    for_each_line(read_file(path), [&](std::string_view line, std::string_view) {
        std::size_t semi = line.find(';');
        // The whole remainder must equal the name, so lines for other properties in the same file
        // are passed over, including three-field ones such as "094D ; InCB; Linker".
        if (semi == std::string_view::npos || trim(line.substr(semi + 1)) != name) return;
        shape::Cp_Range r = shape::parse_cp_range(trim(line.substr(0, semi)));
        t.push_back({r.lo, r.hi, 1});
    });
}

// BidiMirroring ("cp ; mirrored cp"): the value is the mirrored code point.
void read_mirroring(const std::string& path, Table& t) {
    for_each_line(read_file(path), [&](std::string_view line, std::string_view) {
        std::vector<std::string_view> f = split(line, ';');
        if (f.size() != 2 || f[0].empty() || f[1].empty()) return;
        const shape::Cp_Range from = shape::parse_cp_range(f[0]), to = shape::parse_cp_range(f[1]);
        // Each entry covers a single code point: "0028; 0029" is stored as {0x28, 0x28, 0x29}.
        // Neighbours such as 0028 and 0029 have different mirrors, so finish keeps them as
        // separate entries.
        t.push_back({from.lo, from.lo, std::uint32_t(to.lo)});
    });
}

void read_joining(const std::string& path, Table& t) {
    for_each_line(read_file(path), [&](std::string_view line, std::string_view) {
        std::vector<std::string_view> f = split(line, ';');
        if (f.size() < 2) return;
        // ArabicShaping puts the type in field 2; DerivedJoiningType, the file read, in field 1.
        std::string_view type = f[1];
        // The length test comes first, so type[0] is never read from an empty field.
        if (type.size() != 1 || std::string_view("URLDTC").find(type[0]) == std::string_view::npos) return;
        shape::Cp_Range r = shape::parse_cp_range(f[0]);
        // The dereference relies on each letter of the filter above also being in k_joining. A
        // letter added only to the filter would dereference an empty optional.
        t.push_back({r.lo, r.hi, *find_name(k_joining, type)});
    });
}

void read_incb(const std::string& path, Table& t) {
    for_each_line(read_file(path), [&](std::string_view line, std::string_view) {
        std::vector<std::string_view> f = split(line, ';');
        // These lines carry three fields, the property, then its value: "094D ; InCB; Linker"
        // gives value 1. The two-field lines of the same file fall out here.
        if (f.size() != 3 || f[1] != "InCB") return;
        auto v = find_name(k_incb, f[2]);
        if (!v || *v == 0) return;
        shape::Cp_Range r = shape::parse_cp_range(f[0]);
        t.push_back({r.lo, r.hi, *v});
    });
}

// Sorted by lo (a stable sort keeps the file order of equal starts), then adjacent ranges of one
// value merged. Overlaps would make the answer depend on the search's path: refuse them.
Table finish(Table t, const char* what) {
    std::stable_sort(t.begin(), t.end(), [](const Unicode_Range& a, const Unicode_Range& b) { return a.lo < b.lo; });
    Table out;
    for (const Unicode_Range& r : t) {
        // Comparing with the last output range is enough: the input is sorted and earlier overlaps
        // have already stopped the run, so that range has the highest end so far. 10..20 followed
        // by 15..30 is refused because 15 <= 20. A repeated range is refused too, even with the
        // same value.
        if (!out.empty() && r.lo <= out.back().hi) {
            // The second range printed may be the result of merging, and so wider than any one
            // line of the data file.
            std::fprintf(stderr, "ucdgen: %s: %04X..%04X overlaps %04X..%04X\n", what, unsigned(r.lo), unsigned(r.hi),
                         unsigned(out.back().lo), unsigned(out.back().hi));
            std::exit(1);
        }
        // With equal values, 41..5A and 5B..60 become 41..60, because 5B is 5A + 1. A gap or a
        // change of value starts a new entry.
        if (!out.empty() && r.lo == out.back().hi + 1 && r.value == out.back().value)
            out.back().hi = r.hi;
        else
            out.push_back(r);
    }
    return out;
}

// ---- Writing the source ------------------------------------------------------------------------

void write_table(std::FILE* f, const char* name, const Table& t) {
    std::fprintf(f, "\nconstexpr Unicode_Range k_%s[] = {\n", name);
    for (const Unicode_Range& r : t)
        std::fprintf(f, "    {0x%X, 0x%X, 0x%X},\n", unsigned(r.lo), unsigned(r.hi), r.value);
    if (t.empty()) std::fprintf(f, "    {1, 0, 0},\n");  // no empty arrays in C++; lo > hi matches nothing
    // The span takes its length from the table, not from the array, so an empty table yields
    // length 0 and its placeholder row is not counted. A const at namespace scope is local to its
    // file unless declared extern earlier, so sharing the span depends on the included header.
    std::fprintf(f, "};\nconstinit const std::span<const Unicode_Range> %s{k_%s, %zu};\n", name, name, t.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv, argv + argc);
    auto need = [&](std::size_t n) {
        // The 3 stands for the program name, the package and OUT.cpp; bidi with its 2 data files
        // therefore needs 5 arguments. Usage errors exit with 2, file and data errors with 1.
        if (a.size() != n + 3) {
            std::fprintf(stderr, "ucdgen: usage: ucdgen PACKAGE OUT.cpp FILE…\n");
            std::exit(2);
        }
    };
    // Below 3 arguments need(0) cannot succeed, so it always exits here; this is what allows a[1]
    // and a[2] to be read further down.
    if (a.size() < 3) need(0);
    const std::string& pkg = a[1];
    // The order of insertion is the order in the generated file. The names are string literals, so
    // keeping bare pointers to them is enough.
    std::vector<std::pair<const char*, Table>> tables;
    if (pkg == "bidi") {
        need(2);
        Table t, mirror;
        read_simple(a[3], t, by_name(k_bidi));
        read_mirroring(a[4], mirror);
        tables.emplace_back("g_ranges", finish(t, "bidi"));
        tables.emplace_back("g_mirror_ranges", finish(mirror, "mirroring"));
    } else if (pkg == "itemize") {
        need(4);
        Table script, gcb, incb, ignorable, emoji;
        read_simple(a[3], script, [](std::string_view v) { return std::optional(script_tag(v)); });
        read_simple(a[4], gcb, by_name(k_gcb));
        // The pictographs go into the same table as the break values, so this must precede finish,
        // which then also stops the run if a pictograph range overlaps a break range.
        add_extended_pictographic(a[5], gcb, false);
        read_incb(a[6], incb);
        // The last two files are each read twice, for different properties. Each property has its
        // own table because finish refuses overlaps within a table, while one code point may have
        // several properties.
        add_binary(a[6], "Default_Ignorable_Code_Point", ignorable);
        add_binary(a[5], "Emoji_Presentation", emoji);
        tables.emplace_back("g_ranges", finish(script, "script"));
        tables.emplace_back("g_gcb_ranges", finish(gcb, "grapheme break"));
        tables.emplace_back("g_incb_ranges", finish(incb, "conjunct break"));
        tables.emplace_back("g_ignorable_ranges", finish(ignorable, "default ignorable"));
        tables.emplace_back("g_emoji_presentation_ranges", finish(emoji, "emoji presentation"));
    } else if (pkg == "linebreak") {
        need(2);
        Table lb, reserved;
        read_simple(a[3], lb, by_name(k_lb));
        add_extended_pictographic(a[4], reserved, true);
        tables.emplace_back("g_ranges", finish(lb, "line break"));
        tables.emplace_back("g_reserved_pictographic", finish(reserved, "reserved pictographic"));
    } else if (pkg == "shape") {
        need(3);
        Table joining, isc, ipc;
        read_joining(a[3], joining);
        read_simple(a[4], isc, by_name(k_isc), true);
        read_simple(a[5], ipc, by_name(k_ipc), true);
        tables.emplace_back("g_ranges", finish(joining, "joining"));
        tables.emplace_back("g_isc_ranges", finish(isc, "syllabic"));
        tables.emplace_back("g_ipc_ranges", finish(ipc, "positional"));
    } else {
        std::fprintf(stderr, "ucdgen: unknown package %s\n", pkg.c_str());
        return 2;
    }
    // Writing beside the target and renaming at the end means OUT.cpp is replaced only once the
    // new text is complete. Being in the same directory, the rename does not have to cross file
    // systems.
    std::string tmp = a[2] + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "ucdgen: cannot write %s\n", tmp.c_str());
        return 1;
    }
    std::fprintf(f, "// Generated by ucdgen from the Unicode data files; not to be edited.\n");
    // The package argument doubles as include directory and namespace, so its spelling must match
    // both; by now it is one of the four names tested above.
    std::fprintf(f, "#include \"%s/table_data.h\"\n\nnamespace %s {\n", pkg.c_str(), pkg.c_str());
    for (const auto& [name, t] : tables) write_table(f, name, t);
    std::fprintf(f, "\n}  // namespace %s\n", pkg.c_str());
    // fclose flushes what is still buffered and can fail, for example on a full disk, so it is
    // checked before the rename. If it fails, the rename is not attempted and the old OUT.cpp
    // remains.
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), a[2].c_str()) != 0) {
        std::fprintf(stderr, "ucdgen: cannot write %s\n", a[2].c_str());
        return 1;
    }
    return 0;
}
