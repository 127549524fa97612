// The identity of a window target.
#pragma once

#include <cstdint>

namespace orvel {

// Handed out once per target and never reused, so an id kept past its window's close can
// never name a window opened later (an address could: the allocator hands it out again).
struct Window_Id {
    uint64_t value = 0;  // 0 names no window
    explicit operator bool() const { return value != 0; }
    bool operator==(const Window_Id&) const = default;
};

// A fresh id; safe to call from any thread.
Window_Id new_window_id();

}  // namespace orvel
