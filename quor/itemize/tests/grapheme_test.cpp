/*
 * Checks grapheme_iter_next against the Unicode break test file, a table of hand-picked strings
 * and the end of the text. The clusters() helper runs the iterator to its end and reduces the
 * result to byte lengths, which the first two tests compare with the expected ones. The path of
 * the break test file comes from the GRAPHEME_BREAK_TEST macro.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "itemize/grapheme.h"
#include "test_utf8.h"

namespace {

// The byte lengths of the clusters of s.
std::vector<std::size_t> clusters(std::string_view s) {
    itemize::Grapheme_Iterator it{s};
    std::vector<std::size_t> out;
    for (itemize::Grapheme_Cluster c = itemize::grapheme_iter_next(it); c.ok; c = itemize::grapheme_iter_next(it)) {
        EXPECT_LT(c.start, c.end);
        // The iterator must stand exactly where the cluster ended, or the next call would skip or
        // repeat bytes.
        EXPECT_EQ(c.end, it.pos);
        out.push_back(c.end - c.start);
        // Non-empty clusters cannot outnumber the bytes, so going past that count means the
        // iterator is stuck, and the loop stops instead of running forever.
        if (out.size() > s.size()) break;
    }
    return out;
}

// Each line: "÷ 0020 × 0308 ÷ # comment"; ÷ marks a boundary, × none.
TEST(Grapheme, ConformanceFile) {
    std::ifstream in(GRAPHEME_BREAK_TEST);
    ASSERT_TRUE(in);
    std::string line;
    int lines = 0, failed = 0, number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Without a '#' the whole line is kept, since find then returns npos.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream words(line);
        std::string text, w;
        std::vector<std::size_t> want;
        std::size_t last = 0;
        while (words >> w) {
            if (w == "÷") {
                // The leading ÷ finds text still empty and adds nothing. For "÷ 0020 × 0308 ÷" the
                // text grows to 1 and then 3 bytes, so the closing ÷ stores one length of 3.
                if (!text.empty()) want.push_back(text.size() - last), last = text.size();
            } else if (w != "×") {
                append_utf8(text, static_cast<char32_t>(std::stoul(w, nullptr, 16)));
            }
        }
        ++lines;
        // Each mismatch is counted, but only the first ten are printed, which keeps a broad
        // failure readable.
        if (clusters(text) != want && ++failed <= 10) ADD_FAILURE() << "line " << number << ": " << line;
    }
    // Guards against passing on a cut-short or wrong file, where few lines would be compared and
    // none would fail.
    EXPECT_EQ(lines, 766);
    EXPECT_EQ(failed, 0);
}

// Lengths are in bytes, not code points: the family is three 4-byte pictographs and two 3-byte
// joiners, 4+3+4+3+4 = 18.
TEST(Grapheme, Clusters) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"empty", "", {}},
        {"a + combining acute", utf8({0x61, 0x301}), {3}},
        {"CR LF", "\r\n", {2}},
        {"LF CR", "\n\r", {1, 1}},
        {"three regional indicators", utf8({0x1F1E9, 0x1F1EA, 0x1F1EB}), {8, 4}},
        {"family", utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), {18}},
        {"pictograph ZWJ ZWJ pictograph", utf8({0x1F468, 0x200D, 0x200D, 0x1F469}), {14}},
        {"pictograph extend ZWJ pictograph", utf8({0x2764, 0xFE0F, 0x200D, 0x1F525}), {13}},
        {"ZWJ pictograph without a pictograph before", utf8({0x61, 0x200D, 0x1F525}), {4, 4}},
        {"KA VIRAMA SSA", utf8({0x915, 0x94D, 0x937}), {9}},
        {"KA SSA", utf8({0x915, 0x937}), {3, 3}},
        {"KA NUKTA VIRAMA ZWJ SSA", utf8({0x915, 0x93C, 0x94D, 0x200D, 0x937}), {15}},
        {"Hangul L V T", utf8({0x1100, 0x1161, 0x11A8}), {9}},
        {"Hangul L T", utf8({0x1100, 0x11A8}), {3, 3}},
        {"lone continuation byte", "\x80", {1}},
        {"cut-short 3-byte sequence", "a\xE2\x82", {1, 2}},
        // A broken sequence is one U+FFFD for its lead and the continuation bytes that fit; what
        // follows stays a character of its own.
        {"cut-short sequence before a tab", "\xE2\x82\t", {2, 1}},
        {"broken lead before a quote", "\xC3\"a", {1, 1, 1}},
        {"bad byte then a mark", "\xFF\xCC\x81", {3}},
        {"prepend joins what follows", utf8({0x600, 0x661}), {4}},
    };
    for (const Case& c : cases) EXPECT_EQ(clusters(c.text), c.lengths) << c.what;
}

TEST(Grapheme, EndOfText) {
    itemize::Grapheme_Iterator it{"ab", 1};
    EXPECT_TRUE(itemize::grapheme_iter_next(it).ok);
    // Asking twice shows that the end is stable: a further call neither moves pos nor yields a
    // cluster.
    for (int i = 0; i < 2; ++i) {
        itemize::Grapheme_Cluster c = itemize::grapheme_iter_next(it);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.start, 0u);
        EXPECT_EQ(c.end, 0u);
        EXPECT_EQ(it.pos, 2u);
    }
    // A position beyond the text counts as the end and is left as it is, not pulled back to the
    // size.
    itemize::Grapheme_Iterator past{"ab", 7};
    EXPECT_FALSE(itemize::grapheme_iter_next(past).ok);
    EXPECT_EQ(past.pos, 7u);
}

}  // namespace
