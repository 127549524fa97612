// The application record, the per-frame context, the theme and the built-in widget texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "input.h"
#include "orvel.h"
#include "platform.h"
#include "theme.h"
#include "window_id.h"

namespace orvel {

struct View;
struct Widget_Store;
struct Renderer;
struct Window_Target;
template <class Msg>
struct Ctx;

struct Labels {
    std::string search;
    std::string select_placeholder;
    std::string select_date;
    std::string select_time;
    std::array<std::string, 12> months;
    std::array<std::string, 7> weekdays_short;
    std::string am;
    std::string pm;
    std::string today;
    std::string now;
    std::string clear;
    bool operator==(const Labels&) const = default;
};

Labels default_labels();

// An empty January means the application left the labels alone: all 28 become the defaults,
// whatever the others held. Otherwise the application's texts stay, empty ones included.
Labels labels_with_defaults(Labels given);

// 0 below 600 logical pixels, 1 below 1100, else 2.
int size_class_for(uint32_t logical_width);

// SDL's system colour scheme as the theme hook's code: 1 light, 2 dark, 0 anything else.
uint8_t system_theme_code(int sdl_system_theme);

// The main window's placement now, as the geometry hook reports it.
Window_Geometry window_geometry_now(SDL_Window* w);
bool geometry_differs(const Window_Geometry& a, const Window_Geometry& b);

// SDL's current system colour scheme as the hook's code.
uint8_t system_theme_now();

template <class State, class Msg>
struct App {
    using Update_Result = std::pair<State, Command<Msg>>;

