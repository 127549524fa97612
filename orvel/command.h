// What an application's update asks the framework to do next.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "command_io.h"
#include "theme.h"
#include "thread.h"
#include "window_geometry.h"
#include "window_id.h"

namespace orvel {

struct Renderer;
struct Window;
template <class Msg>
struct Window_Op;

enum class Command_Kind : uint8_t {
    None = 0,
    Send_Msg = 1,
    Delay = 2,
    Batch = 3,
    Async = 4,
    Open_Window = 5,
    Close_Window = 6,
    Run_Thread = 7,
    Set_Theme = 8,
    Quit_App = 9,
};

// A value record: a default-constructed command is None. Pointed-to records need only live
// until the command has been processed.
template <class Msg>
struct Command {
    Command_Kind kind = Command_Kind::None;
    Msg msg{};
    float seconds = 0;
    std::vector<Command> commands;
    const Async_Op<Msg>* async_op = nullptr;
    const Window_Op<Msg>* window_op = nullptr;
    Thread_Op<Msg>* thread_op = nullptr;
    const Theme* theme = nullptr;

    static Command none() { return {}; }
    static Command send(Msg m) {
        Command c;
        c.kind = Command_Kind::Send_Msg;
        c.msg = std::move(m);
        return c;
    }
    static Command delay(Msg m, float s) {
        Command c;
        c.kind = Command_Kind::Delay;
        c.msg = std::move(m);
        c.seconds = s;
        return c;
    }
    static Command batch(std::vector<Command> cs) {
        Command c;
        c.kind = Command_Kind::Batch;
        c.commands = std::move(cs);
        return c;
    }
    static Command async(const Async_Op<Msg>* op) {
        Command c;
        c.kind = Command_Kind::Async;
        c.async_op = op;
        return c;
    }
    static Command open_window(const Window_Op<Msg>* op) {
        Command c;
        c.kind = Command_Kind::Open_Window;
        c.window_op = op;
        return c;
    }
    static Command close_window(const Window_Op<Msg>* op) {
        Command c;
        c.kind = Command_Kind::Close_Window;
        c.window_op = op;
        return c;
    }
    static Command run_thread(Thread_Op<Msg>* op) {
        Command c;
        c.kind = Command_Kind::Run_Thread;
        c.thread_op = op;
        return c;
    }
    static Command set_theme(const Theme* t) {
        Command c;
        c.kind = Command_Kind::Set_Theme;
        c.theme = t;
        return c;
    }
    static Command quit() {
        Command c;
        c.kind = Command_Kind::Quit_App;
        return c;
    }
};

// now + seconds, saturating; a NaN, zero or negative delay is due at once.
int64_t delay_due_ns(int64_t now_ns, float seconds);

// The line for a file or worker command that has nothing to run it, so it does not vanish unseen.
void report_dropped_command(Command_Kind kind);

enum class Window_Op_Kind : uint8_t { Open = 0, Close = 1 };

// Copied into the pending list when its command runs, so the record a command points to need
// only live until then.
template <class Msg>
struct Window_Op {
    Window_Op_Kind kind = Window_Op_Kind::Open;
    std::string title;                        // Open
    std::array<int32_t, 2> size{};            // Open
    Window_Geometry geometry;                 // Open
    uint64_t flags = 0;                       // Open: 0 means resizable
    std::function<void(Window*)> on_created;  // Open: before the surface exists
    std::function<Msg(Window_Id)> on_opened;  // Open: queued when the window is ready
    std::function<Msg(Window_Id)> on_closed;  // Open: the window's close registration
    Window_Id id;                             // Close

