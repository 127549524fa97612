// A drag source on the framework's run loop, for the drag-out tests: a 240 x 160 magenta window
// with a 100 x 40 handle at (20, 20), red on its left half and blue on its right. A left press on
// the handle starts an in-application drag that exports the test pattern; its visual (the handle
// again) becomes the native drag icon. Options: --bytes N (default 16), --mime TYPE (default
// text/plain). It prints what a test waits on, one line each:
//   ready                 the first frame was drawn
//   press X Y             a drag began, grabbed at (X, Y) on the handle
//   outside               the drag's pointer left the window (a native drag was tried this frame)
//   native                a native drag is in progress
//   ended                 it is not any more
//   inapp-ended           the in-application drag ended
//   down, up              the left button went down or up in the window
// and quits on "quit" or the end of its standard input.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_run.h"
#include "dragout_pattern.h"
#include "view_builders.h"
#include "widget.h"

namespace {

using namespace orvel;

struct Options {
    size_t bytes = 16;
    std::string mime = "text/plain";
};
Options g_opt;

struct State {};
// What was last reported; the view reports each change.
struct Reported {
    bool drew = false, native = false, inapp = false, outside = false;
} g_said;
enum class Msg { Quit };

constexpr Rect kHandle{20, 20, 100, 40};

// Built once a frame: a stack's children live in the frame's memory.
const View& icon_view() {
    static const std::array<View, 2> halves = {View_Rect{{50, 40}, {1, 0, 0, 1}, 0},
                                               View_Rect{{50, 40}, {0, 0, 1, 1}, 0}};
    static View icon;
    icon = row(std::span<const View>(halves));
    return icon;
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool stdin_says_quit() {
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n == 0) return true;  // end of file: the test has gone
    return n > 0 && ::memmem(buf, size_t(n), "quit", 4) != nullptr;
}

View view(const State&, Ctx<Msg>& ctx) {
    Widget_Store& s = *ctx.widgets;
    const Input& in = *ctx.input;
    Reported& live = g_said;
    s.wants_dragout = true;

    const float mx = in.mouse_pos[0], my = in.mouse_pos[1];
    if (in.pressed(Mouse_Button::Left)) say("down");
    if (in.released(Mouse_Button::Left)) say("up");
    if (in.pressed(Mouse_Button::Left) && !s.drag.active && mx >= kHandle.x && my >= kHandle.y &&
        mx < kHandle.x + kHandle.w && my < kHandle.y + kHandle.h) {
        s.drag.active = true;
        s.drag.source_id = 1;
        s.drag.start_pos = {mx, my};
        s.drag.grab_offset = {mx - kHandle.x, my - kHandle.y};
        s.drag.export_mime = g_opt.mime;
        s.drag.export_data = dragout_test::pattern(g_opt.bytes);
        s.drag.need_icon = true;
        char line[64];
        std::snprintf(line, sizeof line, "press %d %d", int(s.drag.grab_offset[0]), int(s.drag.grab_offset[1]));
        say(line);
    }
    const View& icon = icon_view();
    if (s.drag.active) {
        s.drag.visual = &icon;
        s.drag.visual_valid = true;
    }

    if (!live.drew) say("ready");
    live.drew = true;
    const bool native = dragout_in_progress(Dragout{});
    if (native != live.native) say(native ? "native" : "ended");
    live.native = native;
    const bool outside = s.drag.active && (mx < 0 || my < 0 || mx >= 240 || my >= 160);
    if (outside && !live.outside) say("outside");
    live.outside = s.drag.active && (live.outside || outside);
    if (live.inapp && !s.drag.active) say("inapp-ended");
    live.inapp = s.drag.active;
    if (stdin_says_quit()) send(&ctx, Msg::Quit);

    Stack_Opts o;
    o.padding = kHandle.x;
    return col(std::span<const View>(&icon, 1), o);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--bytes") {
            g_opt.bytes = size_t(std::strtoull(v, nullptr, 10));
            ++i;
        } else if (a == "--mime") {
            g_opt.mime = v;
            ++i;
        } else {
            std::fprintf(stderr, "dragout_source_app: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // Kept loaded to the end, as the window tests do, so that the leak checker sees what the
    // driver keeps of its own to the end of the process as reachable.
    for (const char* lib : {"libvulkan.so.1", "libvulkan_lvp.so", "libdbus-1.so.3"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    // A SIGPIPE that got through would end this process, as it would a program that never set it.
    signal(SIGPIPE, SIG_DFL);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);

    App<State, Msg> app;
    app.title = "dragout-source";
    app.size = {240, 160};
    app.theme.background = {1, 0, 1, 1};
    app.continuous = true;  // the report above runs every iteration, also while a drag is served
    app.init = [] { return State{}; };
    app.update = [](State s, Msg) { return std::pair{s, Command<Msg>::quit()}; };
    app.view = view;
    return run(app) ? 0 : 1;
}
