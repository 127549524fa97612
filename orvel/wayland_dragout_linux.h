// Native drag-out on Wayland: an in-application drag that carries export data and leaves the window
// becomes a drag of the compositor's, served from a copy of the bytes. SDL 3 has no drag source, so
// this speaks the protocol itself on a private queue of SDL's own connection, with the client
// library loaded at run time. Everything here runs on the UI thread.
//
// The run loop's entry points, per iteration:
//   dragout_dispatch()        after the SDL events were polled
//   dragout_prepare(...)      after a window's frame, while its store wants drag-out (collects serials)
//   dragout_maybe_start(...)  after the store's drag work, per window
//   dragout_in_progress()     true: the loop must not wait for events (the private queue needs turns)
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvel.h"

struct SDL_Window;

namespace orvel {

struct Widget_Store;

// ---- Serving the drop ----------------------------------------------------------------------

enum class Serve_Result {
    Done,     // every byte written
    Closed,   // the receiver closed its end (EPIPE)
    Stalled,  // no progress for `stall_ms`
    Failed,   // another write error
};

// Writes all `n` bytes to `fd` (a pipe from the compositor) and closes it. The receiver may read
// slowly, set its end non-blocking or give up: short writes go on, EINTR is retried, a full pipe is
// waited on until `stall_ms` pass without progress, and a closed reader ends the write without the
// SIGPIPE that would kill the process.
Serve_Result dragout_serve(int fd, const uint8_t* data, size_t n, int stall_ms = 1000);

// ---- The connection and the drag -----------------------------------------------------------

// The connection is ready for `display` (SDL's wl_display): library loaded, seat with a pointer,
// data-device manager bound. One private queue and registry per display; globals announced later
// arrive through dragout_dispatch.
bool ensure(void* display);

// Dispatches the private queue's pending events and flushes the display.
void dragout_dispatch();

// ensure() for the window's Wayland display, when it has one; X11 and others do nothing.
void dragout_prepare(SDL_Window* window);

struct Dragout_Window {
    SDL_Window* window = nullptr;
    Vec2 size{};     // logical
    Vec2 pointer{};  // logical, window-relative
    bool escape = false;
};

// Starts the native drag of the store's active drag when it carries export data and the pointer
// left the window; true when it started (the drag is then `promoted`).
bool dragout_maybe_start(Widget_Store& store, const Dragout_Window& w);

// Ends the native drag: source, icon surface and buffer destroyed, export copy freed. Only while one
// is in progress.
void dragout_finish();

bool dragout_in_progress();

}  // namespace orvel
