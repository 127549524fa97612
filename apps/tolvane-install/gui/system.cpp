/*
 * Carries out the wizard's commands, file reads and locking with POSIX calls. Callers get the
 * object from sys(), which is the built-in one until set_system installs another. Lines that need
 * their own descriptors are started by spawn_shell and reaped by wait_for; run leaves both to
 * std::system. A descriptor from take_lock goes to either run_holding or release_lock, once, since
 * both close it.
 */
#include "system.h"

#include <SDL3/SDL_clipboard.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "clock.h"
#include "common.h"

namespace wizard {

namespace {

// Returns the raw wait status, which exit_code_of then turns into an exit code. A signal that
// interrupts the wait must not leave the child unreaped, hence the retry.
int wait_for(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return st;
}

// Starts /bin/sh -c cmd with the given descriptors as its standard input, output and error
// (-1 keeps the wizard's own), and `keep`, when given, as descriptor k_lock_fd.
pid_t spawn_shell(const std::string& cmd, int in, int out, int err, int keep = -1) {
    return shared::start_shell(cmd, {in, out, err, keep, k_lock_fd, false});
}

System g_default;
System* g_current = &g_default;

}  // namespace

System& sys() {
    return *g_current;
}
// The object stays the caller's and must live until another is installed; null brings the built-in
// one back.
void set_system(System* s) {
    g_current = s ? s : &g_default;
}

int System::run(const std::string& cmd) {
    return shared::exit_code_of(std::system(cmd.c_str()));
}

int System::run_with_input(const std::string& cmd, std::string_view input) {
    int p[2];
    // Close-on-exec matters: a shell that inherited the write end would keep its own input open
    // and never see it finish.
    if (::pipe2(p, O_CLOEXEC) != 0) return 127;
    pid_t pid = spawn_shell(cmd, p[0], -1, -1);
    ::close(p[0]);
    if (pid < 0) {
        ::close(p[1]);
        return 127;
    }
    // A reader that quits early must not kill the wizard.
    struct sigaction ign {
    }, old{};
    // Set only once the shell has been started, because an ignored signal stays ignored across
    // exec.
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    shared::write_all(p[1], input);
    ::close(p[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    // The write end is closed by now; a line that reads all its input could not finish otherwise,
    // and this wait would hang.
    return shared::exit_code_of(wait_for(pid));
}

std::string System::capture(const std::string& cmd) {
    // A pipe, not a file in a shared directory: nobody else can prepare or read the answer.
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return "";
    // Output and error share the pipe. The wizard's own write end is closed next, or the loop
    // below would never reach the end.
    pid_t pid = spawn_shell(cmd, -1, p[1], p[1]);
    ::close(p[1]);
    std::string out;
    if (pid >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(p[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(p[0]);
    // Waiting comes after reading: a child blocked on a full pipe would never exit.
    if (pid >= 0) wait_for(pid);
    return shared::trim(out);
}

bool System::exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string System::read_file(const std::string& path) {
    return shared::read_file_or(path);
}

std::string System::read_part(const std::string& path, int64_t offset, size_t max) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    out.resize(max);
    size_t got = 0;
    // pread may return less than asked. With 130 bytes in the file, offset 100 and max 64, it
    // gives 30, then 0, and the result is cut to 30.
    while (got < max) {
        ssize_t n = ::pread(fd, out.data() + got, max - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

int64_t System::unchanged_for_ns(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative: from 10.9 s to 12.1 s is 2 s minus 0.8 s, so 1.2 s.
    const int64_t ns = (int64_t(now.tv_sec) - int64_t(st.st_mtim.tv_sec)) * 1'000'000'000 +
                       (int64_t(now.tv_nsec) - int64_t(st.st_mtim.tv_nsec));
    // A time in the future counts as just written, which keeps -1 for a file that can't be seen.
    return ns < 0 ? 0 : ns;
}

int64_t System::free_bytes(const std::string& dir) {
    struct statvfs v;
    if (::statvfs(dir.c_str(), &v) != 0) return -1;
    // f_bavail leaves out the blocks reserved for root.
    return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

std::string System::make_dir(const std::string& parent, const std::string& prefix) {
    // mkdtemp writes the chosen characters over the X's, so `tmpl` then holds the real name.
    std::string tmpl = parent + "/" + prefix + "XXXXXX";
    return ::mkdtemp(tmpl.data()) ? tmpl : "";  // mode 0700
}

std::string System::self_exe() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// For /usr/bin/x it checks the file, /usr/bin, /usr and /. A relative path runs out of slashes and
// is refused.
static bool root_only_upwards(std::string p) {
    for (;;) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
        if (p == "/") return true;
        const size_t slash = p.rfind('/');
        if (slash == std::string::npos) return false;
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
}

bool System::root_only(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return false;
    const std::string p = real;
    std::free(real);
    // The path is run as written: a link on it stands in a folder that must be root's as well.
    return root_only_upwards(p) && root_only_upwards(path);
}

// kill takes 0 and negative numbers as groups of processes, so they are turned away first.
bool System::terminate(int pid) {
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

bool System::write_secret(const std::string& path, std::string_view content) {
    return shared::write_private_file(path, content, 0600);
}

std::string System::env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

static std::string g_private_dir;

// A failed attempt leaves the name empty, so the next call tries again.
std::string System::private_dir() {
    if (g_private_dir.empty()) g_private_dir = make_dir("/tmp", "tolvane-install-");
    return g_private_dir;
}

void System::remove_private_dir() {
    if (g_private_dir.empty()) return;
    const std::string dir = shared::squote(g_private_dir);
    // The star stands outside the quotes so that the shell expands it; rm runs even when shred
    // fails.
    run("shred -u " + dir + "/* 2>/dev/null; rm -rf " + dir);
    g_private_dir.clear();
}

int64_t System::now_ns() {
    return orvel::monotonic_now_ns();
}

bool System::set_clipboard(std::string_view text) {
    std::string z(text);
    return SDL_SetClipboardText(z.c_str());
}

int System::take_lock(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from waiting
    // on a special file, which the check below rejects.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return k_lock_failed;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return k_lock_failed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved because close may overwrite errno.
        int e = errno;
        ::close(fd);
        return e == EWOULDBLOCK ? k_lock_busy : k_lock_failed;
    }
    return fd;
}

// A flock belongs to the open file, which the child's descriptor shares, so closing this copy
// doesn't unlock it. When no shell starts, the close frees the lock.
int System::run_holding(const std::string& cmd, int lock) {
    pid_t pid = spawn_shell(cmd, -1, -1, -1, lock);
    ::close(lock);
    return pid < 0 ? 127 : shared::exit_code_of(wait_for(pid));
}

void System::release_lock(int lock) {
    ::close(lock);
}

void System::exit_process(int status) {
    // _Exit skips exit handlers and static destructors and need not flush, so buffered output is
    // written first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace wizard
