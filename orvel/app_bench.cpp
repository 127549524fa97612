/*
 * Turns the text of an environment value into a frame budget, gathers one duration per timed
 * iteration and reduces them to a line of averages and percentiles. bench_start has to run first,
 * because it resets the record that bench_frame then fills. The clock readings come from the
 * caller, while resident memory is read here at the start and again for the summary.
 */
#include "app_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace orvel {

int64_t bench_budget_from(const char* text) {
    if (!text) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && p[1] != '\0') {
        switch (p[1]) {
            case 'x':
            case 'X':
                base = 16;
                break;
            case 'o':
                base = 8;
                break;
            case 'b':
                base = 2;
                break;
            case 'd':
                base = 10;
                break;
            default:
                // A leading zero with no known letter after it stays decimal, so 010 is ten, not
                // eight.
                base = 0;
                break;
        }
        if (base != 0)
            p += 2;
        else
            base = 10;
    }
    // Catches an empty text, a bare sign or a bare prefix such as 0x.
    if (*p == '\0') return 0;
    uint64_t value = 0;
    const uint64_t limit =
        negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'z')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'Z')
            digit = *p - 'A' + 10;
        else
            return 0;
        if (digit >= base) return 0;
        // Dividing the limit keeps the test itself from overflowing before the multiplication
        // below.
        if (value > (limit - uint64_t(digit)) / uint64_t(base)) return 0;  // out of range: not a number
        value = value * uint64_t(base) + uint64_t(digit);
    }
    if (negative || value == 0) return 0;
    return int64_t(value);
}

void bench_start(Bench& b, const char* env_value) {
    b = Bench{};
    b.budget = bench_budget_from(env_value);
    if (b.budget > 0) b.frame_ms.reserve(size_t(std::min<int64_t>(b.budget, int64_t(bench_reserve_cap))));
    b.rss_start_kb = _bench_rss_kb();
}

bool bench_frame(Bench& b, bool first_iteration, int64_t now_ns, int64_t last_frame_ns) {
    if (b.budget == 0) return false;
    // The first iteration has no earlier frame to measure from, so a budget of 3 yields two times
    // and a budget of 1 yields none.
    if (!first_iteration) b.frame_ms.push_back(double(now_ns - last_frame_ns) / 1e6);
    ++b.frames;
    if (b.frames < b.budget) return false;
    _bench_emit_summary(b.frame_ms, b.rss_start_kb, _bench_rss_kb());
    return true;
}

// Takes the second field, a count of pages: "5000 1200 ..." with 4096-byte pages gives 1200 * 4 =
// 4800.
long _bench_rss_kb() {
    std::ifstream f("/proc/self/statm");
    if (!f) return -1;
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t sp = text.find(' ');
    if (sp == std::string::npos) return -1;
    size_t end = text.find_first_of(" \n", sp + 1);
    std::string field = text.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return -1;
    long page_kb = sysconf(_SC_PAGESIZE) / 1024;
    return std::stol(field) * (page_kb > 0 ? page_kb : 4);
}

std::string bench_summary_line(std::span<const double> frame_ms, long rss_start_kb, long rss_end_kb) {
    const size_t n = frame_ms.size();
    // Returning here keeps the average, front() and n - 1 below from meeting an empty list.
    if (n == 0) return "ORVEL_BENCH_STATS frames=0";
    std::vector<double> sorted(frame_ms.begin(), frame_ms.end());
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double t : sorted) sum += t;
    double avg = sum / double(n);
    // Picks an existing sample without interpolating: for ten times, p50 is index 5 and p95 is
    // index 9. The cap at n - 1 keeps the index inside the list.
    auto pct = [&](double p) { return sorted[std::min(size_t(double(n) * p), n - 1)]; };
    char line[512];
    std::snprintf(line, sizeof line,
                  "ORVEL_BENCH_STATS frames=%zu avg_ms=%.3f p50_ms=%.3f p95_ms=%.3f p99_ms=%.3f min_ms=%.3f "
                  "max_ms=%.3f fps=%.1f rss_start_kb=%ld rss_end_kb=%ld rss_growth_kb=%ld",
                  n, avg, pct(0.5), pct(0.95), pct(0.99), sorted.front(), sorted.back(), 1000.0 / avg, rss_start_kb,
                  rss_end_kb, rss_end_kb - rss_start_kb);
    return line;
}

void _bench_emit_summary(std::span<const double> frame_ms, long rss_start_kb, long rss_end_kb) {
    std::printf("%s\n", bench_summary_line(frame_ms, rss_start_kb, rss_end_kb).c_str());
    // Flushed so that the line is delivered at once even when output goes to a pipe.
    std::fflush(stdout);
}

}  // namespace orvel
