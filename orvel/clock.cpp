/*
 * Turns a monotonic reading, seconds plus nanoseconds, into one count.
 */
#include "clock.h"

#include <time.h>

namespace orvel {

int64_t monotonic_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace orvel
