// Text measuring and drawing over a page of the installer's strings: `orvel_text_bench` (a benchmark,
// not a test). The text state is loaded as at start-up; a target stands in for the window. Each
// benchmark runs on the fallback atlas (engine:0) and on the text engine back end (engine:1).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "renderer.h"
#include "text.h"

using namespace orvel;

namespace {

const std::vector<std::string>& page() {
    static const std::vector<std::string> strings = [] {
        std::vector<std::string> s = {
            "Install Tolvane OS",
            "Welcome",
            "Language and region",
            "Choose the disk to install on",
            "Everything on the selected disk will be erased.",
            "Encrypt the disk",
            "A recovery key will be shown once the installation has finished. Write it down and keep it "
            "somewhere safe: without it or your passphrase nobody can read the disk, not even you.",
            "File system",
            "ext4 (simple and proven)",
            "btrfs with snapshots",
            "Your name",
            "User name",
            "Computer name",
            "Password",
            "Confirm password",
            "The passwords do not match.",
            "Summary",
            "Tolvane OS will be installed on Samsung SSD 980 PRO 1TB (/dev/nvme0n1), 931.5 GiB. The whole "
            "disk is encrypted with LUKS2 and formatted as btrfs with subvolumes for the system and home.",
            "Install Tolvane",
            "Back",
            "Next",
            "Copying the system…",
            "Configuring the boot loader",
            "Installation finished. Restart the computer and remove the installation medium.",
            "Copy log",
            "Try again",
            "Close",
            "Secure Boot is on. Turn it off in the firmware settings, then start the installer again.",
            "Quit",
            "Europe/London",
            "English (United Kingdom)",
            "Keyboard layout: gb",
        };
        return s;
    }();
    return strings;
}

struct Setup {
    Renderer r;
    Window_Target target;
    explicit Setup(bool engine) {
        text_load_fonts(r.text, 16384);
        if (engine) text_start_engine(r.text);
        text_load_emoji(r.text);
        target.scale = 1;
        target.frame_valid = true;
        r.cur = &target;
    }
    ~Setup() {
        r.cur = nullptr;
        text_destroy(r.text, r);
    }
};

Setup& setup(const benchmark::State& state) {
    static Setup fallback(false), engine(true);
    return state.range(0) ? engine : fallback;
}

void BM_MeasurePage(benchmark::State& state) {
    Setup& s = setup(state);
    for (auto _ : state) {
        for (const std::string& t : page()) benchmark::DoNotOptimize(measure_text(s.r, t, 0, 14));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page().size()));
}

void BM_LineAdvancesPage(benchmark::State& state) {
    Setup& s = setup(state);
    for (auto _ : state) {
        for (const std::string& t : page()) benchmark::DoNotOptimize(text_line_advances(s.r, t, 0, 14));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page().size()));
}

void BM_DrawPage(benchmark::State& state) {
    Setup& s = setup(state);
    for (auto _ : state) {
        float y = 20;
        for (const std::string& t : page()) {
            draw_text(s.r, t, 0, 10, y, {1, 1, 1, 1}, 14);
            y += 18;
        }
        state.PauseTiming();
        s.target.batch.vertices.clear();
        s.target.batch.indices.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page().size()));
}

// A page's strings on a fresh state, with each one measured and given carets first (a field's)
// when `measured_too`, as a page's first frame has it.
void first_page(benchmark::State& state, bool measured_too) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* fresh = new Setup(state.range(0) != 0);
        state.ResumeTiming();
        float y = 20;
        for (const std::string& t : page()) {
            if (measured_too) {
                benchmark::DoNotOptimize(measure_text(fresh->r, t, 0, 14));
                benchmark::DoNotOptimize(text_line_advances(fresh->r, t, 0, 14));
            }
            draw_text(fresh->r, t, 0, 10, y, {1, 1, 1, 1}, 14);
            y += 18;
        }
        state.PauseTiming();
        delete fresh;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page().size()));
}

// The first frame's drawing: every glyph rasterized into a fresh atlas (and, on the text engine,
// every run shaped).
void BM_FirstDrawPage(benchmark::State& state) {
    first_page(state, false);
}

// A first frame as a page has it: each string measured, given carets and drawn, on a fresh state,
// so the text engine lays each out once and serves the rest from that.
void BM_FirstFramePage(benchmark::State& state) {
    first_page(state, true);
}

// Wrapping every string of the page to 300 px, the cache emptied before each page (every lookup
// misses) or kept (every lookup hits, as in the frames after the first).
void BM_WrapPage(benchmark::State& state) {
    Setup& s = setup(state);
    const bool warm = state.range(1) != 0;
    text_frame_reset(s.r);
    for (auto _ : state) {
        if (!warm) text_frame_reset(s.r);
        for (const std::string& t : page()) benchmark::DoNotOptimize(wrap_text(s.r, t, 0, 300, 14));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page().size()));
}

BENCHMARK(BM_MeasurePage)->Arg(0)->Arg(1)->ArgName("engine");
BENCHMARK(BM_LineAdvancesPage)->Arg(0)->Arg(1)->ArgName("engine");
BENCHMARK(BM_DrawPage)->Arg(0)->Arg(1)->ArgName("engine");
BENCHMARK(BM_FirstDrawPage)->Arg(0)->Arg(1)->ArgName("engine");
BENCHMARK(BM_FirstFramePage)->Arg(0)->Arg(1)->ArgName("engine");
BENCHMARK(BM_WrapPage)->ArgNames({"engine", "warm"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
