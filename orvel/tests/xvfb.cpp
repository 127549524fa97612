/*
 * Runs a private X server as a child process and lets a test look at its windows and saved images.
 * start_x11_session arms the deadline, then Xvfb::start forks the server and reads its display
 * number through a pipe into DISPLAY. x11_window_info later reaches the same server through that
 * variable. The environment and the alarm belong to the whole process, so sessions must not
 * overlap.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL3/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orvel_test {

bool Xvfb::start(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        // The server goes with the test process, also when a hung test is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execl(ORVEL_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
              static_cast<char*>(nullptr));
        // Reached only when execl fails; the exit closes the pipe's write end, so the parent reads
        // end of file.
        _exit(127);
    }
    // With this copy open, a dead server would never show as end of file and the loop would sit
    // out its timeout.
    close(fds[1]);
    pid_ = pid;
    std::string text;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        // The number can arrive in pieces: "9" then "9\n" is display 99, so only the newline ends
        // it.
        if (text.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    if (text.empty() || text.find('\n') == std::string::npos) {
        stop();
        return false;
    }
    display_ = std::atoi(text.c_str());
    setenv("DISPLAY", (":" + std::to_string(display_)).c_str(), 1);
    return true;
}

// Waits until the server is gone and reaps it. Resetting pid_ makes the destructor's second call
// do nothing.
void Xvfb::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

bool start_x11_session(Xvfb& xvfb, unsigned deadline_s, const char* screen) {
    alarm(deadline_s);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!xvfb.start(screen)) return false;
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

void end_x11_session(Xvfb& xvfb) {
    xvfb.stop();
    unsetenv("SDL_VIDEODRIVER");
    // Lifted last, so the wait in stop() still runs under the deadline.
    alarm(0);
}

bool read_ppm(const std::string& path, Image* out) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    if (!f || magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return false;
    // Exactly one whitespace byte ends the header; skipping more could eat pixels whose value is a
    // space or newline.
    f.get();
    out->width = w;
    out->height = h;
    out->rgb.resize(static_cast<size_t>(w) * h * 3);
    f.read(reinterpret_cast<char*>(out->rgb.data()), static_cast<std::streamsize>(out->rgb.size()));
    return static_cast<bool>(f);
}

X_Window_Info x11_window_info(unsigned long xid) {
    X_Window_Info info;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return info;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy, xid, &attrs)) {
        info.ok = true;
        info.depth = attrs.depth;
        info.width = attrs.width;
        info.height = attrs.height;
        ::Window child = 0;
        // attrs.x and attrs.y are relative to the parent, so the origin is translated to the root
        // window.
        XTranslateCoordinates(dpy, xid, attrs.root, 0, 0, &info.x, &info.y, &child);
    }
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
    // The length counts 32-bit units, so up to 4096 bytes are read, of whatever type the property
    // has.
    if (XGetWindowProperty(dpy, xid, name, 0, 1024, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        info.net_wm_name.assign(reinterpret_cast<const char*>(data), n);
        if (char* tn = type ? XGetAtomName(dpy, type) : nullptr) {
            info.net_wm_name_type = tn;
            XFree(tn);
        }
    }
    if (data) XFree(data);
    XCloseDisplay(dpy);
    return info;
}

int run(const std::string& command) {
    int st = std::system(command.c_str());
    // A command ended by a signal gives -1, as does a failed system().
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace orvel_test
