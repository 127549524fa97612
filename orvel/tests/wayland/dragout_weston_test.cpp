// Drag-out against a real compositor: Debian's weston on a private Xvfb (X11 back end, pixman,
// desktop shell without a panel), the framework's drag source application and our own receiver,
// both Wayland clients of it, in a private XDG_RUNTIME_DIR. xdotool drives weston's X window.
// weston moves its pointer by the deltas of X motion, so every drag first leaves the window and
// re-enters it where the drag starts, which places weston's pointer there.
// The receiver fills the output (a new toplevel as big as the output lands at its origin) and takes
// drops on its left 600 pixels; the right part has no input region: a drop there lands on nothing.
// Every wait is on a condition (a line from a client, a screenshot's pixels), never a fixed sleep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "dragout_pattern.h"
#include "xvfb.h"

namespace {

using orvel_test::Image;

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for `cond` for at most `ms`, checking every 50 ms.
template <class F>
bool wait_for(F cond, int ms) {
    const int64_t end = now_ms() + ms;
    for (;;) {
        if (cond()) return true;
        if (now_ms() > end) return false;
        usleep(50 * 1000);
    }
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// ==== Child processes ========================================================================
// Standard input and output on pipes (the clients take commands and report lines), standard error
// to a file; each dies with the test process.

class Child {
  public:
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& err) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(in[0], 0);
            dup2(out[1], 1);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (e >= 0) dup2(e, 2);
            for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
            std::vector<char*> a;
            for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execv(a[0], a.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        return true;
    }

    // The first line not yet taken that starts with `prefix`; the lines before it are taken too.
    bool wait_line(const std::string& prefix, int ms, std::string* line = nullptr) {
        const int64_t end = now_ms() + ms;
        for (;;) {
            for (; taken_ < lines_.size(); ++taken_) {
                if (lines_[taken_].rfind(prefix, 0) == 0) {
                    if (line) *line = lines_[taken_];
                    ++taken_;
                    return true;
                }
            }
            int left = int(end - now_ms());
            if (left <= 0 || !read_some(left)) return false;
        }
    }

    // Whether a line starting with `prefix` arrived among those not yet taken (reads what is there).
    bool has_line(const std::string& prefix) {
        while (read_some(0)) {
        }
        for (size_t i = taken_; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) return true;
        return false;
    }

    void say(const std::string& line) {
        std::string l = line + "\n";
        ASSERT_EQ(write(in_, l.data(), l.size()), ssize_t(l.size()));
    }

    // Closes its standard input and waits for its exit status (128 + signal when killed; -1 when it
    // had to be killed after `ms`).
    int finish(int ms) {
        if (pid_ <= 0) return -1;
        if (in_ >= 0) close(in_), in_ = -1;
        int status = 0;
        bool done = wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, ms);
        if (!done) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (!done) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool running() {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        for (int* fd : {&in_, &out_})
            if (*fd >= 0) close(*fd), *fd = -1;
    }
    ~Child() { stop(); }

    const std::vector<std::string>& lines() const { return lines_; }

  private:
    bool read_some(int ms) {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            return false;
        }
        partial_.append(buf, size_t(n));
        for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t taken_ = 0;
};

// ==== The desktop ============================================================================

constexpr int kOutW = 1000, kOutH = 700;  // weston's output; the X screen is larger
constexpr int kDropW = 600;               // the receiver's part that takes drops
constexpr int kAppW = 240, kAppH = 160;   // the source application's window
constexpr int kHandleX = 20, kHandleY = 20, kHandleW = 100, kHandleH = 40;

struct Point {
    int x, y;
};

bool near_rgb(const uint8_t* p, int r, int g, int b, int tol = 6) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

class Weston_Drag : public testing::Test {
  protected:
    void SetUp() override {
        alarm(280);
        char tmpl[] = "/tmp/orvel-dragout-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        rt_ = tmpl;
        chmod(rt_.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", rt_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(xvfb_.start("1400x1000x24")) << "Xvfb did not start";
    }

    void TearDown() override {
        if (HasFailure()) {
            std::string said;
            for (const std::string& l : app_.lines()) said += " [" + l + "]";
            for (const std::string& l : receiver_.lines()) said += " {" + l + "}";
            std::printf("application [], receiver {}:%s\n", said.c_str());
            Image img;
            shot(&img, "dragout-failure");
            orvel_test::run("cp '" + app_log() + "' '" ORVEL_SHOT_DIR "/dragout-failure-app.log' 2>/dev/null");
        }
        app_.stop();
        receiver_.stop();
        weston_.stop();
        xvfb_.stop();
        orvel_test::run("rm -rf '" + rt_ + "'");
    }

    // weston with `backend`; skips the test when weston cannot start at all.
    void start_weston(const std::string& backend) {
        std::ofstream(rt_ + "/weston.ini") << "[core]\nidle-time=0\n"
                                              "[shell]\npanel-position=none\nbackground-color=0xff202020\n"
                                              "locking=false\nanimation=none\nclose-animation=none\n"
                                              "startup-animation=none\nfocus-animation=none\n";
        std::vector<std::string> argv = {ORVEL_WESTON,
                                         "--backend=" + backend,
                                         "--use-pixman",
                                         "--width=" + std::to_string(kOutW),
                                         "--height=" + std::to_string(kOutH),
                                         "--socket=wl-drag",
                                         "--config=" + rt_ + "/weston.ini",
                                         "--log=" + rt_ + "/weston.log"};
        ASSERT_TRUE(weston_.start(argv, {}, rt_ + "/weston.err"));
        const std::string socket = rt_ + "/wl-drag";
        struct stat st {};
        bool up = wait_for([&] { return stat(socket.c_str(), &st) == 0 || !weston_.running(); }, 30000);
        if (!up || !weston_.running()) {
            GTEST_SKIP() << "weston could not start: " << slurp(rt_ + "/weston.log") << slurp(rt_ + "/weston.err");
        }
        setenv("WAYLAND_DISPLAY", "wl-drag", 1);
    }

    void start_receiver(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {ORVEL_RECEIVER, "--size", std::to_string(kOutW) + "x" + std::to_string(kOutH),
                                         "--input-width", std::to_string(kDropW)};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(receiver_.start(argv, {}, rt_ + "/receiver.err"));
        ASSERT_TRUE(receiver_.wait_line("ready", 30000)) << slurp(rt_ + "/receiver.err");
    }

    // The source application on `driver` ("wayland" or "x11"); its Wayland traffic is logged.
    void start_app(size_t bytes, const std::string& driver = "wayland", std::vector<std::string> env = {}) {
        env.push_back("SDL_VIDEODRIVER=" + driver);
        env.push_back("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=0");
        env.push_back("WAYLAND_DEBUG=client");
        ASSERT_TRUE(app_.start({ORVEL_SOURCE_APP, "--bytes", std::to_string(bytes)}, env, app_log()));
        ASSERT_TRUE(app_.wait_line("ready", 60000)) << slurp(app_log());
    }
    std::string app_log() const { return rt_ + "/app.err"; }
    // What the application wrote besides its Wayland traffic.
    std::string app_messages() const {
        std::istringstream in(slurp(app_log()));
        std::string out, line;
        while (std::getline(in, line))
            if (line.rfind("[", 0) != 0 && out.size() < 20000) out += line + "\n";
        return out;
    }

    // ---- weston's X window and what it shows ----

    // weston's output window: the root's child of its class (there is no window manager).
    void find_weston_window() {
        bool found = wait_for(
            [&] {
                Display* dpy = XOpenDisplay(nullptr);
                if (!dpy) return false;
                Window root = DefaultRootWindow(dpy), parent = 0, *kids = nullptr;
                unsigned n = 0;
                bool ok = false;
                if (XQueryTree(dpy, root, &root, &parent, &kids, &n)) {
                    for (unsigned i = 0; i < n && !ok; ++i) {
                        XClassHint hint{};
                        if (XGetClassHint(dpy, kids[i], &hint)) {
                            XWindowAttributes a{};
                            if (hint.res_class && std::strcmp(hint.res_class, "Weston Compositor") == 0 &&
                                XGetWindowAttributes(dpy, kids[i], &a)) {
                                xid_ = kids[i];
                                wx_ = a.x, wy_ = a.y, ww_ = a.width, wh_ = a.height;
                                ok = true;
                            }
                            if (hint.res_name) XFree(hint.res_name);
                            if (hint.res_class) XFree(hint.res_class);
                        }
                    }
                    if (kids) XFree(kids);
                }
                XCloseDisplay(dpy);
                return ok;
            },
            20000);
        ASSERT_TRUE(found) << "weston's window never appeared";
        ASSERT_EQ(ww_, kOutW);
        ASSERT_EQ(wh_, kOutH);
    }

    // weston's window, or the X screen when there is no weston.
    bool shot(Image* img, const std::string& name = "dragout-shot") {
        std::string path = std::string(ORVEL_SHOT_DIR) + "/" + name + ".ppm";
        std::string window = xid_ ? std::to_string(xid_) : "root";
        if (orvel_test::run(std::string(ORVEL_IMPORT) + " -window " + window + " -depth 8 ppm:" + path) != 0)
            return false;
        return orvel_test::read_ppm(path, img);
    }

    // The application's window: the box of its magenta pixels once it is all there.
    void find_app() {
        Image img;
        bool found = wait_for(
            [&] {
                if (!shot(&img)) return false;
                int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
                for (int y = 0; y < img.height; ++y)
                    for (int x = 0; x < img.width; ++x)
                        if (near_rgb(img.at(x, y), 255, 0, 255, 2)) {
                            x0 = std::min(x0, x), y0 = std::min(y0, y);
                            x1 = std::max(x1, x), y1 = std::max(y1, y);
                        }
                app_at_ = {x0, y0};
                return x1 - x0 + 1 == kAppW && y1 - y0 + 1 == kAppH;
            },
            30000);
        ASSERT_TRUE(found) << "the application's window never showed whole";
    }

    Point handle(int dx, int dy) const { return {app_at_.x + kHandleX + dx, app_at_.y + kHandleY + dy}; }

    // A point of the output in `[x0, x1)`, at least 40 pixels from the application's window.
    Point clear_of_app(int x0, int x1) const {
        for (int y = 60; y < kOutH - 60; y += 20)
            for (int x = x0 + 60; x < x1 - 60; x += 20) {
                bool near_x = x > app_at_.x - 40 && x < app_at_.x + kAppW + 40;
                bool near_y = y > app_at_.y - 40 && y < app_at_.y + kAppH + 40;
                if (!(near_x && near_y)) return {x, y};
            }
        return {-1, -1};
    }

    // ---- input through weston's X window ----

    void xdo(const std::string& args) {
        ASSERT_EQ(orvel_test::run(std::string(ORVEL_XDOTOOL) + " " + args), 0) << args;
    }
    void move(Point p) { xdo("mousemove " + std::to_string(wx_ + p.x) + " " + std::to_string(wy_ + p.y)); }
    // Leaves weston's window and comes back at `p`: the enter event places weston's pointer there.
    void enter_at(Point p) {
        xdo("mousemove " + std::to_string(wx_ + kOutW + 100) + " " + std::to_string(wy_ + kOutH + 100));  // off it
        move(p);
    }
    // Moves in steps, so that the application sees the pointer on the way.
    void glide(Point from, Point to, int steps = 8) {
        for (int i = 1; i <= steps; ++i)
            move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    }

    // Presses on the handle at `grab` and carries the drag out of the window to `to`; true when
    // the application reports a native drag there.
    bool drag_out(Point to, Point grab = {30, 10}) {
        Point from = handle(grab.x, grab.y);
        enter_at(from);
        xdo("mousedown 1");
        EXPECT_TRUE(app_.wait_line("press", 20000)) << "the application never saw the press";
        glide(from, to);
        return app_.wait_line("native", 20000);
    }

    // The first click on the window after a native drag never reaches the application (neither
    // press nor release; weston 10 with SDL 3.2.10): a click on the window's body takes it. Its
    // events come before the next drag's, so nothing needs waiting for.
    void click_after_drag() {
        enter_at({app_at_.x + kAppW - 30, app_at_.y + kAppH - 30});
        xdo("click 1");
    }

    // After a native drag: the click that never arrives, then a drag that delivers `bytes` whole.
    void next_drag_delivers(size_t bytes) {
        click_after_drag();
        ASSERT_TRUE(drag_out(drop_at_)) << "no second native drag";
        EXPECT_EQ(drop(), expected_drop("text/plain", bytes));
        EXPECT_TRUE(app_.wait_line("ended", 20000));
    }

    // Drops where the pointer is; the receiver's report of it.
    std::string drop() {
        xdo("mouseup 1");
        std::string line;
        EXPECT_TRUE(receiver_.wait_line("drop ", 30000, &line)) << "no drop reached the receiver";
        return line;
    }

    static std::string expected_drop(const std::string& mime, size_t n) {
        std::vector<uint8_t> p = dragout_test::pattern(n);
        char buf[128];
        std::snprintf(buf, sizeof buf, "drop mime=%s bytes=%zu fnv=%016llx", mime.c_str(), n,
                      static_cast<unsigned long long>(dragout_test::fnv1a(p.data(), p.size())));
        return buf;
    }

    // The whole desktop: weston, the receiver, the application on Wayland, found on screen.
    void desktop(size_t bytes, const std::vector<std::string>& receiver_args = {}) {
        start_weston("x11-backend.so");
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(find_weston_window());
        xdo("windowfocus --sync " + std::to_string(xid_));  // keys go to weston (no window manager)
        ASSERT_NO_FATAL_FAILURE(start_receiver(receiver_args));
        ASSERT_NO_FATAL_FAILURE(start_app(bytes));
        ASSERT_NO_FATAL_FAILURE(find_app());
        drop_at_ = clear_of_app(0, kDropW);
        nothing_at_ = clear_of_app(kDropW, kOutW);
        ASSERT_GE(drop_at_.x, 0);
        ASSERT_GE(nothing_at_.x, 0);
    }

    // The application quits cleanly (the sanitizers' exit checks included) and was never killed.
    void app_quits() {
        app_.say("quit");
        EXPECT_EQ(app_.finish(30000), 0) << app_messages();
    }

    std::string rt_;
    orvel_test::Xvfb xvfb_;
    Child weston_, receiver_, app_;
    unsigned long xid_ = 0;
    int wx_ = 0, wy_ = 0, ww_ = 0, wh_ = 0;
    Point app_at_{}, drop_at_{}, nothing_at_{};
};

// ==== Drops =================================================================================

struct Drop_Case {
    const char* name;
    size_t bytes;
    const char* receiver;  // options for the receiver's next drop
    const char* asked;     // the MIME type the receiver asks for
};

class Weston_Drop : public Weston_Drag, public testing::WithParamInterface<Drop_Case> {};

// Whatever the receiver asks and however it reads, it gets every byte of the export.
TEST_P(Weston_Drop, ReceiverReadsTheWholeExport) {
    const Drop_Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(desktop(c.bytes));
    if (IsSkipped()) return;
    receiver_.say(c.receiver);
    ASSERT_TRUE(receiver_.wait_line("ok", 10000));
    ASSERT_TRUE(drag_out(drop_at_)) << "no native drag started";
    EXPECT_EQ(drop(), expected_drop(c.asked, c.bytes));
    EXPECT_TRUE(app_.wait_line("ended", 20000)) << "the drag never finished";
    app_quits();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Weston_Drop,
    testing::Values(Drop_Case{"sixteen_bytes", 16, "--normal", "text/plain"},
                    Drop_Case{"one_mib", 1 << 20, "--normal", "text/plain"},
                    // As SDL 3's receiver leaves it: the pipe is full at 64 KiB and writes say EAGAIN.
                    Drop_Case{"one_mib_nonblocking_pipe", 1 << 20, "--nonblock", "text/plain"},
                    Drop_Case{"one_mib_slow_reader", 1 << 20, "--nonblock --slow", "text/plain"},
                    Drop_Case{"other_mime_type", 1 << 20, "--mime application/x-other", "application/x-other"}),
    [](const auto& i) { return std::string(i.param.name); });

// ==== The drag's life =======================================================================
// Read from the application's Wayland traffic (WAYLAND_DEBUG=client): the objects of its last
// start_drag, and what became of them before any later object took their ids.

struct Drag_Objects {
    size_t at = std::string::npos;  // the start_drag request in the log
    std::string source, icon, buffer;
};

Drag_Objects last_drag(const std::string& log) {
    Drag_Objects d;
    d.at = log.rfind(".start_drag(");
    if (d.at == std::string::npos) return d;
    size_t open = d.at + std::strlen(".start_drag(");
    std::string args = log.substr(open, log.find(')', open) - open);
    std::vector<std::string> a;
    for (size_t b = 0, e; b <= args.size(); b = e + 2) {
        e = args.find(", ", b);
        if (e == std::string::npos) e = args.size();
        a.push_back(args.substr(b, e - b));
    }
    if (a.size() != 4) return d;
    d.source = a[0];
    d.icon = a[2];
    size_t attach = log.find(d.icon + ".attach(", d.at);
    if (attach != std::string::npos) {
        size_t b = attach + d.icon.size() + std::strlen(".attach(");
        d.buffer = log.substr(b, log.find(',', b) - b);
    }
    return d;
}

// How often `obj` + `what` occurs after `from`, up to the object's id being taken again.
// Requests are the lines with "-> "; an event sent to an object already destroyed is "discarded".
size_t times(const std::string& log, size_t from, const std::string& obj, const std::string& what) {
    size_t end = std::min(log.find("new id " + obj + ",", from), log.find("new id " + obj + ")", from));
    if (end == std::string::npos) end = log.size();
    const std::string mark = what == ".destroy()" ? "-> " : "] ";
    return count_of(log.substr(from, end - from), mark + obj + what);
}

// A drop where nothing takes it: the compositor cancels, and the source, icon surface and buffer
// are given back once each; no drop reaches the receiver, and the next drag delivers.
TEST_F(Weston_Drag, DropOnNothingIsFinishedOnce) {
    ASSERT_NO_FATAL_FAILURE(desktop(1 << 20));
    if (IsSkipped()) return;
    ASSERT_TRUE(drag_out(nothing_at_));
    xdo("mouseup 1");
    ASSERT_TRUE(app_.wait_line("ended", 20000)) << "the cancelled drag never finished";

    const std::string log = slurp(app_log());
    const Drag_Objects d = last_drag(log);
    ASSERT_NE(d.at, std::string::npos) << "no start_drag request";
    ASSERT_FALSE(d.buffer.empty()) << "the drag had no icon";
    EXPECT_EQ(times(log, d.at, d.source, ".cancelled()"), 1u);
    EXPECT_EQ(times(log, d.at, d.source, ".destroy()"), 1u);
    EXPECT_EQ(times(log, d.at, d.icon, ".destroy()"), 1u);
    EXPECT_EQ(times(log, d.at, d.buffer, ".destroy()"), 1u);
    EXPECT_FALSE(receiver_.has_line("drop "));

    next_drag_delivers(1 << 20);
    app_quits();
}

// Escape while the drag is still inside the window ends it there: leaving the window afterwards
// starts nothing native and offers nothing. (Once the drag is the compositor's, the keyboard is
// too: weston 10 swallows Escape during its drag grab, and the release decides.)
TEST_F(Weston_Drag, EscapeInsideEndsTheDragWithNothingOffered) {
    ASSERT_NO_FATAL_FAILURE(desktop(1 << 20));
    if (IsSkipped()) return;
    const Point from = handle(30, 10);
    enter_at(from);
    xdo("mousedown 1");
    ASSERT_TRUE(app_.wait_line("press", 20000));
    // The key reaches the application once weston's keyboard focus has followed the press there.
    bool ended = false;
    for (int i = 0; i < 10 && !ended; ++i) {
        xdo("key Escape");
        ended = app_.wait_line("inapp-ended", 2000);
    }
    ASSERT_TRUE(ended) << "Escape did not end the drag";
    glide(from, drop_at_);
    xdo("mouseup 1");
    ASSERT_TRUE(app_.wait_line("up", 20000));
    EXPECT_FALSE(app_.has_line("native"));
    EXPECT_EQ(slurp(app_log()).find("create_data_source"), std::string::npos);

    ASSERT_TRUE(drag_out(drop_at_)) << "no native drag after the Escape";
    EXPECT_EQ(drop(), expected_drop("text/plain", 1 << 20));
    EXPECT_TRUE(app_.wait_line("ended", 20000));
    EXPECT_EQ(std::count_if(receiver_.lines().begin(), receiver_.lines().end(),
                            [](const std::string& l) { return l.rfind("drop ", 0) == 0; }),
              1);
    app_quits();
}

// A receiver that closes the pipe early: the source keeps running (no SIGPIPE) and the next drag
// delivers whole.
TEST_F(Weston_Drag, EarlyCloseThenSecondDragDelivers) {
    ASSERT_NO_FATAL_FAILURE(desktop(1 << 20));
    if (IsSkipped()) return;
    receiver_.say("--close-after 1000");
    ASSERT_TRUE(receiver_.wait_line("ok", 10000));
    ASSERT_TRUE(drag_out(drop_at_));
    EXPECT_EQ(drop(), expected_drop("text/plain", 1000));
    ASSERT_TRUE(app_.wait_line("ended", 20000));
    receiver_.say("--normal");
    ASSERT_TRUE(receiver_.wait_line("ok", 10000));
    next_drag_delivers(1 << 20);
    app_quits();
}

// A receiver that takes 4 KiB every 300 ms (1 MiB would hold the source for 77 s): the export is
// closed at its deadline, the receiver gets the start of it and end of file, and the source goes
// on to deliver the next drag whole.
TEST_F(Weston_Drag, CrawlingReceiverIsClosedAtTheDeadline) {
    ASSERT_NO_FATAL_FAILURE(desktop(1 << 20));
    if (IsSkipped()) return;
    receiver_.say("--pause 300");
    ASSERT_TRUE(receiver_.wait_line("ok", 10000));
    ASSERT_TRUE(drag_out(drop_at_));
    const std::string got = drop();
    long bytes = -1;
    ASSERT_EQ(std::sscanf(got.c_str(), "drop mime=text/plain bytes=%ld", &bytes), 1) << got;
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 1 << 20);
    EXPECT_EQ(got, expected_drop("text/plain", size_t(bytes))) << "the start of the export, in order";
    ASSERT_TRUE(app_.wait_line("ended", 20000));
    receiver_.say("--normal");
    ASSERT_TRUE(receiver_.wait_line("ok", 10000));
    next_drag_delivers(1 << 20);
    app_quits();
}

// The icon as weston shows it: the handle's red and blue halves, placed so that the pointer holds
// it where it was grabbed (30, 10), over the receiver's teal.
TEST_F(Weston_Drag, IconShowsTheVisualAtTheHotspot) {
    ASSERT_NO_FATAL_FAILURE(desktop(16));
    if (IsSkipped()) return;
    ASSERT_TRUE(drag_out(drop_at_, {30, 10}));
    const Point p = drop_at_;
    struct Probe {
        int icon_x, icon_y;  // in the icon; outside it the receiver shows
        int r, g, b;
    } probes[] = {
        {5, 5, 255, 0, 0},    {45, 35, 255, 0, 0},    {55, 5, 0, 0, 255},    {95, 35, 0, 0, 255},
        {-6, 5, 0, 128, 128}, {106, 20, 0, 128, 128}, {50, -6, 0, 128, 128}, {50, 46, 0, 128, 128},
    };
    Image img;
    std::string wrong;
    bool shown = wait_for(
        [&] {
            if (!shot(&img, "dragout-icon")) return false;
            wrong.clear();
            for (const Probe& q : probes) {
                const uint8_t* px = img.at(p.x - 30 + q.icon_x, p.y - 10 + q.icon_y);
                if (!near_rgb(px, q.r, q.g, q.b))
                    wrong += " (" + std::to_string(q.icon_x) + "," + std::to_string(q.icon_y) +
                             ")=" + std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
            }
            return wrong.empty();
        },
        20000);
    EXPECT_TRUE(shown) << "icon pixels:" << wrong << " (dragout-icon.ppm)";
    EXPECT_EQ(drop(), expected_drop("text/plain", 16));
    EXPECT_TRUE(app_.wait_line("ended", 20000));
    app_quits();
}

// Two buttons held: weston refuses a drag whose serial is not its one-button grab's, and answers
// nothing. The release that then reaches our own pointer finishes the drag; the next one delivers.
TEST_F(Weston_Drag, RefusedSerialFinishesTheDrag) {
    ASSERT_NO_FATAL_FAILURE(desktop(16));
    if (IsSkipped()) return;
    const Point from = handle(30, 10);
    enter_at(from);
    xdo("mousedown 1");
    ASSERT_TRUE(app_.wait_line("press", 20000));
    xdo("mousedown 2");
    glide(from, drop_at_);
    ASSERT_TRUE(app_.wait_line("native", 20000));
    xdo("mouseup 2");
    ASSERT_TRUE(app_.wait_line("ended", 20000)) << "a refused drag never finished";
    xdo("mouseup 1");
    EXPECT_TRUE(app_.wait_line("inapp-ended", 20000));
    const std::string log = slurp(app_log());
    const Drag_Objects d = last_drag(log);
    ASSERT_NE(d.at, std::string::npos);
    EXPECT_EQ(times(log, d.at, d.source, ".cancelled()"), 0u) << "weston answered after all";
    EXPECT_EQ(times(log, d.at, d.source, ".destroy()"), 1u);
    EXPECT_FALSE(receiver_.has_line("drop "));

    next_drag_delivers(16);
    app_quits();
}

// ==== Where no native drag starts ===========================================================

// On X11 the drag leaves the window and stays the application's own until the button is released.
TEST_F(Weston_Drag, OnX11NothingNativeStarts) {
    ASSERT_NO_FATAL_FAILURE(start_app(16, "x11"));
    ASSERT_NO_FATAL_FAILURE(find_app());
    const Point from = handle(30, 10);
    // A press that comes before SDL saw the pointer enter the new window is not the window's:
    // pressed again until one is.
    bool pressed = false;
    // A loaded machine may take a while to map and show the window: a minute's worth of tries.
    for (int i = 0; i < 20 && !pressed; ++i) {
        move({from.x + i % 2, from.y});
        xdo("mousedown 1");
        pressed = app_.wait_line("press", 3000);
        if (!pressed) xdo("mouseup 1");
    }
    ASSERT_TRUE(pressed) << "the application never saw the press";
    glide(from, {app_at_.x + kAppW + 150, app_at_.y + kAppH + 100});
    ASSERT_TRUE(app_.wait_line("outside", 20000)) << "the application never saw the pointer leave";
    xdo("mouseup 1");
    EXPECT_TRUE(app_.wait_line("inapp-ended", 20000));
    for (const std::string& l : app_.lines()) EXPECT_NE(l, "native");
    const std::string log = slurp(app_log());
    EXPECT_EQ(log.find("start_drag"), std::string::npos);
    app_quits();
}

// Without a seat (weston's headless back end) nothing can be dragged out; asking every frame
// must not make a registry and a round trip every frame. The same number of registries after 100
// frames as after 5.
TEST_F(Weston_Drag, HeadlessKeepsOneRegistry) {
    start_weston("headless-backend.so");
    if (IsSkipped()) return;
    std::vector<size_t> registries, round_trips;
    for (int frames : {5, 100}) {
        ASSERT_NO_FATAL_FAILURE(start_app(16, "wayland", {"ORVEL_BENCH_FRAMES=" + std::to_string(frames)}));
        std::string stats;  // printed when the frames are done; the end of input would quit sooner
        ASSERT_TRUE(app_.wait_line("ORVEL_BENCH_STATS frames=", 120000, &stats)) << app_messages();
        EXPECT_GE(std::atoi(stats.c_str() + std::strlen("ORVEL_BENCH_STATS frames=")), frames - 1) << stats;
        EXPECT_EQ(app_.finish(60000), 0) << app_messages();
        const std::string log = slurp(app_log());
        EXPECT_EQ(log.find("wl_seat"), std::string::npos) << "this back end has a seat after all";
        registries.push_back(count_of(log, "wl_display@1.get_registry("));
        round_trips.push_back(count_of(log, "wl_display@1.sync("));
    }
    std::printf("get_registry: %zu in 5 frames, %zu in 100; sync: %zu, %zu\n", registries[0], registries[1],
                round_trips[0], round_trips[1]);
    EXPECT_EQ(registries[1], registries[0]);
    EXPECT_LE(round_trips[1], round_trips[0] + 5) << "round trips grow with the frames";
}

// ==== A compositor that offers an older data-device manager ===================================
// weston 10 offers wl_data_device_manager version 3. This proxy sits between a client and weston
// and rewrites the registry's announcement of it to version 2, passing everything else (bytes and
// descriptors) through unchanged, so the client meets a compositor of the older protocol.

constexpr uint32_t kDisplayId = 1, kGetRegistry = 1, kGlobal = 0;

struct Wire {
    int from, to;
    std::vector<uint8_t> buf;
    std::vector<int> fds;
};

// Moves what `w.from` has to `w.to`; false when either side closed.
bool pump(Wire& w, bool to_client, std::vector<uint32_t>& registries) {
    uint8_t chunk[65536];
    char control[CMSG_SPACE(sizeof(int) * 28)];
    iovec io{chunk, sizeof chunk};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = recvmsg(w.from, &m, MSG_CMSG_CLOEXEC);
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i)
                w.fds.push_back(reinterpret_cast<int*>(CMSG_DATA(c))[i]);
    w.buf.insert(w.buf.end(), chunk, chunk + n);

