// Benchmark mode: with ORVEL_BENCH_FRAMES set to a positive number the loop redraws continuously,
// times every iteration, and after that many frames prints one statistics line and closes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvel {

// The frame budget from the variable's text: a whole signed 64-bit number (0x, 0o, 0b and 0d
// prefixes accepted) above 0, else 0 (off). Kept 64-bit: a large budget neither wraps nor throws.
int64_t bench_budget_from(const char* text);

// At most this many frame times are reserved up front; a larger budget grows the list as it goes.
inline constexpr size_t bench_reserve_cap = size_t(1) << 20;

struct Bench {
    int64_t budget = 0;  // 0: off
    std::vector<double> frame_ms;
    int64_t frames = 0;  // drawing iterations counted, the first (untimed) one included
    long rss_start_kb = -1;
};

// Start-up: reads ORVEL_BENCH_FRAMES, reserves the list and takes the starting memory figure.
void bench_start(Bench& b, const char* env_value);

// After a drawing iteration's cursor is applied: times the iteration that just ended (all but the
// first), counts it, and prints the summary when the budget is reached. True then: the run ends.
bool bench_frame(Bench& b, bool first_iteration, int64_t now_ns, int64_t last_frame_ns);

// The process's resident size in KiB from /proc/self/statm, or -1.
long _bench_rss_kb();

// The statistics line, without its newline.
std::string bench_summary_line(std::span<const double> frame_ms, long rss_start_kb, long rss_end_kb);
// Prints it on standard output.
void _bench_emit_summary(std::span<const double> frame_ms, long rss_start_kb, long rss_end_kb);

}  // namespace orvel
