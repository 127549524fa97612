// The one UTF-8 decoder: the standard's examples of U+FFFD for maximal subparts, and every short
// string over the bytes that matter against a reading of the standard's definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "test_utf8.h"
#include "utf8.h"

namespace {

struct Step {
    char32_t cp;
    std::size_t len;
    bool operator==(const Step&) const = default;
};

void PrintTo(const Step& s, std::ostream* os) {
    *os << "U+" << std::hex << std::uint32_t(s.cp) << std::dec << "/" << s.len;
}

std::vector<Step> decode_all(std::string_view s) {
    std::vector<Step> out;
    for (std::size_t pos = 0; pos < s.size();) {
        const Utf8_Step d = utf8_decode_strict(s, pos);
        out.push_back({d.cp, d.len});
        pos += std::max<std::size_t>(d.len, 1);
    }
    return out;
}

TEST(Utf8, CasesAndTheStandardsExamples) {
    constexpr char32_t R = 0xFFFD;
    struct Case {
        std::string bytes;
        std::vector<Step> steps;
    } cases[] = {
        {"A", {{0x41, 1}}},
        {"\xC3\xA9", {{0xE9, 2}}},
        {"\xE2\x82\xAC", {{0x20AC, 3}}},
        {"\xF0\x9F\x98\x80", {{0x1F600, 4}}},
        {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
        {"\x80", {{R, 1}}},
        {"\xBF\x80", {{R, 1}, {R, 1}}},
        {"\xF8\x80\x80\x80", {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
        {"\xFF", {{R, 1}}},
        {"\xC3", {{R, 1}}},
        {"\xE2\x82", {{R, 2}}},
        {"\xF0\x9F\x98", {{R, 3}}},
        // The bytes after a cut-short sequence stay what they are.
        {"\xE2\x82\t", {{R, 2}, {'\t', 1}}},
        {"\xC3\x41", {{R, 1}, {0x41, 1}}},
        {"\xF0\x9F\"", {{R, 2}, {'"', 1}}},
        // Overlong forms, surrogates and values past U+10FFFF are ill-formed from their first
        // byte or the second.
        {"\xC0\x80", {{R, 1}, {R, 1}}},
        {"\xE0\x80\x80", {{R, 1}, {R, 1}, {R, 1}}},
        {"\xED\xA0\x80", {{R, 1}, {R, 1}, {R, 1}}},
        {"\xF4\x90\x80\x80", {{R, 1}, {R, 1}, {R, 1}, {R, 1}}},
        // The Unicode standard's examples of U+FFFD substitution (section 3.9).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         {{0x61, 1}, {R, 3}, {R, 2}, {R, 1}, {0x62, 1}, {R, 1}, {0x63, 1}, {R, 1}, {R, 1}, {0x64, 1}}},
        {"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41",
         {{R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {0x41, 1}}},
        {"\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41",
         {{R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {0x41, 1}}},
        {"\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42",
         {{R, 1}, {R, 1}, {R, 1}, {R, 1}, {R, 1}, {0x41, 1}, {R, 1}, {R, 1}, {0x42, 1}}},
        {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", {{R, 2}, {R, 1}, {R, 3}, {R, 2}, {0x41, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.steps) << testing::PrintToString(c.bytes);
}

// Up to four bytes packed with their count, as a set key.
std::uint64_t key(std::string_view s) {
    std::uint64_t k = s.size();
    for (char c : s) k = k << 8 | static_cast<unsigned char>(c);
    return k;
}

// The decoder against the definitions: the encoding of every scalar value decodes to it, and any
// other string is read as the standard defines it: at each offset the well-formed sequence there,
// else U+FFFD over the longest start of a well-formed sequence, else over one byte.
TEST(Utf8, AgreesWithTheDefinitionOfMaximalSubparts) {
    std::unordered_set<std::uint64_t> whole, starts;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s;
        append_utf8(s, c);
        ASSERT_EQ(decode_all(s), (std::vector<Step>{{c, s.size()}})) << std::hex << std::uint32_t(c);
        whole.insert(key(s));
        for (std::size_t n = 1; n < s.size(); ++n) starts.insert(key(s.substr(0, n)));
    }
    auto reference = [&](std::string_view s) {
        std::vector<Step> out;
        for (std::size_t pos = 0; pos < s.size();) {
            Step step{0xFFFD, 1};
            for (std::size_t n = std::min<std::size_t>(4, s.size() - pos); n >= 1; --n) {
                const std::string_view part = s.substr(pos, n);
                if (whole.count(key(part))) {
                    step = {decode_all(part)[0].cp, n};  // the well-formed ones are checked above
                    break;
                }
                if (starts.count(key(part))) {
                    step = {0xFFFD, n};
                    break;
                }
            }
            out.push_back(step);
            pos += step.len;
        }
        return out;
    };
    const unsigned char bytes[] = {0x00, 0x09, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0,
                                   0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xDF, 0xE0, 0xE1, 0xEC, 0xED,
                                   0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
    const std::size_t n = std::size(bytes);
    int failed = 0;
    std::string s(4, '\0');
    for (std::size_t i = 0; i < n * n * n * n; ++i) {
        for (std::size_t k = 0, v = i; k < 4; ++k, v /= n) s[k] = static_cast<char>(bytes[v % n]);
        const std::vector<Step> got = decode_all(s);
        if (got != reference(s) && ++failed <= 10) ADD_FAILURE() << testing::PrintToString(s);
        // Every byte's character start is where the walk from the front put it.
        std::size_t start = 0;
        for (const Step& step : got) {
            for (std::size_t b = start; b < start + step.len; ++b) {
                if (utf8_char_start(s, b) != start && ++failed <= 10) {
                    ADD_FAILURE() << "start of byte " << b << " in " << testing::PrintToString(s);
                }
            }
            start += step.len;
        }
    }
    EXPECT_EQ(failed, 0);
}

}  // namespace
