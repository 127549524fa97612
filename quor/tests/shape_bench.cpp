// Figures, run by hand (never gated): shaping beside libharfbuzz's hb_shape (font and buffer
// reused), the shape cache cold (a new cache each round: every call a miss, and each font's first
// run resolves its features), missing (a long-lived one-entry cache: every call a miss, features
// resolved long ago, as in the program) and warm (every call a hit), in interleaved rounds;
// medians per string. Two sets: the wizard's strings with InterVariable at 14 px, and
// strings of several scripts over six fonts (the built-in ones and the test fonts).
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "quor/font.h"
#include "quor/shape_cache.h"
#include "wizard_strings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes a copy, so the caller's samples keep their order. The vector must not be empty. An even
// count gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The blob made in open_face points into bytes without copying, so bytes must neither change nor
// be reallocated while the face lives. The font sits on the heap because cache keys hold its
// address.
struct Face {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<quor::Font> font = std::make_unique<quor::Font>();
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* hb = nullptr;
    // Runs before the members are destroyed, so bytes is still there while the blob is let go. The
    // destroy calls accept null, so a face whose loading failed can be destroyed as well.
    ~Face() {
        hb_font_destroy(hb);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

bool open_face(const std::string& path, Face& f) {
    std::ifstream in(path, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An unreadable file ends up as empty bytes and is reported here together with fonts that do
    // not parse.
    if (f.bytes.empty() || quor::font_load(f.bytes, std::pmr::get_default_resource(), *f.font) != quor::Error::None) {
        std::fprintf(stderr, "shape_bench: cannot load %s\n", path.c_str());
        return false;
    }
    f.blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes.data()), unsigned(f.bytes.size()),
                            HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    f.face = hb_face_create(f.blob, 0);
    f.hb = hb_font_create(f.face);
    // Positions in 1/64 pixel at 14 px, or 896 to the em, to match the size passed to the shape
    // cache.
    hb_font_set_scale(f.hb, 14 * 64, 14 * 64);
    return true;
}

// One font's strings under one script and direction.
struct Set {
    const char* name;
    std::string path;
    const char* script;  // the OpenType tag, also handed to hb as an ISO 15924 code
    bool rtl;
    std::vector<std::string> strings;
};

// Packs four letters into one number, the first in the highest byte: "latn" becomes 0x6C61746E.
std::uint32_t tag_of(const char* s) {
    return hb_tag_from_string(s, 4);
}

// Filled by position at the end of measure, so the order of the fields matters.
struct Times {
    double hb = 0, cold = 0, miss = 0, warm = 0;  // microseconds per string, medians
};

// Every round shapes every set's strings with hb_shape, then cold, then warm.
std::vector<Times> measure(const std::vector<Set>& sets, std::vector<std::unique_ptr<Face>>& faces) {
    hb_buffer_t* buf = hb_buffer_create();
    // The capacity has to exceed the number of strings in all sets, or entries would be evicted
    // and the warm figures would include misses.
    quor::Cache warm = quor::cache_make(std::pmr::get_default_resource(), 4096);
    // Each new string pushes out the one before it. A string that directly followed its equal
    // would be a hit, so neighbours must differ.
    quor::Cache one = quor::cache_make(std::pmr::get_default_resource(), 1);
    // An untimed pass that fills the warm cache and has the one-entry cache resolve each font's
    // features, so that its later misses time the shaping alone.
    for (std::size_t k = 0; k < sets.size(); ++k)
        for (const std::string& s : sets[k].strings) {
            quor::shape_text_cached(*faces[k]->font, s, warm, tag_of(sets[k].script), 14, sets[k].rtl);
            quor::shape_text_cached(*faces[k]->font, s, one, tag_of(sets[k].script), 14, sets[k].rtl);
        }
    std::vector<std::vector<double>> t_hb(sets.size()), t_cold(sets.size()), t_miss(sets.size()), t_warm(sets.size());
    // Volatile, so the compiler must keep the additions and cannot drop the results they depend
    // on.
    volatile float sink = 0;
    // An odd number of rounds has a true middle: sample 20 of 0 to 40.
    for (int round = 0; round < 41; ++round) {
        // Made before the first clock reading and destroyed after the last, so the cost of
        // building and freeing a cache stays out of the figures.
        quor::Cache cold = quor::cache_make(std::pmr::get_default_resource(), 4096);
        for (std::size_t k = 0; k < sets.size(); ++k) {
            const Set& set = sets[k];
            const quor::Font& font = *faces[k]->font;
            const std::uint32_t tag = tag_of(set.script);
            // The script lookup adjusts the letter case itself, so the lower-case OpenType tag
            // also works as a script code here.
            const hb_script_t script = hb_script_from_string(set.script, 4);
            const double n = double(set.strings.size());
            auto t0 = Clock::now();
            for (const std::string& s : set.strings) {
                // After shaping, the buffer holds glyphs in place of text. Clearing also resets
                // direction and script, which is why both are set again for every string, inside
                // the timed part.
                hb_buffer_clear_contents(buf);
                hb_buffer_add_utf8(buf, s.data(), int(s.size()), 0, int(s.size()));
                hb_buffer_set_direction(buf, set.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
                hb_buffer_set_script(buf, script);
                hb_shape(faces[k]->hb, buf, nullptr, 0);
                sink = sink + float(hb_buffer_get_length(buf));
            }
            // One reading ends a part and starts the next. The four parts of a set run back to
            // back, so a change in the machine's speed tends to touch all of them alike.
            auto t1 = Clock::now();
            for (const std::string& s : set.strings)
                sink = sink + float(quor::shape_text_cached(font, s, cold, tag, 14, set.rtl).size());
            auto t2 = Clock::now();
            for (const std::string& s : set.strings)
                sink = sink + float(quor::shape_text_cached(font, s, one, tag, 14, set.rtl).size());
            auto t3 = Clock::now();
            for (const std::string& s : set.strings)
                sink = sink + float(quor::shape_text_cached(font, s, warm, tag, 14, set.rtl).size());
            auto t4 = Clock::now();
            // Divides by the number of strings, so a set must not be empty: 14 strings in 28
            // microseconds give 2.
            auto us = [&](auto a, auto b) { return std::chrono::duration<double, std::micro>(b - a).count() / n; };
            t_hb[k].push_back(us(t0, t1));
            t_cold[k].push_back(us(t1, t2));
            t_miss[k].push_back(us(t2, t3));
            t_warm[k].push_back(us(t3, t4));
        }
        quor::cache_destroy(cold);
    }
    quor::cache_destroy(warm);
    quor::cache_destroy(one);
    hb_buffer_destroy(buf);
    std::vector<Times> out;
    for (std::size_t k = 0; k < sets.size(); ++k)
        out.push_back({median(t_hb[k]), median(t_cold[k]), median(t_miss[k]), median(t_warm[k])});
    return out;
}

}  // namespace

int main() {
    const std::string builtin = QUOR_FONT_DIR, test = QUOR_TEST_FONT_DIR;
    const std::vector<std::string> wizard(std::begin(quor_test::k_wizard_strings),
                                          std::end(quor_test::k_wizard_strings));
    // InterVariable must stay first, because sets[0] is what gets measured alone.
    const std::vector<Set> sets = {
        {"InterVariable, the wizard's strings", builtin + "/InterVariable.ttf", "latn", false, wizard},
        {"Noto Sans, the wizard's strings", test + "/NotoSans-Regular.ttf", "latn", false, wizard},
        {"Source Sans 3 (CFF), the wizard's strings", test + "/SourceSans3-Regular.otf", "latn", false, wizard},
        {"Noto Naskh Arabic",
         test + "/NotoNaskhArabic-Regular.ttf",
         "arab",
         true,
         {"\u062A\u062B\u0628\u064A\u062A \u0646\u0638\u0627\u0645 \u062A\u0648\u0644\u0641\u0627\u0646",
          "\u0627\u0644\u062A\u0627\u0644\u064A", "\u0631\u062C\u0648\u0639", "\u0625\u0646\u0647\u0627\u0621",
          "\u0627\u0644\u0644\u063A\u0629 \u0648\u0627\u0644\u0645\u0646\u0637\u0642\u0629",
          "\u062A\u062E\u0637\u064A\u0637 \u0644\u0648\u062D\u0629 \u0627\u0644\u0645\u0641\u0627\u062A\u064A\u062D",
          "\u0627\u0644\u0645\u0646\u0637\u0642\u0629 \u0627\u0644\u0632\u0645\u0646\u064A\u0629",
          "\u0645\u064F\u062F\u064E\u0631\u0651\u0650\u0633\u064E\u0629", "\u0634\u064F\u0643\u0652\u0631\u064B\u0627",
          "\u0643\u0644\u0645\u0629 \u0627\u0644\u0645\u0631\u0648\u0631",
          "\u062A\u0634\u0641\u064A\u0631 \u0627\u0644\u0642\u0631\u0635",
          "\u0627\u0633\u0645 \u0627\u0644\u062D\u0627\u0633\u0648\u0628",
          "\u0641\u064A \u0627\u0644\u0628\u064A\u062A", "\u0644\u064E\u0627 \u0633\u0644\u064E\u0627\u0645"}},
        {"Noto Sans Devanagari",
         test + "/NotoSansDevanagari-Regular.ttf",
         "deva",
         false,
         {"\u0939\u093F\u0928\u094D\u0926\u0940", "\u0938\u094D\u0925\u093E\u092A\u093F\u0924 \u0915\u0930\u0947\u0902",
          "\u0905\u0917\u0932\u093E", "\u092A\u0940\u091B\u0947",
          "\u092D\u093E\u0937\u093E \u0914\u0930 \u0915\u094D\u0937\u0947\u0924\u094D\u0930",
          "\u0915\u0940\u092C\u094B\u0930\u094D\u0921 \u0932\u0947\u0906\u0909\u091F",
          "\u0938\u092E\u092F \u0915\u094D\u0937\u0947\u0924\u094D\u0930", "\u092A\u093E\u0938\u0935\u0930\u094D\u0921",
          "\u0927\u0930\u094D\u092E", "\u0915\u0930\u094D\u092E"}},
        {"Twemoji",
         builtin + "/TwemojiMozilla.ttf",
         "latn",
         false,
         {"\u2764\uFE0F", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F1E9\U0001F1EA", "\u26A0\uFE0F",
          "\U0001F44D\U0001F3FD", "1\uFE0F\u20E3", "\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F600\U0001F389"}},
    };
    std::vector<std::unique_ptr<Face>> faces;
    for (const Set& s : sets) {
        faces.push_back(std::make_unique<Face>());
        // Stops at the first font that does not load, before anything is timed.
        if (!open_face(s.path, *faces.back())) return 1;
    }
    // The wizard's strings alone, then all six sets in the same rounds.
    const std::vector<Times> alone = measure({sets[0]}, faces);
    // The 41 in the text repeats the round count in measure; the two have to change together.
    std::printf(
        "shaping %zu wizard strings, InterVariable 14 px, medians of 41 rounds, microseconds per string:\n"
        "  hb_shape %.2f   quor cold %.2f   quor missing %.2f   quor warm %.3f\n",
        wizard.size(), alone[0].hb, alone[0].cold, alone[0].miss, alone[0].warm);
    const std::vector<Times> all = measure(sets, faces);
    std::size_t strings = 0;
    double hb = 0, cold = 0, miss = 0, warm = 0;
    std::printf("six fonts, 14 px, medians of 41 rounds, microseconds per string:\n");
    for (std::size_t k = 0; k < sets.size(); ++k) {
        const double n = double(sets[k].strings.size());
        std::printf("  %-44s hb_shape %6.2f   cold %6.2f   missing %6.2f   warm %.3f\n", sets[k].name, all[k].hb,
                    all[k].cold, all[k].miss, all[k].warm);
        strings += sets[k].strings.size();
        // Weights each median by its number of strings, so large sets count for more: 10 strings
        // at 2 and 30 at 4 come to 140, or 3.5 a string, not 3.
        hb += n * all[k].hb, cold += n * all[k].cold, miss += n * all[k].miss, warm += n * all[k].warm;
    }
    // The ratios compare the weighted sums directly, since the number of strings would cancel out.
    // Above 1 means slower than hb_shape.
    std::printf("  all %zu strings: hb_shape %.2f   cold %.2f (%.2fx)   missing %.2f (%.2fx)   warm %.3f\n", strings,
                hb / double(strings), cold / double(strings), cold / hb, miss / double(strings), miss / hb,
                warm / double(strings));
    return 0;
}