    static Window_Op open(std::string title, std::array<int32_t, 2> size) {
        Window_Op op;
        op.title = std::move(title);
        op.size = size;
        return op;
    }
    static Window_Op close(Window_Id id) {
        Window_Op op;
        op.kind = Window_Op_Kind::Close;
        op.id = id;
        return op;
    }
};

template <class Msg>
struct Pending_Delay {
    int64_t due_ns = 0;  // monotonic clock
    Msg msg;
};

template <class Msg>
struct Window_Close_Reg {
    Window_Id id;
    std::function<Msg(Window_Id)> on_close;
};

// What a command may touch: the run loop's records. Without file-I/O state or a pool, file work
// and worker threads do nothing.
template <class Msg>
struct Command_Env {
    std::vector<Msg>* msgs = nullptr;
    std::vector<Pending_Delay<Msg>>* pending = nullptr;
    Io_State<Msg>* io = nullptr;
    std::vector<Window_Op<Msg>>* windows_pending = nullptr;
    Thread_Pool<Msg>* thread_pool = nullptr;
    Theme* theme = nullptr;
    bool* quit_requested = nullptr;
    std::function<int64_t()> now_ns;  // unset: the monotonic clock
};

template <class Msg>
void process_command(const Command<Msg>& cmd, const Command_Env<Msg>& env) {
    switch (cmd.kind) {
        case Command_Kind::Send_Msg:
            env.msgs->push_back(cmd.msg);
            break;
        case Command_Kind::Delay: {
            int64_t now = env.now_ns ? env.now_ns() : monotonic_now_ns();
            env.pending->push_back({delay_due_ns(now, cmd.seconds), cmd.msg});
            break;
        }
        case Command_Kind::Batch:
            for (const Command<Msg>& c : cmd.commands) process_command(c, env);
            break;
        case Command_Kind::Async:
            if (cmd.async_op && env.io)
                process_async(*env.io, *cmd.async_op);
            else if (cmd.async_op)
                report_dropped_command(cmd.kind);
            break;
        case Command_Kind::Open_Window:
        case Command_Kind::Close_Window:
            // The operation's own kind decides what happens, not the command's.
            if (cmd.window_op) env.windows_pending->push_back(*cmd.window_op);
            break;
        case Command_Kind::Run_Thread:
            if (cmd.thread_op && env.thread_pool) {
                thread_op_spawn(cmd.thread_op, env.thread_pool);
            } else if (cmd.thread_op) {
                report_dropped_command(cmd.kind);
                delete cmd.thread_op;  // it was handed over, as to a worker
            }
            break;
        case Command_Kind::Set_Theme:
            if (cmd.theme) *env.theme = *cmd.theme;
            break;
        case Command_Kind::Quit_App:
            *env.quit_requested = true;
            break;
        case Command_Kind::None:
        default:  // a kind past the last does nothing
            break;
    }
}

// The same, consuming the command: its messages are moved, not copied.
template <class Msg>
void process_command(Command<Msg>&& cmd, const Command_Env<Msg>& env) {
    switch (cmd.kind) {
        case Command_Kind::Send_Msg:
            env.msgs->push_back(std::move(cmd.msg));
            break;
        case Command_Kind::Delay: {
            int64_t now = env.now_ns ? env.now_ns() : monotonic_now_ns();
            env.pending->push_back({delay_due_ns(now, cmd.seconds), std::move(cmd.msg)});
            break;
        }
        case Command_Kind::Batch:
            for (Command<Msg>& c : cmd.commands) process_command(std::move(c), env);
            break;
        default:
            process_command(static_cast<const Command<Msg>&>(cmd), env);
            break;
    }
}

// Moves every delay due at now (in creation order) to the message queue; later ones stay.
template <class Msg>
void drain_due_delays(std::vector<Pending_Delay<Msg>>& pending, std::vector<Msg>& msgs, int64_t now_ns) {
    size_t kept = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].due_ns <= now_ns)
            msgs.push_back(std::move(pending[i].msg));
        else if (kept != i)
            pending[kept++] = std::move(pending[i]);
        else
            ++kept;
    }
    pending.erase(pending.begin() + std::ptrdiff_t(kept), pending.end());
}

template <class Msg>
void drain_due_delays(std::vector<Pending_Delay<Msg>>& pending, std::vector<Msg>& msgs) {
    drain_due_delays(pending, msgs, monotonic_now_ns());
}