    std::string title;
    std::array<int32_t, 2> size{};
    Theme theme;
    Labels labels;
    std::function<State()> init;
    std::function<Update_Result(State, Msg)> update;
    std::function<View(const State&, Ctx<Msg>&)> view;
    std::function<Msg(uint8_t)> on_system_theme;
    Window_Geometry geometry;
    std::function<Msg(Window_Geometry)> on_geometry;
    uint64_t window_flags = 0;
    std::function<void(Window*)> on_window_created;
    bool continuous = false;
    std::function<Msg(Window_Id)> on_focus_lost;
    std::function<Msg(Key_Event)> on_key;
    std::function<Msg()> on_close_request;
    // Image files the first frames show: decoded while the window and renderer start.
    std::vector<std::string> prefetch_images;
    // The command to run once, right after init, as if an update had returned it.
    std::function<Command<Msg>(const State&)> on_start;
};

// What builders reach of the frame without knowing the message type. Valid only while one
// window's view is built and rendered; builders must not keep it. The input is writable: a
// scroll area consumes the wheel, a select removes clicks, the store removes Escape and the
// clicks a modal swallows.
struct Frame_Ctx {
    const Theme* theme = nullptr;
    const Labels* labels = nullptr;
    Input* input = nullptr;
    Widget_Store* widgets = nullptr;
    Renderer* renderer = nullptr;
    Window_Target* target = nullptr;
    int size_class = 0;
};

template <class Msg>
struct Ctx : Frame_Ctx {
    std::vector<Msg>* msgs = nullptr;
};

template <class Msg>
Ctx<Msg> make_ctx(const Theme& theme, const Labels& labels, Window& window, std::vector<Msg>& msgs,
                  Widget_Store* widgets, Renderer* renderer, Window_Target* target) {
    Ctx<Msg> c;
    c.theme = &theme;
    c.labels = &labels;
    c.input = &window.input;
    c.widgets = widgets;
    c.renderer = renderer;
    c.target = target;
    c.size_class = size_class_for(window.size_logical[0]);
    c.msgs = &msgs;
    return c;
}

// Queues a message for this iteration's message passes.
template <class Msg>
void send(Ctx<Msg>* ctx, Msg msg) {
    ctx->msgs->push_back(std::move(msg));
}

// One open window as the per-iteration hooks see it, in target order ([0] is the main window).
struct Hook_Window {
    Window* window = nullptr;
    Window_Id id;
};

// The close-request, focus-lost and key hooks of one iteration, after its events were applied:
// a close request of the main window goes to on_close_request when installed and otherwise,
// like any secondary window's, marks the window to close.
template <class State, class Msg>
void run_window_hooks(const App<State, Msg>& app, std::span<const Hook_Window> windows, std::vector<Msg>& msgs) {
    for (size_t i = 0; i < windows.size(); ++i) {
        Window& w = *windows[i].window;
        if (!w.close_requested) continue;
        if (i == 0 && app.on_close_request)
            msgs.push_back(app.on_close_request());
        else
            w.should_close = true;
    }
    if (app.on_focus_lost)
        for (const Hook_Window& hw : windows)
            if (hw.window->focus_lost) msgs.push_back(app.on_focus_lost(hw.id));
    if (app.on_key)
        for (const Hook_Window& hw : windows)
            for (const Key_Event& ev : key_events_for(hw.window->input)) msgs.push_back(app.on_key(ev));
}

// The colour-scheme hook: once for an iteration in which the main window saw the change.
template <class State, class Msg>
void run_system_theme_hook(const App<State, Msg>& app, const Window& main_window, std::vector<Msg>& msgs) {
    if (main_window.system_theme_changed && app.on_system_theme)
        msgs.push_back(app.on_system_theme(system_theme_now()));
}

// The geometry hook: reports the main window's placement whenever it differs from the last one
// reported (which starts as the App's wanted geometry).
template <class State, class Msg>
void run_geometry_hook(const App<State, Msg>& app, const Window& main_window, Window_Geometry& last_reported,
                       std::vector<Msg>& msgs) {
    if (!app.on_geometry) return;
    Window_Geometry now = window_geometry_now(main_window.handle);
    if (!geometry_differs(now, last_reported)) return;
    last_reported = now;
    msgs.push_back(app.on_geometry(now));
}

// Run-loop step: every secondary window marked to close is closed; the main window never is.
template <class Msg>
void close_marked_secondary_windows(const Window_Host& host, std::vector<Window_Close_Reg<Msg>>& regs,
                                    std::vector<Msg>& msgs) {
    if (!host.target_ids || !host.window_of) return;
    std::vector<Window_Id> ids = host.target_ids();
    for (size_t i = 1; i < ids.size(); ++i) {
        Window* w = host.window_of(ids[i]);
        if (w && w->should_close) close_secondary_window(host, regs, msgs, ids[i]);
    }
}

// What bounds the loop's idle wait; every time is on the monotonic clock.
struct Idle_Wait {
    int64_t now_ns = 0;
    bool text_input = false;        // a text field had focus in the last drawn frame
    int64_t last_frame_ns = 0;      // when that frame's message passes began
    int64_t store_deadline_ns = 0;  // the main window's next redraw deadline, 0 for none
    bool dragout_active = false;    // a native drag-out needs servicing every iteration
};

// The idle wait in milliseconds: at most 100, shorter for a focused text field's 500 ms redraw,
// the earliest delayed message and the redraw deadline; 0 when one of them is already due.
template <class Msg>
int idle_wait_ms(const Idle_Wait& w, const std::vector<Pending_Delay<Msg>>& pending) {
    constexpr int64_t ms = 1000000;
    int timeout = 100;
    if (w.text_input) {
        // Rounded up: a wait cut short by truncation would wake just before the 500 ms mark and
        // then fall back to the full 100 ms.
        int64_t left = wait_ms_until(w.last_frame_ns + 500 * ms, w.now_ns);
        if (left >= 1 && left <= 99) timeout = int(left);
    }
    timeout = delay_wait_ms(pending, w.now_ns, timeout);
    if (w.store_deadline_ns != 0) {
        int64_t left = wait_ms_until(w.store_deadline_ns, w.now_ns);
        if (left < timeout) timeout = int(left);
    }
    if (w.dragout_active) timeout = 0;
    return timeout;
}

// The message passes that end a drawing iteration: each pass takes the whole queue, hands each
// message to update in order and runs its command at once (which may queue more for the next
// pass), then applies the window operations the batch asked for. Returns whether a pass ran.
template <class State, class Msg>
bool run_message_passes(const App<State, Msg>& app, State& state, const Command_Env<Msg>& env, const Window_Host& host,
                        std::vector<Window_Close_Reg<Msg>>& regs) {
    bool ran = false;
    while (!env.msgs->empty()) {
        std::vector<Msg> batch = std::move(*env.msgs);
        env.msgs->clear();
        for (Msg& m : batch) {
            auto [next, cmd] = app.update(std::move(state), std::move(m));
            state = std::move(next);
            process_command(std::move(cmd), env);
        }
        if (!env.windows_pending->empty()) drain_window_ops(*env.windows_pending, host, regs, *env.msgs);
        ran = true;
    }
    return ran;
}

}  // namespace orvel
