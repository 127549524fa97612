// orvel::run: the whole life of an application. It opens the main window and brings up drawing
// and text, asks the application for its first state, then turns events, timers, file results
// and worker results into messages, redraws every window when something may have changed, feeds
// every message to update and runs the commands it returns, and tears everything down when the
// main window closes. Everything here runs on the thread that called run.
//
// Sections: the loop's own pieces (app_run.cpp) · start-up · one iteration · shutdown.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app.h"
#include "app_bench.h"
#include "command.h"
#include "command_io.h"
#include "frame.h"
#include "layout.h"
#include "platform_events.h"
#include "renderer.h"
#include "thread.h"
#include "wayland_dragout_linux.h"
#include "widget.h"

struct SDL_Cursor;

namespace orvel {

struct Renderer_Debug;

// ---- the loop's own pieces ------------------------------------------------------------------

// What a test hands run: the validation layer, and a look at each iteration as it ends.
struct Run_Probe {
    const Renderer_Debug* renderer = nullptr;
    void* user = nullptr;
    // drew: the iteration drew; else wait_ms is the idle wait it chose (0: none).
    void (*on_iteration)(void* user, bool drew, int wait_ms) = nullptr;
};

// Why an iteration draws; any one is enough.
struct Draw_Reasons {
    bool first_iteration = false;
    bool window_events = false;  // an event or a resize on any window
    bool system_theme_changed = false;
    bool messages_queued = false;
    bool text_input_due = false;  // a focused field's caret is live and its last frame is 500 ms old
    bool deadline_due = false;    // some window's redraw deadline has come
    bool update_ran = false;
    bool continuous = false;
    bool bench = false;
};
bool iteration_draws(const Draw_Reasons& why);

inline constexpr int64_t text_input_redraw_ns = 500'000'000;
// A focused field's caret stands still this long after the window's last key, typed text or
// press: no more 500 ms redraws until the next one (a software renderer pays a whole frame for
// each).
inline constexpr int64_t caret_still_after_ns = 10'000'000'000;

// Stamps each window that saw a key, typed text or a press in this iteration, and a window in
// its first iteration.
void note_user_actions(std::span<Window* const> windows, int64_t now_ns);
// Some window asked for text input in its last drawn frame and saw a key or press within the
// last caret_still_after_ns: its caret still wants the 500 ms redraws.
bool caret_live(const Renderer& r, int64_t now_ns);
// A window whose frame could not begin (no swapchain yet, an out-of-date one) is tried again this
// long after, even when nothing else happens: its first picture must not wait for an event.
inline constexpr int64_t skipped_frame_retry_ns = 100'000'000;

// The earlier of two deadlines, 0 meaning none.
inline int64_t earlier_deadline(int64_t a, int64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// The window's renderer and text up; on failure everything made so far is gone, the window
// destroyed and SDL quit (the failing step printed its line).
bool run_start_renderer(Renderer& r, Window& main_window, bool continuous, const Renderer_Debug* debug);
// Start-up's last failure point and shutdown's end: the renderer, then the main window, then SDL.
void run_teardown(Renderer& r, Window& main_window);

// 1e9 / the display's refresh rate, or 16,666,667 ns without a usable mode.
int64_t frame_interval_ns(const Window& main_window);

// Mailbox presentation draws frames nobody sees: sleep until a frame interval after the last one.
void pace_mailbox(const Renderer& r, int64_t interval_ns, int64_t& last_present_raw_ns);

// Blocks for events for at most `ms` (nothing for 0); the event stays queued for the next poll.
void wait_for_events(int ms);

// Starts or stops the window's text input as its store asks.
void sync_text_input(const Window& w, bool wanted);

// The one cursor of the application: a system cursor per shape, made on first use.
struct Cursor_State {
    std::array<SDL_Cursor*, 10> cursors{};
    bool applied = false;
    Cursor_Shape last = Cursor_Shape::Default;
};
void cursor_apply(Cursor_State& c, Cursor_Shape shape);
void cursor_release(Cursor_State& c);

// An in-application drag's visual, under the pointer at its grab offset (after the overlays).
void draw_drag_visual(Renderer& r, const Widget_Store& s, const Input& in);

// The earliest redraw deadline of any window, 0 for none.
int64_t earliest_store_deadline(const Renderer& r);

// The line for a wake-up event type SDL could not give.
void report_no_wake_event();

// ---- the run --------------------------------------------------------------------------------

// Runs the application until its main window closes. False when start-up failed (its line is on
// standard error), so that a program can exit non-zero.
template <class State, class Msg>
bool run(App<State, Msg> app, const Run_Probe* probe = nullptr) {
    // ---- start-up ----
    Image_Prefetch prefetch = image_prefetch(app.prefetch_images);
    Window main_window;
    if (!window_open(main_window, app.title, app.size, app.geometry, app.window_flags)) return false;
    if (app.on_window_created) app.on_window_created(&main_window);
    Window_Geometry last_geometry = app.geometry;

    Renderer r;
    if (!run_start_renderer(r, main_window, app.continuous, probe ? probe->renderer : nullptr)) return false;
    r.images.prefetched = std::move(prefetch);

    Theme theme = app.theme;
    Labels labels = labels_with_defaults(app.labels);
    State state = app.init();

    std::vector<Msg> msgs;
    std::vector<Pending_Delay<Msg>> pending;
    std::vector<Window_Op<Msg>> windows_pending;
    std::vector<Window_Close_Reg<Msg>> regs;
    Io_State<Msg> io;
    std::string io_reason;
    if (!io_state_init(io, main_window.handle, &io_reason)) {
        std::fprintf(stderr, "%s\n", io_reason.c_str());
        run_teardown(r, main_window);
        return false;
    }
    Thread_Pool<Msg> pool;
    thread_pool_init(pool);
    if (pool.wake_event == 0)
        report_no_wake_event();
    else
        io_state_wake_with(io, pool.wake_event);

    bool quit = false;
    Command_Env<Msg> env;
    env.msgs = &msgs;
    env.pending = &pending;
    env.io = &io;
    env.windows_pending = &windows_pending;
    env.thread_pool = &pool;
    env.theme = &theme;
    env.quit_requested = &quit;
    const Window_Host host = renderer_window_host(r, theme);
    if (app.on_start) process_command(app.on_start(state), env);

    int64_t last_frame_ns = monotonic_now_ns();
    int64_t last_present_raw_ns = 0;
    const int64_t interval_ns = frame_interval_ns(main_window);
    Bench bench;
    bench_start(bench, std::getenv("ORVEL_BENCH_FRAMES"));
    Cursor_State cursor;
    Dragout dragout;

    bool first = true, update_ran = false;
    int64_t retry_skipped_ns = 0;
    std::vector<Hook_Window> hook_windows;
    std::vector<Window*> windows;

    // ---- iterations ----
    while (!main_window.should_close) {
        windows.clear();
        hook_windows.clear();
        for (Window_Target* t : r.targets) {
            windows.push_back(t->platform);
            hook_windows.push_back({t->platform, t->id});
        }
        for (Window* w : windows) window_reset_iteration(*w);
        window_poll_events(windows);
        note_user_actions(windows, monotonic_now_ns());
        dragout_service(dragout);
        run_window_hooks(app, hook_windows, msgs);
        close_marked_secondary_windows(host, regs, msgs);
        targets_rebuild_resized(r);
        run_system_theme_hook(app, main_window, msgs);
        run_geometry_hook(app, main_window, last_geometry, msgs);
        drain_due_delays(pending, msgs);
        io_tick(io);
        drain_io(io, msgs);
        thread_pool_drain(pool, msgs);

        // Closing windows above changed the target list: what follows sees the open ones only.
        const int64_t now = monotonic_now_ns();
        Draw_Reasons why;
        why.first_iteration = first;
        for (const Window_Target* t : r.targets)
            why.window_events = why.window_events || t->platform->had_events || t->platform->resized;
        why.system_theme_changed = main_window.system_theme_changed;
        why.messages_queued = !msgs.empty();
        const bool caret = caret_live(r, now);
        why.text_input_due = caret && now - last_frame_ns >= text_input_redraw_ns;
        int64_t deadline = earlier_deadline(earliest_store_deadline(r), retry_skipped_ns);
        why.deadline_due = deadline != 0 && deadline <= now;
        why.update_ran = update_ran;
        why.continuous = app.continuous;
        why.bench = bench.budget > 0;

        if (!iteration_draws(why)) {
            Idle_Wait iw;
            iw.now_ns = now;
            iw.text_input = caret;
            iw.last_frame_ns = last_frame_ns;
            iw.store_deadline_ns = deadline;
            iw.dragout_active = dragout_in_progress(dragout);
            int ms = idle_wait_ms(iw, pending);
            wait_for_events(ms);
            if (probe && probe->on_iteration) probe->on_iteration(probe->user, false, ms);
            frame_memory_reset();
            continue;
        }

        bool skipped = false;
        Cursor_Shape wanted_cursor = Cursor_Shape::Default;
        for (Window_Target* t : r.targets) {
            Window& w = *t->platform;
            Widget_Store* store = t->widgets;
            if (store) widget_store_begin_frame(*store, w.input);
            dragout_start_if_wanted(dragout, r, *t);
            Color clear = theme.background;
            if (w.transparent) clear[3] = 0;
            if (frame_begin(r, w, clear)) {
                Ctx<Msg> ctx = make_ctx(theme, labels, w, msgs, store, &r, t);
                View root = app.view(state, ctx);
                render_window(r, root, {float(w.size_logical[0]), float(w.size_logical[1])});
                if (store) {
                    draw_drag_visual(r, *store, w.input);
                    widget_store_end_frame(*store, w.input);
                }
                frame_end(r);
            } else {
                skipped = true;
            }
            dragout_render_icon(dragout, r, *t);
            dragout_ensure_connection(dragout, *t);
            bool wants = store && store->wants_text_input;
            sync_text_input(w, wants);
            if (store && store->wants_cursor != Cursor_Shape::Default) wanted_cursor = store->wants_cursor;
        }
        retry_skipped_ns = skipped ? monotonic_now_ns() + skipped_frame_retry_ns : 0;
        cursor_apply(cursor, wanted_cursor);
        if (bench_frame(bench, first, monotonic_now_ns(), last_frame_ns)) main_window.should_close = true;

        update_ran = false;
        last_frame_ns = monotonic_now_ns();
        quit = false;
        update_ran = run_message_passes(app, state, env, host, regs);
        if (quit) main_window.should_close = true;
        pace_mailbox(r, interval_ns, last_present_raw_ns);
        if (probe && probe->on_iteration) probe->on_iteration(probe->user, true, 0);
        frame_memory_reset();
        first = false;
    }

    // ---- shutdown ----
    std::vector<double>().swap(bench.frame_ms);
    thread_pool_destroy(pool);
    // Cancels and reaps what is in flight before any record is freed: the kernel may still write
    // into a buffer until its entry comes back.
    io_state_destroy(io);
    regs.clear();
    windows_pending.clear();
    pending.clear();
    msgs.clear();
    dragout_release(dragout);
    cursor_release(cursor);
    run_teardown(r, main_window);
    return true;
}

}  // namespace orvel
