#include "entry.h"

#include <cstdlib>

#include "tolvatheme.h"

namespace wizard {

void prefer_wayland() {
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if (w && *w) ::setenv("SDL_VIDEODRIVER", "wayland", 1);
}

orvel::App<State, Msg> make_app() {
    orvel::App<State, Msg> app;
    app.title = "Install Tolvane OS";
    app.size = {860, 640};
    app.init = init;
    app.update = update;
    app.theme = tolvatheme::make_theme(tolvatheme::load());
    return app;
}

}  // namespace wizard
