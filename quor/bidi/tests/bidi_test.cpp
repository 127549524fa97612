// Sections: order and direction as paragraph layout gives them · the conformance files · cases.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bidi/levels.h"
#include "bidi/tables.h"
#include "quor/layout.h"
#include "test_utf8.h"

namespace {

using C = bidi::Bidi_Class;

// ---- Order and direction as paragraph layout gives them --------------------------------------------
// One glyph per code point, its cluster the code point's index: the line's order is the visual order.

std::vector<int> visual_order(const std::vector<std::uint8_t>& levels) {
    std::vector<quor::Positioned_Glyph> glyphs(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) glyphs[i].cluster = std::uint32_t(i), glyphs[i].level = levels[i];
    std::pmr::vector<quor::Line> lines;
    quor::emit_line(glyphs, 0, glyphs.size(), 0, 0, lines);
    std::vector<int> order;
    for (const quor::Positioned_Glyph& g : lines.at(0).glyphs) order.push_back(int(g.cluster));
    return order;
}

std::uint8_t auto_level(const std::vector<char32_t>& cps) {
    return quor::first_strong_direction(utf8_of(cps)) == quor::Direction::Rtl ? 1 : 0;
}

struct Expected {
    std::vector<int> levels;  // -1 for a character the algorithm removes
    std::vector<int> order;
};

std::vector<int> parse_levels(const std::string& s) {
    std::istringstream in(s);
    std::vector<int> out;
    for (std::string w; in >> w;) out.push_back(w == "x" ? -1 : std::stoi(w));
    return out;
}

std::vector<int> parse_ints(const std::string& s) {
    std::istringstream in(s);
    std::vector<int> out;
    for (int v; in >> v;) out.push_back(v);
    return out;
}

// Empty when the levels and the order are right, else what went wrong.
std::string check(const std::vector<char32_t>& cps, std::uint8_t paragraph_level, const Expected& want,
                  std::pmr::memory_resource* mem) {
    std::string text = utf8_of(cps);
    bidi::Levels got = bidi::resolve_levels(text, paragraph_level, mem, mem);
    if (got.levels.size() != cps.size()) return "wrong count";
    std::vector<std::uint8_t> levels(got.levels.begin(), got.levels.end());
    for (std::size_t i = 0; i < cps.size(); ++i)
        if (want.levels[i] >= 0 && want.levels[i] != levels[i]) return "level of " + std::to_string(i);
    std::vector<int> order;
    for (int i : visual_order(levels))
        if (want.levels[i] >= 0) order.push_back(i);
    return order == want.order ? "" : "order";
}

// ---- The conformance files -------------------------------------------------------------------------
// Each file runs in shards (by data line), so that CTest can spread it over the cores.

constexpr int k_shards = 8;

struct Conformance : testing::TestWithParam<int> {
    std::array<char, 1 << 16> buffer;
    std::pmr::monotonic_buffer_resource mem{buffer.data(), buffer.size()};
};

TEST_P(Conformance, BidiTest) {
    // One code point of each class stands for the class.
    const std::map<std::string, char32_t> stand_in = {
        {"L", 0x61},     {"R", 0x5D0},    {"AL", 0x627},   {"EN", 0x30},    {"ES", 0x2B},    {"ET", 0x24},
        {"AN", 0x660},   {"CS", 0x2C},    {"NSM", 0x300},  {"BN", 0xAD},    {"B", 0x2029},   {"S", 0x09},
        {"WS", 0x20},    {"ON", 0x21},    {"LRE", 0x202A}, {"LRO", 0x202D}, {"RLE", 0x202B}, {"RLO", 0x202E},
        {"PDF", 0x202C}, {"LRI", 0x2066}, {"RLI", 0x2067}, {"FSI", 0x2068}, {"PDI", 0x2069}};
    std::ifstream in(BIDI_TEST);
    ASSERT_TRUE(in);
    Expected want;
    std::string line;
    long number = 0, data_lines = 0, cases = 0, failed = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("@Levels:", 0) == 0) {
            want.levels = parse_levels(line.substr(8));
            continue;
        }
        if (line.rfind("@Reorder:", 0) == 0) {
            want.order = parse_ints(line.substr(9));
            continue;
        }
        if (line[0] == '@' || data_lines++ % k_shards != GetParam()) continue;
        std::size_t semi = line.find(';');
        std::istringstream classes(line.substr(0, semi));
        std::vector<char32_t> cps;
        for (std::string c; classes >> c;) cps.push_back(stand_in.at(c));
        int set = std::stoi(line.substr(semi + 1));
        for (int bit = 0; bit < 3; ++bit) {
            if (!(set & 1 << bit)) continue;
            std::uint8_t level = bit == 0 ? auto_level(cps) : bit == 1 ? 0 : 1;
            ++cases;
            std::string why = check(cps, level, want, &mem);
            mem.release();
            if (!why.empty() && ++failed <= 10)
                ADD_FAILURE() << "line " << number << " (paragraph bit " << bit << "): " << why << ": " << line;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << cases;
    EXPECT_GT(cases, 770241 / k_shards - 10000);
}

// Each line: code points; direction (0 LTR, 1 RTL, 2 auto); paragraph level; levels; visual order.
TEST_P(Conformance, BidiCharacterTest) {
    std::ifstream in(BIDI_CHARACTER_TEST);
    ASSERT_TRUE(in);
    std::string line;
    long number = 0, data_lines = 0, failed = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#' || data_lines++ % k_shards != GetParam()) continue;
        std::vector<std::string> f;
        std::istringstream fs(line);
        for (std::string s; std::getline(fs, s, ';');) f.push_back(s);
        ASSERT_EQ(f.size(), 5u) << line;
        std::vector<char32_t> cps;
        std::istringstream hex(f[0]);
        for (std::string h; hex >> h;) cps.push_back(static_cast<char32_t>(std::stoul(h, nullptr, 16)));
        int dir = std::stoi(f[1]);
        std::uint8_t level = dir == 2 ? auto_level(cps) : static_cast<std::uint8_t>(dir);
        std::string why = level == std::stoi(f[2]) ? check(cps, level, {parse_levels(f[3]), parse_ints(f[4])}, &mem)
                                                   : "paragraph level";
        mem.release();
        if (!why.empty() && ++failed <= 10) ADD_FAILURE() << "line " << number << ": " << why << ": " << line;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GT(data_lines, 91000);
}

INSTANTIATE_TEST_SUITE_P(Shard, Conformance, testing::Range(0, k_shards));

// ---- Cases -------------------------------------------------------------------------------------------

std::vector<int> levels_of(const std::vector<char32_t>& cps, std::uint8_t paragraph_level) {
    bidi::Levels l = bidi::resolve_levels(utf8_of(cps), paragraph_level);
    return {l.levels.begin(), l.levels.end()};
}

TEST(Bidi, Levels) {
    struct Case {
        const char* what;
        std::vector<char32_t> cps;
        std::uint8_t paragraph;
        std::vector<int> levels;
    } cases[] = {
        {"empty", {}, 0, {}},
        {"Latin in a right-to-left paragraph, trailing spaces at the paragraph level",
         {'a', 'b', ' ', 'c', ' ', ' '},
         1,
         {2, 2, 2, 2, 1, 1}},
        {"Latin then Hebrew then digits", {'a', 'b', 'c', 0x5D0, 0x5D1, '1', '2'}, 0, {0, 0, 0, 1, 1, 2, 2}},
        {"Arabic letter then digits: AN", {0x627, '1', '2'}, 0, {1, 2, 2}},
        {"FSI with Hebrew is RLI", {0x2068, 0x5D0, 0x2069}, 0, {0, 1, 0}},
        {"an LF keeps the embedding open after it", {0x202B, 'a', '\n', 'b', 0x202C}, 0, {0, 2, 0, 2, 0}},
        // The trailing run that L1 resets takes in embedding controls and BN.
        {"L RLE R WS PDF", {'a', 0x202B, 0x5D0, ' ', 0x202C}, 0, {0, 0, 1, 0, 0}},
        // A removed character between two right-to-left letters stays inside their run.
        {"ZWNJ inside a Persian word", {0x0645, 0x200C, 0x06CC}, 0, {1, 1, 1}},
        {"U+2329 closed by U+3009", {'a', 0x2329, 'b', 0x3009, 0x5D0}, 1, {2, 2, 2, 2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(levels_of(c.cps, c.paragraph), c.levels) << c.what;

    bidi::Levels bad = bidi::resolve_levels(
        "\xD7\x90\xFF"
        "a",
        1);
    EXPECT_EQ(std::vector<std::uint32_t>(bad.offsets.begin(), bad.offsets.end()),
              (std::vector<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(std::vector<int>(bad.levels.begin(), bad.levels.end()), (std::vector<int>{1, 1, 2}));
}

TEST(Bidi, Limits) {
    // 126 RLEs: the levels stop at 125, and the 63 PDFs that match the ignored RLEs close nothing.
    std::vector<char32_t> deep(126, 0x202B);
    deep.push_back('a');
    deep.insert(deep.end(), 64, 0x202C);
    deep.push_back('b');
    std::vector<int> l = levels_of(deep, 0);
    EXPECT_EQ(l[126], 125);
    EXPECT_EQ(l[191], 124);

    // The closing bracket next to the Hebrew letter is L only while the brackets pair: a 64th
    // opening bracket is past the bracket stack, and then no pair counts.
    for (int depth : {63, 64}) {
        std::vector<char32_t> t{'a'};
        t.insert(t.end(), depth, '(');
        t.push_back('b');
        t.insert(t.end(), depth, ')');
        t.push_back(0x5D0);
        EXPECT_EQ(levels_of(t, 1)[t.size() - 2], depth == 63 ? 2 : 1) << depth;
    }
}

TEST(Bidi, Brackets) {
    int pairs = 0;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        bidi::Bracket b = bidi::bracket_info(cp);
        if (b.kind == bidi::Bracket_Kind::None) continue;
        bidi::Bracket back = bidi::bracket_info(b.pair);
        EXPECT_EQ(back.pair, cp);
        EXPECT_NE(back.kind, b.kind);
        EXPECT_EQ(bidi::lookup_class(static_cast<std::int32_t>(cp)), C::ON);
        pairs += b.kind == bidi::Bracket_Kind::Open;
    }
    EXPECT_EQ(pairs, 64);
    EXPECT_EQ(bidi::bracket_info(0x298D).pair, 0x2990u);
    EXPECT_EQ(bidi::bracket_info(0x298F).pair, 0x298Eu);
}

}  // namespace
