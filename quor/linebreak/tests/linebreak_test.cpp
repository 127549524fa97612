/*
 * Checks the line breaker in three ways: against the Unicode conformance file, against
 * hand-written cases, and on runs long enough to expose quadratic walks. The conformance, case and
 * long-run tests go through breaks(), which folds the two flag arrays of find_breaks into one
 * character per inner position, so a mismatch shows where it lies. The conformance file has a
 * single sign for a break, so mandatory breaks are pinned by the hand-written cases and the
 * next_break test instead. The build must define LINE_BREAK_TEST as the path of that file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "linebreak/linebreak.h"

namespace {

// "a" allowed, "!" mandatory, "-" none, for the positions before code points 1..n-1.
std::string breaks(const std::vector<char32_t>& t) {
    // Sized before the call, because find_breaks writes one entry per code point through spans,
    // which cannot grow.
    std::vector<std::uint8_t> allowed(t.size()), mandatory(t.size());
    linebreak::find_breaks(t, allowed, mandatory);
    std::string out;
    for (std::size_t i = 1; i < t.size(); ++i) {
        EXPECT_TRUE(allowed[i] || !mandatory[i]);
        out += mandatory[i] ? '!' : allowed[i] ? 'a' : '-';
    }
    // Position 0 is left out of the returned string, so it is checked here.
    EXPECT_TRUE(t.empty() || (!allowed[0] && !mandatory[0]));
    return out;
}

// Each line: "× 0023 × 0308 ÷ 0030 ÷ # comment"; ÷ marks an opportunity, × none.
TEST(Line_Break, ConformanceFile) {
    std::ifstream in(LINE_BREAK_TEST);
    ASSERT_TRUE(in);
    std::string line;
    int number = 0, lines = 0;
    std::set<int> failed;
    while (std::getline(in, line)) {
        ++number;
        std::string data = line.substr(0, line.find('#'));
        // Skipped lines still advance `number`, so `failed` holds line numbers of the file itself.
        if (data.find_first_not_of(" \t") == std::string::npos) continue;
        ++lines;
        std::istringstream words(data);
        std::vector<char32_t> t;
        std::string want;
        for (std::string w; words >> w;) {
            if (w == "÷" || w == "×") {
                // The sign before the first code point is dropped because t is still empty. "×
                // 0023 × 0308 ÷ 0030 ÷" gives "-aa", and removing the last sign below leaves "-a":
                // two positions for three code points, as breaks() returns.
                if (!t.empty()) want += w == "÷" ? 'a' : '-';
            } else {
                t.push_back(static_cast<char32_t>(std::stoul(w, nullptr, 16)));
            }
        }
        want.pop_back();  // the end of the text
        std::string got = breaks(t);
        for (char& c : got)
            if (c == '!') c = 'a';
        // Collected rather than reported at once, so the exact set can be compared: a listed line
        // that starts to pass fails the test too.
        if (got != want) failed.insert(number);
    }
    // Guards against a truncated or different file, which could otherwise pass with few lines
    // read.
    EXPECT_EQ(lines, 19338);
    // The rules left out: the look-ahead form of LB28a (19328), LB19a (19347-19350, 19353), LB21a (19355).
    EXPECT_EQ(failed, (std::set<int>{19328, 19347, 19348, 19349, 19350, 19353, 19355}));
}

// Four regional indicators give "-a-" because pairs count from the start of the run: one indicator
// before position 1 (odd, joined), two before position 2 (break), three before position 3
// (joined). The hyphen rows differ by what precedes the hyphen: a space or NBSP makes it
// word-initial and keeps the letter with it, a parenthesis does not.
TEST(Line_Break, Cases) {
    struct Case {
        const char* what;
        std::vector<char32_t> text;
        const char* want;  // before code points 1..n-1: "a" allowed, "!" mandatory, "-" none
    } cases[] = {
        {"one character", {'a'}, ""},
        {"letter space letter", {'a', ' ', 'b'}, "-a"},
        {"LF", {'a', '\n', 'b'}, "-!"},
        {"CR LF", {'a', '\r', '\n', 'b'}, "--!"},
        {"after a hyphen", {'a', 'b', '-', 'c', 'd'}, "--a-"},
        {"word-initial hyphen after a space", {'x', ' ', '-', 'a', 'b'}, "-a--"},
        {"word-initial hyphen after NBSP", {0xA0, '-', 'a', 'b'}, "---"},
        {"hyphen after an opening parenthesis", {'(', '-', 'a', 'b'}, "-a-"},
        {"currency before digits", {'$', '1', '2'}, "--"},
        {"digits before percent", {'1', '2', '%'}, "--"},
        {"digits, full stop, euro sign", {'1', '2', '3', '.', 0x20AC}, "----"},
        {"letter in parentheses", {'(', 'a', ')'}, "--"},
        {"Thai without spaces", {0x0E20, 0x0E32, 0x0E29, 0x0E32, 0x0E44, 0x0E17, 0x0E22}, "------"},
        {"Thai vowel mark after a consonant", {'a', ' ', 0x0E01, 0x0E31}, "-a-"},
        {"four regional indicators", {0x1F1E6, 0x1F1E7, 0x1F1E8, 0x1F1E9}, "-a-"},
        {"ZWJ between emoji", {0x1F468, 0x200D, 0x1F469}, "--"},
        {"after any ZWJ, also one that joins nothing", {'a', ' ', 0x200D, 0x4E00}, "-a-"},
        {"wide opening bracket after a letter", {'a', 0x3008}, "a"},
        {"narrow opening bracket after a letter", {'a', '('}, "-"},
        {"space before a decimal fraction", {'a', ' ', '.', '5'}, "-a-"},
        {"but not after an opening bracket", {'(', ' ', '.', '5'}, "---"},
        {"French quotation marks", {0xAB, ' ', 'a', ' ', 0xBB}, "----"},
        {"zero width space wins over the closing quote", {0x200B, ' ', 0xBB}, "-a"},
        {"emoji modifier after a reserved pictograph", {0x1FC00, 0x1F3FB}, "-"},
        {"also one the short list missed", {0x1F02C, 0x1F3FB}, "-"},
        {"but not after an assigned pictograph that is no emoji base", {0x1F600, 0x1F3FB}, "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(breaks(c.text), c.want) << c.what;
}

// Pasted text can hold long runs of combining marks or flags; each must stay one linear walk.
TEST(Line_Break, LongRuns) {
    // Walking back to the start of the run at every position would cost about n²/2, or 20 billion,
    // steps. No time is measured; a quadratic walk shows as a test that hardly ends.
    constexpr std::size_t n = 200000;
    std::vector<char32_t> marks(n, 0x301);
    marks[0] = 'a';
    EXPECT_EQ(breaks(marks), std::string(n - 1, '-'));
    // Linear only because find_breaks keeps one Text for the whole walk, whose remembered run
    // count is extended by one at each indicator.
    std::vector<char32_t> flags(n, 0x1F1E6);
    std::string pairs;
    for (std::size_t i = 1; i < n; ++i) pairs += i % 2 ? '-' : 'a';
    EXPECT_EQ(breaks(flags), pairs);
}

TEST(Line_Break, NextBreak) {
    std::vector<char32_t> t{'a', ' ', 'b', '\n', 'c'};
    linebreak::Break b = linebreak::next_break(t, 0);
    EXPECT_EQ(b.pos, 2u);
    EXPECT_FALSE(b.mandatory);
    b = linebreak::next_break(t, b.pos);
    EXPECT_EQ(b.pos, 4u);
    EXPECT_TRUE(b.mandatory);
    // With no opportunity left, pos is the text size, which for empty text is 0.
    EXPECT_EQ(linebreak::next_break(t, b.pos).pos, t.size());
    EXPECT_EQ(linebreak::next_break({}, 0).pos, 0u);
}

// The SA rows sit on the edge of a mark range: 0x1171D opens the last one and 0x1172C lies just
// past its end at 0x1172B. OP and CM pass through unchanged.
TEST(Line_Break, Resolve) {
    using C = linebreak::Line_Break_Class;
    struct Case {
        C in;
        char32_t cp;
        C out;
    } cases[] = {
        {C::AI, 0x2010, C::AL}, {C::SG, 0xD800, C::AL}, {C::XX, 0xE0000, C::AL}, {C::CJ, 0x3041, C::NS},
        {C::SA, 0x0E01, C::AL}, {C::SA, 0x0E31, C::CM}, {C::SA, 0x1171D, C::CM}, {C::SA, 0x1172C, C::AL},
        {C::OP, 0x28, C::OP},   {C::CM, 0x301, C::CM},
    };
    // The cast is needed because C++20 deletes stream output of char32_t to a narrow stream.
    for (const Case& c : cases) EXPECT_EQ(linebreak::resolve(c.in, c.cp), c.out) << std::hex << std::uint32_t(c.cp);
    EXPECT_TRUE(linebreak::is_eaw_wide_op(0xFF08));
    EXPECT_FALSE(linebreak::is_eaw_wide_op(0x28));
}

}  // namespace