    size_t whole = 0;  // complete messages at the front of the buffer
    while (w.buf.size() - whole >= 8) {
        uint8_t* msg = w.buf.data() + whole;
        uint32_t id, op;
        std::memcpy(&id, msg, 4);
        std::memcpy(&op, msg + 4, 4);
        size_t size = op >> 16;
        if (size < 8 || w.buf.size() - whole < size) break;
        if (!to_client && id == kDisplayId && (op & 0xffff) == kGetRegistry && size >= 12) {
            uint32_t reg;
            std::memcpy(&reg, msg + 8, 4);
            registries.push_back(reg);
        }
        if (to_client && (op & 0xffff) == kGlobal && size >= 16 &&
            std::find(registries.begin(), registries.end(), id) != registries.end()) {
            uint32_t len;
            std::memcpy(&len, msg + 12, 4);
            const char* iface = reinterpret_cast<const char*>(msg + 16);
            size_t version_at = 16 + ((len + 3) & ~3u);
            if (version_at + 4 <= size && std::strcmp(iface, "wl_data_device_manager") == 0) {
                uint32_t two = 2;
                std::memcpy(msg + version_at, &two, 4);
            }
        }
        whole += size;
    }
    if (whole == 0) return true;  // descriptors wait for the message that carries them
    iovec out{w.buf.data(), whole};
    msghdr s{};
    s.msg_iov = &out;
    s.msg_iovlen = 1;
    char out_control[CMSG_SPACE(sizeof(int) * 28)];
    if (!w.fds.empty()) {
        s.msg_control = out_control;
        s.msg_controllen = CMSG_SPACE(sizeof(int) * w.fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&s);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * w.fds.size());
        std::memcpy(CMSG_DATA(c), w.fds.data(), sizeof(int) * w.fds.size());
    }
    if (sendmsg(w.to, &s, MSG_NOSIGNAL) != ssize_t(whole)) return false;
    for (int fd : w.fds) close(fd);
    w.fds.clear();
    w.buf.erase(w.buf.begin(), w.buf.begin() + long(whole));
    return true;
}

