// What the program entry does before the framework takes over.
#pragma once

#include "app.h"
#include "model.h"

namespace wizard {

// A Wayland session gets SDL's Wayland driver, replacing whatever was asked for before.
void prefer_wayland();
// The wizard's application record, with the theme from the user's appearance file. Labels stay
// empty, so the framework fills in its own; no hooks: the theme is fixed for the whole run.
orvel::App<State, Msg> make_app();
// The program: 0 once the window has closed, 1 when the framework could not start (no window,
// no Vulkan), so that a failed start-up does not pass for success. Quit and Restart end the
// process from update with 0.
int main();

}  // namespace wizard
