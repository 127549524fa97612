// How the engine runs its commands, and how a signal ends an applied run.
//
//   signals         SIGINT, SIGTERM, SIGHUP, SIGQUIT of an applied run end it through fail()
//   stopping a step a signal stops every process of the step's session, and waits until none is left
//   running         a command's output passes through the engine, so its last line always ends
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine.h"

namespace engine {

// ---- signals ----
// The handler only notes the signal and wakes the wait for the running command; the run then
// ends at the next point where fail() can clean up.

namespace {

volatile sig_atomic_t g_signal = 0;
int g_wake[2] = {-1, -1};

void on_signal(int sig) {
    int saved = errno;
    if (g_signal == 0) g_signal = sig;
    if (g_wake[1] >= 0) (void)!::write(g_wake[1], "s", 1);
    errno = saved;
}

}  // namespace

void catch_signals() {
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    // What a step leaves running when its shell dies comes back to us, so that we can wait for it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        // Ignored at start (a shell's background job ignores SIGINT): whoever started us meant it.
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

void check_interrupted() {
    int sig = g_signal;
    if (sig != 0) fail(strf("interrupted by SIG%s", ::sigabbrev_np(sig)));
}

// ---- stopping a step ----
// Each command leads a session of its own, so a signal sent to the engine alone (by sudo, by kill)
// reaches the whole pipeline, also what it starts while being stopped: left running, it would go on
// writing into the target while it is unmounted.

namespace {

// No process of the group is left; ours, reparented to us, are reaped on the way.
bool group_gone(pid_t group) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return ::killpg(group, 0) != 0 && errno == ESRCH;
}

double now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// ---- running ----

// One stream of a command's output on its way to the engine's own standard output or error.
struct Relay {
    int from = -1;
    int to = -1;
    char last = '\n';

    void pass(bool until_empty) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(from, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) {
                ::close(from);
                from = -1;
                return;
            }
            shared::write_all(to, std::string_view(buf, static_cast<size_t>(n)));
            last = buf[n - 1];
            if (!until_empty) return;
        }
    }
};

bool same_file(int a, int b) {
    struct stat x, y;
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

pid_t spawn(const std::string& cmd, int in, int out, int err) {
    return shared::start_shell(cmd, {in, out, err, -1, -1, true});
}

// Waits for the command while passing on its output and feeding its input; a caught signal
// stops its whole session (SIGTERM, then SIGKILL after ten seconds) and the wait lasts until no
// process of it is left. Returns the command's wait status.
int wait_for(pid_t pid, std::vector<Relay>& relays, int in_fd, std::string_view input) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    bool exited = false, stopping = false, killed = false;
    double kill_at = 0;
    size_t fed = 0;
    for (;;) {
        std::vector<pollfd> fds;
        for (const auto& r : relays)
            if (r.from >= 0) fds.push_back({r.from, POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (g_wake[0] >= 0) fds.push_back({g_wake[0], POLLIN, 0});
        if (pidfd >= 0 && !exited) fds.push_back({pidfd, POLLIN, 0});
        // Without a process descriptor (an old kernel), and while a stopped session winds down, we
        // look every 50 ms.
        int timeout = pidfd < 0 || stopping ? 50 : -1;
        ::poll(fds.data(), fds.size(), timeout);  // an interruption or an error: look again
        for (const auto& f : fds) {
            if (!f.revents) continue;
            for (auto& r : relays)
                if (f.fd == r.from) r.pass(false);
            if (f.fd == in_fd) {
                ssize_t n = ::write(in_fd, input.data() + fed, input.size() - fed);
                if (n > 0) fed += static_cast<size_t>(n);
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || fed == input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
            }
            if (f.fd == g_wake[0]) {
                char drain[64];
                while (::read(g_wake[0], drain, sizeof drain) > 0) {
                }
            }
        }
        if (g_signal != 0 && !stopping) {
            ::killpg(pid, SIGTERM);
            stopping = true;
            kill_at = now() + 10;
        } else if (stopping && !killed && now() > kill_at) {
            ::killpg(pid, SIGKILL);
            killed = true;
        }
        if (!exited) {
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            exited = w == pid || (w < 0 && errno != EINTR);
        }
        if (exited && (!stopping || group_gone(pid))) break;
    }
    // What is left in the pipes came before the exit; a process the command left behind may
    // keep them open, so only what is there is read.
    for (auto& r : relays) {
        if (r.from < 0) continue;
        ::fcntl(r.from, F_SETFL, O_NONBLOCK);
        r.pass(true);
        if (r.from >= 0) ::close(r.from);
    }
    if (in_fd >= 0) ::close(in_fd);
    if (pidfd >= 0) ::close(pidfd);
    // Whatever earlier commands left that ended since, reparented to us.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return status;
}

}  // namespace

int run_shell(const std::string& cmd, const std::string* input) {
    check_interrupted();
    std::vector<Relay> relays;
    auto relay_to = [&relays](int to) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return -1;  // the command then writes to `to` itself
        relays.push_back({p[0], to});
        return p[1];
    };
    struct stat st;
    bool has_out = ::fstat(1, &st) == 0, has_err = ::fstat(2, &st) == 0;
    int out = has_out ? relay_to(1) : -1;
    // One log for both (the wizard's): one pipe, so the command's own order stays.
    int err = has_err ? (has_out && same_file(1, 2) ? out : relay_to(2)) : -1;
    int in[2] = {-1, -1};
    if (input && ::pipe2(in, O_CLOEXEC) == 0) ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    pid_t pid = spawn(cmd, in[0], out, err);
    for (int fd : {out, err == out ? -1 : err, in[0]})
        if (fd >= 0) ::close(fd);
    int status = -1;
    if (pid > 0) {
        status = wait_for(pid, relays, in[1], input ? std::string_view(*input) : std::string_view());
    } else {
        for (const auto& r : relays) ::close(r.from);
        if (in[1] >= 0) ::close(in[1]);
        relays.clear();
    }
    // The engine's next line must start a line of its own (the wizard counts lines by their start).
    for (const auto& r : relays)
        if (r.last != '\n') shared::write_all(r.to, "\n");
    check_interrupted();
    return shared::exit_code_of(pid > 0 ? status : -1);
}

int run_query(const std::string& cmd, int out_fd) {
    check_interrupted();
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = spawn(cmd, -1, out_fd, null);
    if (null >= 0) ::close(null);
    std::vector<Relay> none;
    int status = pid > 0 ? wait_for(pid, none, -1, {}) : -1;
    check_interrupted();
    return shared::exit_code_of(status);
}

}  // namespace engine