int unix_socket(const std::string& path, bool listen_on) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (listen_on) {
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) return -1;
    } else if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        return -1;
    }
    return fd;
}

// Serves the connections made to `listener`, each to `server_path`, until killed.
[[noreturn]] void run_version_proxy(int listener, const std::string& server_path) {
    struct Link {
        Wire up, down;  // client to server, server to client
        std::vector<uint32_t> registries;
    };
    std::vector<Link> links;
    for (;;) {
        std::vector<pollfd> p{{listener, POLLIN, 0}};
        for (Link& l : links) {
            p.push_back({l.up.from, POLLIN, 0});
            p.push_back({l.down.from, POLLIN, 0});
        }
        if (poll(p.data(), p.size(), -1) < 0) continue;
        for (size_t i = 0; i < (p.size() - 1) / 2; ++i) {  // the links this poll watched
            Link& l = links[i];
            bool ok = true;
            if (p[1 + 2 * i].revents & (POLLIN | POLLHUP)) ok = pump(l.up, false, l.registries);
            if (ok && p[2 + 2 * i].revents & (POLLIN | POLLHUP)) ok = pump(l.down, true, l.registries);
            if (!ok) {
                close(l.up.from);
                close(l.down.from);
                l.up.from = l.down.from = -1;
            }
        }
        links.erase(std::remove_if(links.begin(), links.end(), [](const Link& l) { return l.up.from < 0; }),
                    links.end());
        if (p[0].revents & POLLIN) {
            int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            int s = unix_socket(server_path, false);
            if (c >= 0 && s >= 0) links.push_back({{c, s, {}, {}}, {s, c, {}, {}}, {}});
        }
    }
}

