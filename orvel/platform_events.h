// Folding SDL 3 events into the window records they belong to.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform.h"

union SDL_Event;

namespace orvel {

// Clears the window's per-iteration input and its five iteration flags.
void window_reset_iteration(Window& w);

// The window an event belongs to: windows[0] is the main window; null when the event names a
// window that is not (or no longer) open.
Window* window_for_event(std::span<Window* const> windows, const SDL_Event& e);

// Routes one event to its window and applies it there; returns that window or null.
Window* window_apply_event(std::span<Window* const> windows, const SDL_Event& e);

// Polls every pending SDL event and applies each to its window (the loop's event step).
void window_poll_events(std::span<Window* const> windows);

// Applies one event to a window already chosen for it.
void window_apply_event_to(Window& w, const SDL_Event& e);

}  // namespace orvel