// The idle wait's limit from the pending delays: 0 when one is due, else the whole
// milliseconds until the earliest, never above `limit_ms`.
// Whole milliseconds until `due_ns`, rounded up so that a wait of that length reaches it; 0 when
// it has come.
inline int64_t wait_ms_until(int64_t due_ns, int64_t now_ns) {
    return due_ns <= now_ns ? 0 : (due_ns - now_ns + 999'999) / 1'000'000;
}

template <class Msg>
int delay_wait_ms(const std::vector<Pending_Delay<Msg>>& pending, int64_t now_ns, int limit_ms) {
    int ms = limit_ms;
    for (const Pending_Delay<Msg>& d : pending) {
        if (d.due_ns <= now_ns) return 0;
        int64_t left = wait_ms_until(d.due_ns, now_ns);
        if (left < ms) ms = int(left);
    }
    return ms;
}

// Queues the close message of the first registration for `id`, if any, and drops that
// registration; a second close of the same id finds nothing.
template <class Msg>
void dispatch_window_close(std::vector<Window_Close_Reg<Msg>>& regs, std::vector<Msg>& msgs, Window_Id id) {
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        if (it->id != id) continue;
        auto on_close = std::move(it->on_close);
        regs.erase(it);
        if (on_close) msgs.push_back(on_close(id));
        return;
    }
}

// What opening a secondary window needs from the window-opening code.
struct Window_Open_Request {
    std::string title;
    std::array<int32_t, 2> size{};
    Window_Geometry geometry;
    uint64_t flags = 0;
    std::function<void(Window*)> on_created;
};

// The renderer's side of the window operations. target_ids lists the open targets in target
// order, the main window's first.
struct Window_Host {
    // Opens the window, calls on_created, then builds its target and draws one empty frame;
    // empty when any of it failed (the failing step has printed its line).
    std::function<std::optional<Window_Id>(const Window_Open_Request&)> open_secondary;
    // Destroys a secondary target with its window.
    std::function<void(Window_Id)> destroy_secondary;
    std::function<std::vector<Window_Id>()> target_ids;
    std::function<Window*(Window_Id)> window_of;
};

// The window operations on the renderer's own targets; `live_theme` gives a new window's first
// clear colour.
Window_Host renderer_window_host(Renderer& r, const Theme& live_theme);

// True when `id` is an open secondary target (never the main window's).
bool window_host_is_secondary(const Window_Host& host, Window_Id id);

// Closing a secondary window: its close registration first, then the target and window.
template <class Msg>
void close_secondary_window(const Window_Host& host, std::vector<Window_Close_Reg<Msg>>& regs, std::vector<Msg>& msgs,
                            Window_Id id) {
    if (!window_host_is_secondary(host, id)) return;
    dispatch_window_close(regs, msgs, id);
    if (host.destroy_secondary) host.destroy_secondary(id);
}

// Applies the pending operations in order, then empties the list. A close of the main window or
// of an id that is not open does nothing; a failed open tells the application nothing.
template <class Msg>
void drain_window_ops(std::vector<Window_Op<Msg>>& ops, const Window_Host& host,
                      std::vector<Window_Close_Reg<Msg>>& regs, std::vector<Msg>& msgs) {
    // Applying an operation may run application code that queues more; take the list first.
    std::vector<Window_Op<Msg>> batch = std::move(ops);
    ops.clear();
    for (Window_Op<Msg>& op : batch) {
        if (op.kind == Window_Op_Kind::Open) {
            Window_Open_Request req{std::move(op.title), op.size, op.geometry, op.flags, std::move(op.on_created)};
            std::optional<Window_Id> id = host.open_secondary ? host.open_secondary(req) : std::nullopt;
            if (!id) continue;
            if (op.on_opened) msgs.push_back(op.on_opened(*id));
            if (op.on_closed) regs.push_back({*id, std::move(op.on_closed)});
        } else if (op.kind == Window_Op_Kind::Close) {
            close_secondary_window(host, regs, msgs, op.id);
        }
    }
}

}  // namespace orvel
