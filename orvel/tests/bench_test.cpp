// Benchmark mode without a window: the setting, the summary line and the memory figure.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "app_bench.h"

namespace orvel {
namespace {

TEST(Bench, SettingFromTheVariable) {
    const struct {
        const char* text;
        int64_t budget;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"1", 1},
        {"5", 5},
        {"1100", 1100},
        {"0", 0},
        {"-3", 0},
        {"+7", 7},
        {"text", 0},
        {"12abc", 0},
        {" 5", 0},
        {"5 ", 0},
        {"0x10", 16},
        {"0X1f", 31},
        {"0b101", 5},
        {"0o17", 15},
        {"0d99", 99},
        {"010", 10},  // a leading zero is no octal prefix
        {"0x", 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", 0},  // past 64 bits: not a number, never wrapped
        {"99999999999999999999999", 0},
        {"-9223372036854775808", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(bench_budget_from(c.text), c.budget) << (c.text ? c.text : "(unset)");
}

// A huge budget is kept whole, and its reservation is capped instead of throwing.
TEST(Bench, HugeBudgetReservesACappedList) {
    Bench b;
    bench_start(b, "9223372036854775807");
    EXPECT_EQ(b.budget, std::numeric_limits<int64_t>::max());
    EXPECT_GE(b.frame_ms.capacity(), bench_reserve_cap);
    EXPECT_LT(b.frame_ms.capacity(), 2 * bench_reserve_cap);
    bench_start(b, "5");
    EXPECT_GE(b.frame_ms.capacity(), 5u);
    EXPECT_GT(b.rss_start_kb, 0);
}

TEST(Bench, SummaryLine) {
    std::vector<double> times{40, 10, 30, 20};
    EXPECT_EQ(bench_summary_line(times, 1000, 1250),
              "ORVEL_BENCH_STATS frames=4 avg_ms=25.000 p50_ms=30.000 p95_ms=40.000 p99_ms=40.000 min_ms=10.000 "
              "max_ms=40.000 fps=40.0 rss_start_kb=1000 rss_end_kb=1250 rss_growth_kb=250");
    EXPECT_EQ(bench_summary_line({}, 1000, 1250), "ORVEL_BENCH_STATS frames=0");
    // An unreadable figure stays -1 and the growth is computed from it as it is.
    EXPECT_NE(bench_summary_line(times, -1, 900).find("rss_start_kb=-1 rss_end_kb=900 rss_growth_kb=901"),
              std::string::npos);
}

// The first drawing iteration counts but is not timed; the budget's last frame prints and ends.
TEST(Bench, FramesCountedAndTimed) {
    Bench b;
    bench_start(b, "3");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bench_frame(b, true, 1'000'000'000, 900'000'000));
    EXPECT_FALSE(bench_frame(b, false, 1'016'000'000, 1'000'000'000));
    EXPECT_TRUE(bench_frame(b, false, 1'050'000'000, 1'016'000'000));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.frame_ms, (std::vector<double>{16, 34}));
    EXPECT_EQ(out.rfind("ORVEL_BENCH_STATS frames=2 avg_ms=25.000 p50_ms=34.000 ", 0), 0u) << out;
    Bench off;
    bench_start(off, "0");
    EXPECT_FALSE(bench_frame(off, true, 1, 0));
    EXPECT_TRUE(off.frame_ms.empty());
}

TEST(Bench, ResidentSizeFromProc) {
    long kb = _bench_rss_kb();
    EXPECT_GT(kb, 1000);
    std::vector<char> block(64 << 20, 1);  // touched: resident
    EXPECT_GE(_bench_rss_kb(), kb + 60 * 1024);
    EXPECT_EQ(block[12345], 1);
}

}  // namespace
}  // namespace orvel
