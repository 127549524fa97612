// The run loop's non-generic pieces: start-up and teardown of the renderer, the draw decision,
// the idle wait, pacing, text input, the cursor and the drag visual.
#include "app_run.h"

#include <SDL3/SDL.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "renderer_debug.h"

namespace orvel {

// update_ran carries over from the previous iteration: run builds the views before it applies
// messages, so a state changed by a pass reaches the screen only through one more draw.
bool iteration_draws(const Draw_Reasons& w) {
    return w.first_iteration || w.window_events || w.system_theme_changed || w.messages_queued || w.text_input_due ||
           w.deadline_due || w.update_ran || w.continuous || w.bench;
}

bool run_start_renderer(Renderer& r, Window& main_window, bool continuous, const Renderer_Debug* debug) {
    r.widget_hooks = widget_store_hooks();
    if (renderer_init(r, main_window, !continuous, debug)) return true;
    // Also cleans up after a renderer_init that stopped partway. The caller just returns and must
    // not tear down again.
    run_teardown(r, main_window);
    return false;
}

// The order matters: the renderer's Vulkan objects depend on the window, and the window on SDL. A
// null handle is skipped.
void run_teardown(Renderer& r, Window& main_window) {
    renderer_destroy(r);
    if (main_window.handle) SDL_DestroyWindow(main_window.handle);
    main_window.handle = nullptr;
    SDL_Quit();
}

int64_t frame_interval_ns(const Window& main_window) {
    constexpr int64_t fallback = 16'666'667;
    SDL_DisplayID display = SDL_GetDisplayForWindow(main_window.handle);
    if (display == 0) return fallback;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(display);
    // Written as a negated comparison so that NaN falls back too, as does the 0 SDL gives for an
    // unknown rate. 144 Hz yields 6,944,444 ns.
    if (!mode || !(mode->refresh_rate > 1.0f)) return fallback;
    return int64_t(1e9 / double(mode->refresh_rate));
}

namespace {

// This clock is not slewed by time synchronisation. Compare its readings only with each other, not
// with monotonic_now_ns.
int64_t raw_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void pace_mailbox(const Renderer& r, int64_t interval_ns, int64_t& last_present_raw_ns) {
    if (r.present_mode != VK_PRESENT_MODE_MAILBOX_KHR) return;
    // 0 means no frame has been paced yet, so the first one does not sleep. With a 16,666,667 ns
    // interval and 10,000,000 ns elapsed, 6,666,667 ns are left to sleep.
    if (last_present_raw_ns != 0) {
        int64_t left = last_present_raw_ns + interval_ns - raw_now_ns();
        if (left > 0) {
            // A signal can end nanosleep early; the loop then sleeps only for the remainder.
            timespec req{time_t(left / 1'000'000'000), long(left % 1'000'000'000)}, rem{};
            while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
        }
    }
    // Read again after the sleep rather than advanced by one interval, so a late frame does not
    // make the following ones hurry to catch up.
    last_present_raw_ns = raw_now_ns();
}

void wait_for_events(int ms) {
    if (ms > 0) SDL_WaitEventTimeout(nullptr, ms);
}

void sync_text_input(const Window& w, bool wanted) {
    if (!w.handle) return;
    // Asking SDL for the actual state lets run call this for each window on every drawn frame,
    // while start and stop happen only on a change.
    bool active = SDL_TextInputActive(w.handle);
    if (wanted && !active)
        SDL_StartTextInput(w.handle);
    else if (!wanted && active)
        SDL_StopTextInput(w.handle);
}

namespace {

SDL_SystemCursor system_cursor_for(Cursor_Shape s) {
    switch (s) {
        case Cursor_Shape::Pointer:
            return SDL_SYSTEM_CURSOR_POINTER;
        case Cursor_Shape::Text:
            return SDL_SYSTEM_CURSOR_TEXT;
        case Cursor_Shape::Crosshair:
            return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case Cursor_Shape::Move:
            return SDL_SYSTEM_CURSOR_MOVE;
        case Cursor_Shape::NS_Resize:
            return SDL_SYSTEM_CURSOR_NS_RESIZE;
        case Cursor_Shape::EW_Resize:
            return SDL_SYSTEM_CURSOR_EW_RESIZE;
        case Cursor_Shape::NWSE_Resize:
            return SDL_SYSTEM_CURSOR_NWSE_RESIZE;
        case Cursor_Shape::NESW_Resize:
            return SDL_SYSTEM_CURSOR_NESW_RESIZE;
        case Cursor_Shape::Not_Allowed:
            return SDL_SYSTEM_CURSOR_NOT_ALLOWED;
        case Cursor_Shape::Default:
        default:
            return SDL_SYSTEM_CURSOR_DEFAULT;
    }
}

}  // namespace

void cursor_apply(Cursor_State& c, Cursor_Shape shape) {
    if (c.applied && c.last == shape) return;
    c.applied = true;
    c.last = shape;
    size_t i = size_t(shape);
    // A shape beyond the array uses slot 0 instead of indexing past the end.
    if (i >= c.cursors.size()) i = 0;
    if (!c.cursors[i]) c.cursors[i] = SDL_CreateSystemCursor(system_cursor_for(shape));
    if (c.cursors[i]) SDL_SetCursor(c.cursors[i]);
}

// Must run before SDL_Quit. Clearing applied makes a later cursor_apply set its shape even if it
// equals the last one.
void cursor_release(Cursor_State& c) {
    for (SDL_Cursor*& k : c.cursors) {
        if (k) SDL_DestroyCursor(k);
        k = nullptr;
    }
    c.applied = false;
}

void draw_drag_visual(Renderer& r, const Widget_Store& s, const Input& in) {
    const Active_Drag& d = s.drag;
    if (!d.active || !d.visual_valid || d.promoted || !d.visual) return;
    Vec2 size = view_size(r, *d.visual);
    // std::clamp needs low <= high, hence the max, and would let NaN through. A grab offset of 50
    // in a visual 30 wide becomes 30, keeping the pointer on its edge.
    auto clamp = [](float v, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, std::max(hi, 0.0f)); };
    float gx = clamp(d.grab_offset[0], size[0]), gy = clamp(d.grab_offset[1], size[1]);
    render_view(r, *d.visual, {in.mouse_pos[0] - gx, in.mouse_pos[1] - gy}, size);
}

void note_user_actions(std::span<Window* const> windows, int64_t now_ns) {
    for (Window* w : windows) {
        const Input& in = w->input;
        bool pressed = in.pen_pressed;
        for (bool b : in.mouse_pressed_raw) pressed = pressed || b;
        // Pointer movement alone does not count. The 0 case gives a new window a starting time.
        if (w->last_action_ns == 0 || pressed || !in.keys_pressed.empty() || !in.text.empty())
            w->last_action_ns = now_ns;
    }
}

// One qualifying window is enough. The result feeds both the draw decision and the idle wait, so
// the two agree on when blinking stops.
bool caret_live(const Renderer& r, int64_t now_ns) {
    for (const Window_Target* t : r.targets)
        if (t->widgets && t->platform && t->widgets->wants_text_input &&
            now_ns - t->platform->last_action_ns < caret_still_after_ns)
            return true;
    return false;
}

int64_t earliest_store_deadline(const Renderer& r) {
    int64_t best = 0;
    for (const Window_Target* t : r.targets) {
        if (!t->widgets) continue;
        int64_t d = t->widgets->next_frame_deadline_ns;
        // 0 must be skipped or it would win every comparison: 0, 900 and 400 give 400.
        if (d != 0 && (best == 0 || d < best)) best = d;
    }
    return best;
}

void report_no_wake_event() {
    std::fputs(
        "orvel: SDL_RegisterEvents failed (cmd_thread wakes will be missed; lazy-redraw apps may stutter on async "
        "results)\n",
        stderr);
}

}  // namespace orvel
