// What an application's update asks the framework to do next.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace orvel {

struct Theme;
struct Async_Op;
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
    Async_Op* async_op = nullptr;
    const Window_Op<Msg>* window_op = nullptr;
    void* thread_op = nullptr;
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
    static Command async(Async_Op* op) {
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
    static Command run_thread(void* op) {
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

}  // namespace orvel
