#include "command.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

int64_t monotonic_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t delay_due_ns(int64_t now_ns, float seconds) {
    double ns = double(seconds) * 1e9;
    if (!(ns > 0)) return now_ns;  // NaN, zero, negative
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    // Compare in double before converting: a cast of an out-of-range double is undefined.
    if (ns >= double(max) - double(now_ns)) return max;
    return now_ns + int64_t(ns);
}

bool window_host_is_secondary(const Window_Host& host, Window_Id id) {
    if (!id || !host.target_ids) return false;
    std::vector<Window_Id> ids = host.target_ids();
    return ids.size() > 1 && std::find(ids.begin() + 1, ids.end(), id) != ids.end();
}

}  // namespace orvel
