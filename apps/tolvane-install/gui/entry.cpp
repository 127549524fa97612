#include "entry.h"

#include <cstdlib>

#include "app_run.h"
#include "pages.h"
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
    app.view = view;
    app.on_start = first_command;
    app.on_close_request = [] { return Msg{Close_Request{}}; };
    // Escape answers a question the safe way.
    app.on_key = [](orvel::Key_Event e) {
        return e.down && e.key == orvel::Key::Escape ? Msg{Dismiss_Dialog{}} : Msg{};
    };
    app.theme = tolvatheme::make_theme(tolvatheme::load());
    // The welcome page's logo, decoded while the window and renderer start.
    if (std::string logo = tolvatheme::logo_path(app.theme); !logo.empty()) app.prefetch_images = {logo};
    return app;
}

int main() {
    prefer_wayland();
    return orvel::run(make_app()) ? 0 : 1;
}

}  // namespace wizard
