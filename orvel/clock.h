// The clock for due times, deadlines and intervals inside the process.
#pragma once

#include <cstdint>

namespace orvel {

// CLOCK_MONOTONIC in nanoseconds. Delays and redraw deadlines use it, never the wall clock: a
// wall-clock step backwards (network time correcting a live session's clock) would otherwise
// hold every delayed message and deadline for the size of the step. Nothing outside the process
// sees these values.
int64_t monotonic_now_ns();

}  // namespace orvel