// Below version 3 a source is cancelled only when replaced: a drag could never end. Through a
// compositor that offers version 2 the drag leaves the window and stays the application's.
TEST_F(Weston_Drag, OlderDataDeviceManagerStartsNoNativeDrag) {
    ASSERT_NO_FATAL_FAILURE(desktop(16));
    if (IsSkipped()) return;
    app_.say("quit");
    ASSERT_EQ(app_.finish(30000), 0);

    const std::string proxy_path = rt_ + "/wl-v2";
    int listener = unix_socket(proxy_path, true);
    ASSERT_GE(listener, 0);
    pid_t proxy = fork();
    ASSERT_GE(proxy, 0);
    if (proxy == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        run_version_proxy(listener, rt_ + "/wl-drag");
    }
    close(listener);
    setenv("WAYLAND_DISPLAY", "wl-v2", 1);
    ASSERT_NO_FATAL_FAILURE(start_app(16));
    ASSERT_NO_FATAL_FAILURE(find_app());

    const Point from = handle(30, 10);
    enter_at(from);
    xdo("mousedown 1");
    ASSERT_TRUE(app_.wait_line("press", 20000));
    glide(from, drop_at_);
    ASSERT_TRUE(app_.wait_line("outside", 20000));
    xdo("mouseup 1");
    EXPECT_TRUE(app_.wait_line("inapp-ended", 20000));
    EXPECT_FALSE(app_.has_line("native"));
    const std::string log = slurp(app_log());
    EXPECT_NE(log.find("\"wl_data_device_manager\", 2, new id"), std::string::npos) << "the proxy did not apply";
    EXPECT_EQ(log.find("create_data_source"), std::string::npos);
    EXPECT_FALSE(receiver_.has_line("drop "));
    app_quits();
    kill(proxy, SIGTERM);
    waitpid(proxy, nullptr, 0);
}

}  // namespace
