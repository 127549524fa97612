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

}  // namespace wizard
