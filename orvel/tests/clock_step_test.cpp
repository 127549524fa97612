// Run with libfaketime preloaded (see CMakeLists.txt): the test moves the wall clock by
// rewriting the offset file that libfaketime re-reads on every clock call, while the
// monotonic clock runs on untouched.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"

namespace orvel {
namespace {

int64_t read_clock(clockid_t c) {
    timespec ts{};
    clock_gettime(c, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void set_wall_offset(const std::string& offset) {
    const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
    ASSERT_NE(file, nullptr) << "FAKETIME_TIMESTAMP_FILE is not set";
    std::ofstream(file, std::ios::trunc) << offset << "\n";
}

// Fault: with due times on the wall clock, a step back of an hour (network time correcting a
// live session's clock) would hold this delay, and the installer's progress ticks, for an hour.
TEST(Clock_Step, WallClockSteppedBackDoesNotHoldDelayedMessages) {
    set_wall_offset("+0");
    const int64_t wall_before = read_clock(CLOCK_REALTIME);
    std::vector<std::string> msgs;
    std::vector<Pending_Delay<std::string>> pending;
    Command_Env<std::string> env;  // the framework's own clock
    env.msgs = &msgs;
    env.pending = &pending;
    const int64_t start = read_clock(CLOCK_MONOTONIC);
    process_command(Command<std::string>::delay("tick", 0.15f), env);

    set_wall_offset("-3600");
    const int64_t wall_after = read_clock(CLOCK_REALTIME);
    ASSERT_LT(wall_after, wall_before - int64_t(3000) * 1000000000)
        << "the wall clock did not step back: is libfaketime preloaded?";

    // Poll as the loop's iterations would, for at most two real seconds.
    while (msgs.empty() && read_clock(CLOCK_MONOTONIC) - start < 2000000000) {
        drain_due_delays(pending, msgs);
        if (msgs.empty()) usleep(5000);
    }
    const int64_t waited = read_clock(CLOCK_MONOTONIC) - start;
    EXPECT_EQ(msgs, std::vector<std::string>{"tick"});
    EXPECT_GE(waited, 150000000);  // not early either
    EXPECT_TRUE(pending.empty());
    set_wall_offset("+0");
}

}  // namespace
}  // namespace orvel
