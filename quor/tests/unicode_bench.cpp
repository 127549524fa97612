// Figures for the Unicode packages, run by hand (not a test): build/release/quor/tests/quor_unicode_bench
#include <array>
#include <chrono>
#include <cstdio>
#include <memory_resource>
#include <string>
#include <vector>

#include "bidi/levels.h"
#include "bidi/tables.h"
#include "itemize/grapheme.h"
#include "itemize/tables.h"
#include "linebreak/linebreak.h"
#include "shape/tables.h"
#include "test_utf8.h"
#include "utf8.h"

namespace {

// Times the Unicode property lookups over the whole code space, then grapheme segmentation, bidi
// level resolution and line breaking over one mixed paragraph, and prints the averages. Both
// halves go through ns_per, which times a callable once and divides by the count it is given. Each
// timed loop stores a result in this volatile, so the compiler can't drop the work as unused.
volatile std::uint32_t g_sink;

// count is only the divisor: f runs once and has to do that many operations itself, or the figure
// is off by the ratio.
template <class F>
double ns_per(long count, F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(count);
}

template <class Lookup>
void lookup(const char* name, Lookup l) {
    // 0x110000 code points in four passes make 4,456,448 calls; the 4 has to match the loop below.
    double ns = ns_per(0x110000L * 4, [&] {
        std::uint32_t s = 0;
        for (int r = 0; r < 4; ++r)
            for (std::int32_t cp = 0; cp < 0x110000; ++cp) s += static_cast<std::uint32_t>(l(cp));
        g_sink = s;
    });
    std::printf("%-24s %6.1f ns per lookup\n", name, ns);
}

}  // namespace

int main() {
    lookup("bidi::lookup_class", bidi::lookup_class);
    lookup("itemize::lookup_script", itemize::lookup_script);
    lookup("itemize::lookup_gcb", itemize::lookup_gcb);
    lookup("itemize::lookup_incb", itemize::lookup_incb);
    lookup("linebreak::lookup_lb", linebreak::lookup_lb);
    lookup("shape::lookup_joining", shape::lookup_joining);
    lookup("shape::lookup_isc", shape::lookup_isc);
    lookup("shape::lookup_ipc", shape::lookup_ipc);

    // A wizard-sized paragraph mixing scripts, marks, emoji and both directions.
    std::string para = "Install Tolvane OS on the disk (500 GB) — שלום עולם, مرحبا بالعالم 123; ";
    para += utf8({0x915, 0x94D, 0x937, ' ', 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, ' ', 0x1F1E9, 0x1F1EA});
    para += " Encrypt the disk?";
    std::vector<char32_t> cps;
    for (std::size_t pos = 0; pos < para.size();) {
        const Utf8_Step d = utf8_decode_strict(para, pos);
        cps.push_back(d.cp);
        pos += d.len;
    }
    const long rounds = 20000;
    double g = ns_per(rounds, [&] {
        std::size_t n = 0;
        for (long r = 0; r < rounds; ++r) {
            itemize::Grapheme_Iterator it{para};
            while (itemize::grapheme_iter_next(it).ok) ++n;
        }
        g_sink = static_cast<std::uint32_t>(n);
    });
    std::array<char, 1 << 15> buffer;
    std::pmr::monotonic_buffer_resource mem(buffer.data(), buffer.size());
    double b = ns_per(rounds, [&] {
        for (long r = 0; r < rounds; ++r) {
            g_sink = bidi::resolve_levels(para, 0, &mem, &mem).levels.size();
            // Rewinds the arena to the start of the stack buffer between rounds; otherwise
            // allocations pile up past 32 KiB and spill to the default resource, whose cost would
            // be timed too. The result is a temporary, destroyed before its memory is released.
            mem.release();
        }
    });
    std::vector<std::uint8_t> allowed(cps.size()), mandatory(cps.size());
    double l = ns_per(rounds, [&] {
        for (long r = 0; r < rounds; ++r) linebreak::find_breaks(cps, allowed, mandatory);
        // Index 5 needs a paragraph of at least six code points.
        g_sink = allowed[5];
    });
    std::printf("paragraph of %zu bytes, %zu code points:\n", para.size(), cps.size());
    std::printf("  grapheme clusters        %6.2f us\n", g / 1000);
    std::printf("  bidi::resolve_levels     %6.2f us\n", b / 1000);
    std::printf("  linebreak::find_breaks   %6.2f us\n", l / 1000);
}
