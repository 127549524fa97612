// The program entry's part before the framework runs: the video driver and the App record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "entry.h"
#include "tolvatheme.h"

namespace fs = std::filesystem;

namespace wizard {
namespace {

// Tells an unset variable (nullopt) from one set to an empty string. put takes the same type, so a
// value saved here can be written back exactly, including "was not set".
std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void put(const char* name, const std::optional<std::string>& v) {
    v ? ::setenv(name, v->c_str(), 1) : ::unsetenv(name);
}

TEST(Entry, WaylandSessionsGetTheWaylandDriver) {
    struct Case {
        std::optional<std::string> wayland, driver_before, driver_after;
    };
    const Case cases[] = {
        {"wayland-0", "x11", "wayland"},
        {"wayland-0", std::nullopt, "wayland"},
        {"", "x11", "x11"},  // empty counts as unset
        {std::nullopt, "x11", "x11"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    // The cases change this process's own environment, which the tests after this one share, so
    // both variables are saved first and put back after the loop.
    const auto old_wayland = get("WAYLAND_DISPLAY"), old_driver = get("SDL_VIDEODRIVER");
    for (const Case& c : cases) {
        put("WAYLAND_DISPLAY", c.wayland);
        put("SDL_VIDEODRIVER", c.driver_before);
        prefer_wayland();
        // EXPECT rather than ASSERT, since a failed case must not return before the two variables
        // are restored.
        EXPECT_EQ(get("SDL_VIDEODRIVER"), c.driver_after) << c.wayland.value_or("(unset)");
    }
    put("WAYLAND_DISPLAY", old_wayland);
    put("SDL_VIDEODRIVER", old_driver);
}

TEST(Entry, TheAppRecord) {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/tn-entry-XXXXXX";
    fs::path cfg = ::mkdtemp(tmpl);
    const auto old = get("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    fs::create_directory(cfg / "tolvane");
    // The stream is a temporary that closes at the end of this statement, so both lines are in the
    // file before make_app runs.
    std::ofstream(cfg / "tolvane/appearance.conf") << "theme=light\nfont_scale=1.5\n";

    orvel::App<State, Msg> app = make_app();
    EXPECT_EQ(app.title, "Install Tolvane OS");
    EXPECT_EQ(app.size, (std::array<int32_t, 2>{860, 640}));
    // Starts from a default Appearance and changes just the two values the file sets, so settings
    // the file leaves out must keep their defaults in the app's theme.
    tolvatheme::Appearance light;
    light.variant = tolvatheme::Variant::Light;
    light.font_scale = 1.5f;
    EXPECT_EQ(app.theme, tolvatheme::make_theme(light));
    EXPECT_EQ(app.labels, orvel::Labels{}) << "the framework's own texts";
    EXPECT_TRUE(app.init && app.update && app.view);
    EXPECT_FALSE(app.on_system_theme || app.on_geometry || app.on_window_created || app.on_focus_lost);
    // Closing the window during a run asks first, Escape answers the question the safe way, and
    // a run found at start is followed at once.
    ASSERT_TRUE(app.on_close_request && app.on_start && app.on_key);
    EXPECT_TRUE(std::holds_alternative<Close_Request>(app.on_close_request()));
    // Escape gives a message only with the event's last member true. With false it gives
    // monostate, the empty message, as Tab does even with true.
    EXPECT_TRUE(std::holds_alternative<Dismiss_Dialog>(app.on_key({orvel::Key::Escape, {}, true})));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.on_key({orvel::Key::Escape, {}, false})));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.on_key({orvel::Key::Tab, {}, true})));
    State idle;
    EXPECT_EQ(app.on_start(idle).kind, orvel::Command_Kind::None);
    idle.running = true;
    EXPECT_EQ(app.on_start(idle).kind, orvel::Command_Kind::Delay);
    EXPECT_EQ(app.geometry.width, 0);
    EXPECT_EQ(app.geometry.height, 0);
    EXPECT_EQ(app.window_flags, 0u);
    EXPECT_FALSE(app.continuous);

    // The light theme's logo, decoded while the window opens; none when there is no file.
    const fs::path cwd = fs::current_path();
    // The assets path is relative, so the lookup depends on the current directory. Moving into the
    // empty temporary directory keeps a logo in the starting directory from being found.
    fs::current_path(cfg);
    // The test cannot control the shared path, so the expected lists depend on whether this
    // machine has that file. Where it does, it wins even after an assets logo is created.
    const bool installed = fs::exists("/usr/share/tolvane/branding-logo.png");
    const std::vector<std::string> none, in_assets{"assets/branding-logo.png"},
        in_share{"/usr/share/tolvane/branding-logo.png"};
    EXPECT_EQ(make_app().prefetch_images, installed ? in_share : none);
    fs::create_directory("assets");
    std::ofstream("assets/branding-logo.png") << "a logo";
    EXPECT_EQ(make_app().prefetch_images, installed ? in_share : in_assets);
    // Leaves the temporary directory before it is deleted, or the process would be left in a
    // directory that no longer exists.
    fs::current_path(cwd);

    put("XDG_CONFIG_HOME", old);
    fs::remove_all(cfg);
}

// The real program where no window can open: a failed start-up must not pass for success.
TEST(Entry, FailedStartUpExitsWithOne) {
    char tmpl[] = "/tmp/tn-entry-XXXXXX";
    fs::path cfg = ::mkdtemp(tmpl);
    // Removing both display variables while forcing the x11 driver leaves SDL no display to
    // connect to. The empty config directory keeps the user's own settings out, and 2>&1 brings
    // the error text into the pipe, where it is checked below.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 XDG_CONFIG_HOME='" + cfg.string() +
                            "' XDG_RUNTIME_DIR='" + cfg.string() + "' '" TN_GUI_BINARY "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // The pipe is read to its end before pclose waits, so a program with much output cannot block
    // on a full pipe.
    const int status = ::pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("orvel: SDL.Init failed: "), std::string::npos) << out;
    fs::remove_all(cfg);
}

}  // namespace
}  // namespace wizard
