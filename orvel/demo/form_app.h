// A small application of the framework's own: one form page (labels, fields, buttons, a scroll
// area). It is what the run loop is measured on, and what its window tests drive.
#pragma once

#include <string>

#include "app.h"

namespace form_demo {

struct State {
    std::string name, email, host, note;
    int saves = 0;
};

struct Msg {
    enum class Kind : uint8_t { None, Name, Email, Host, Note, Save, Reset };
    Kind kind = Kind::None;
    std::string text;
};

orvel::App<State, Msg> make_app();

}  // namespace form_demo
