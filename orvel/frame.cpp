/*
 * Keeps one arena per thread, so a reset empties only the caller's.
 */
#include "frame.h"

namespace orvel {

namespace {
thread_local std::pmr::monotonic_buffer_resource arena{64 * 1024};
}

std::pmr::memory_resource* frame_memory() {
    return &arena;
}

void frame_memory_reset() {
    arena.release();
}

}  // namespace orvel
