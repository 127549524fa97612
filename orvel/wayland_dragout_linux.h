// Native drag-out on Wayland: an in-application drag that carries export data and leaves the window
// becomes a drag of the compositor's, served from a copy of the bytes. SDL 3 has no drag source, so
// this speaks the protocol itself on a private queue of SDL's own connection, with the client
// library loaded at run time. Everything here runs on the UI thread.

#pragma once

#include <cstddef>
#include <cstdint>

#include "orvel.h"

struct SDL_Window;

namespace orvel {

struct Widget_Store;
struct Renderer;
struct Window_Target;

// ---- The run loop's points -----------------------------------------------------------------
// The connection is process-wide (the library is loaded once); the loop's record is its handle.

struct Dragout {};

// Iteration step, after the SDL events: dispatches the connection's pending events and flushes it.
void dragout_service(Dragout& d);
// Per window, after the store's frame work: starts a native drag when the active drag qualifies.
void dragout_start_if_wanted(Dragout& d, Renderer& r, Window_Target& t);
// Per window, after its frame: renders the drag icon off screen when the drag needs one.
void dragout_render_icon(Dragout& d, Renderer& r, Window_Target& t);
// Per window, after its frame: makes the connection when the store asks for drag-out, so that
// pointer serials are collected before any drag.
void dragout_ensure_connection(Dragout& d, Window_Target& t);
// A native drag is in progress: the idle wait must not block, so its connection is serviced.
bool dragout_in_progress(const Dragout& d);
// Shutdown, while the display is still open: a drag in progress is finished.
void dragout_release(Dragout& d);

// ---- Serving the drop ----------------------------------------------------------------------

enum class Serve_Result {
    Done,     // every byte written
    Closed,   // the receiver closed its end (EPIPE)
    Stalled,  // no progress for `stall_ms`
    Overdue,  // not all written within `deadline_ms`
    Failed,   // another write error
};

// Writes all `n` bytes to `fd` (a pipe from the compositor) and closes it. The receiver may read
// slowly, set its end non-blocking or give up: short writes go on, EINTR is retried, a full pipe is
// waited on until `stall_ms` pass without progress or `deadline_ms` since the start (the UI thread
// waits here, and a receiver that takes a little now and then must not hold it for as long as it
// likes), and a closed reader ends the write without the SIGPIPE that would kill the process.
Serve_Result dragout_serve(int fd, const uint8_t* data, size_t n, int stall_ms = 1000, int deadline_ms = 2000);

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

}  // namespace orvel
