// Folding SDL 3 events into the window records they belong to.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "orvel/platform_types.h"

union SDL_Event;

namespace orvel {

struct Window_Sizes {
    std::array<uint32_t, 2> size_logical{};
    std::array<uint32_t, 2> size_px{};
    float scale = 1.0f;
    bool operator==(const Window_Sizes&) const = default;
};

// From the sizes SDL reports: logical axes at least 1, a pixel axis below 1 falls back to the
// logical one, scale the mean of the two ratios and never below 1.
Window_Sizes window_sizes_from(int logical_w, int logical_h, int px_w, int px_h);

// Clears the window's per-iteration input and its five iteration flags.
void window_reset_iteration(Window& w);

// The window an event belongs to: windows[0] is the main window; null when the event names a
// window that is not (or no longer) open.
Window* window_for_event(std::span<Window* const> windows, const SDL_Event& e);

// Routes one event to its window and applies it there; returns that window or null.
Window* window_apply_event(std::span<Window* const> windows, const SDL_Event& e);

// Applies one event to a window already chosen for it.
void window_apply_event_to(Window& w, const SDL_Event& e);

}  // namespace orvel
