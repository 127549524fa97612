// Figures, run by hand (never gated): shaping the wizard's strings with InterVariable at 14 px,
// libharfbuzz's hb_shape (font and buffer reused) beside the shape cache cold (every call a miss)
// and warm (every call a hit), in interleaved rounds; medians per string.
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "itemize/tables.h"
#include "quor/font.h"
#include "quor/shape_cache.h"
#include "wizard_strings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its samples by value, so sorting leaves the caller's vector alone. With the 41 rounds
// below, index 20 is the true middle; an even count would give the upper of the two middle values.
// The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const std::string path = std::string(QUOR_FONT_DIR) + "/InterVariable.ttf";
    std::ifstream f(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto font = std::make_unique<quor::Font>();
    // A file that cannot be opened gives no bytes, so the empty check also covers a wrong path.
    if (bytes.empty() || quor::font_load(bytes, std::pmr::get_default_resource(), *font) != quor::Error::None) {
        std::fprintf(stderr, "shape_bench: cannot load %s\n", path.c_str());
        return 1;
    }
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hb = hb_font_create(face);
    // 14 * 64 = 896 units per em, so HarfBuzz reports positions in 1/64 pixel.
    hb_font_set_scale(hb, 14 * 64, 14 * 64);
    hb_buffer_t* buf = hb_buffer_create();

    const std::vector<std::string> strings(std::begin(quor_test::k_wizard_strings),
                                           std::end(quor_test::k_wizard_strings));
    const double n = double(strings.size());
    const std::uint32_t latn = itemize::script_tag("latn");
    quor::Cache warm = quor::cache_make(std::pmr::get_default_resource(), 4096);
    // Filled before the clock starts, so that even the first round finds these strings cached.
    for (const std::string& s : strings) quor::shape_text_cached(*font, s, warm, latn, 14);

    std::vector<double> t_hb, t_cold, t_warm;
    // Volatile, and fed by all three loops, so the compiler cannot drop shaping whose result is
    // otherwise unused.
    volatile float sink = 0;
    for (int round = 0; round < 41; ++round) {
        auto t0 = Clock::now();
        for (const std::string& s : strings) {
            // Clearing keeps the buffer's storage but resets its direction and script, which is
            // why both are set again for each string.
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf8(buf, s.data(), int(s.size()), 0, int(s.size()));
            hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
            hb_buffer_set_script(buf, HB_SCRIPT_LATIN);
            hb_shape(hb, buf, nullptr, 0);
            sink = sink + float(hb_buffer_get_length(buf));
        }
        // Making the cold cache falls between t1 and t2, and destroying it between t3 and t4, so
        // neither is charged to any of the three figures.
        auto t1 = Clock::now();
        quor::Cache cold = quor::cache_make(std::pmr::get_default_resource(), 4096);
        auto t2 = Clock::now();
        for (const std::string& s : strings)
            sink = sink + float(quor::shape_text_cached(*font, s, cold, latn, 14).size());
        auto t3 = Clock::now();
        quor::cache_destroy(cold);
        auto t4 = Clock::now();
        for (const std::string& s : strings)
            sink = sink + float(quor::shape_text_cached(*font, s, warm, latn, 14).size());
        auto t5 = Clock::now();
        // Divides the time of a whole pass by the number of strings, so each round adds one
        // per-string average and the median is taken over rounds.
        auto us = [&](auto a, auto b) { return std::chrono::duration<double, std::micro>(b - a).count() / n; };
        t_hb.push_back(us(t0, t1));
        t_cold.push_back(us(t2, t3));
        t_warm.push_back(us(t4, t5));
    }
    std::printf(
        "shaping %zu wizard strings, InterVariable 14 px, medians of 41 rounds, microseconds per string:\n"
        "  hb_shape %.2f   quor cold %.2f   quor warm %.3f\n",
        strings.size(), median(t_hb), median(t_cold), median(t_warm));
    quor::cache_destroy(warm);
    hb_buffer_destroy(buf);
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return 0;
}
