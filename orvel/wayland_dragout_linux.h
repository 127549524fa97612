// Native drag-out of application data on Wayland: the points where the run loop services it.
// Each does nothing until native drag-out exists; the loop already calls them where it must.
#pragma once

namespace orvel {

struct Renderer;
struct Window_Target;

// The connection of a native drag-out, made the first time a window's store asks for one.
struct Dragout {};

// Iteration step: dispatches the connection's pending events and flushes it.
void dragout_service(Dragout& d);
// Per window, after the store's frame work: starts a native drag when the active drag qualifies.
void dragout_start_if_wanted(Dragout& d, Renderer& r, Window_Target& t);
// Per window, after its frame: renders the drag icon off screen when the drag needs one.
void dragout_render_icon(Dragout& d, Renderer& r, Window_Target& t);
// Per window, after its frame: makes the connection when the store asks for drag-out.
void dragout_ensure_connection(Dragout& d, Window_Target& t);
// A native drag is in progress: the idle wait must not block, so its connection is serviced.
bool dragout_in_progress(const Dragout& d);
// Shutdown.
void dragout_release(Dragout& d);

}  // namespace orvel
