#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine.h"

namespace engine {

int g_step = 0;
bool g_apply = false;
std::string g_reckey;
Write_Observer g_write_observer = nullptr;

std::string strf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
    va_end(ap2);
    return out;
}

std::string part_prefix(const std::string& disk) {
    return !disk.empty() && shared::is_digit(disk.back()) ? disk + "p" : disk;
}

std::string part_name(const std::string& disk, int number) {
    return strf("%s%d", part_prefix(disk).c_str(), number);
}

static void out_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void stage_header(const char* title) {
    out_line(strf("\n\033[1;35m══ %s\033[0m\n", title));
}

void comment(const char* text) {
    out_line(strf("      \033[2m# %s\033[0m\n", text));
}

void print_step(const std::string& text) {
    if (g_apply)
        out_line(strf("  \033[36m%2d\033[0m \033[33m▶\033[0m %s\n", g_step, text.c_str()));
    else
        out_line(strf("  \033[36m%2d\033[0m  %s\n", g_step, text.c_str()));
}

void sh(const std::string& cmd) {
    check_interrupted();
    ++g_step;
    print_step(cmd);
    if (!g_apply) return;
    int code = run_shell(cmd);
    if (code != 0) fail(strf("command failed (exit %d): %s", code, cmd.c_str()));
}

void chroot_sh(const std::string& cmd) {
    sh(strf("chroot %s /bin/bash -c %s", k_target, squote(cmd).c_str()));
}

// A file of the installed system is opened as that system resolves its path: a link in the copied
// image (absolute, or climbing with "..") leads to a file inside the target, never to the live
// system's own. The live /dev, /proc, /sys and /run are bound into the target while it is being
// configured, and a path resolved inside the root still crosses those mounts, so the directory a
// file would be made in is looked at first, and a write that would land there (or on anything but
// a regular file: a disk node ignores truncation) is refused before anything is created.
static bool is_target_dir(int dir) {
    char where[4096];
    ssize_t n = ::readlink(strf("/proc/self/fd/%d", dir).c_str(), where, sizeof where - 1);
    if (n <= 0) return false;
    const std::string at(where, static_cast<size_t>(n));
    const std::string root = std::string(k_target) + "/";
    if (at != k_target && at.rfind(root, 0) != 0) return false;
    for (const char* live : {"dev", "proc", "sys", "run"}) {
        const std::string bound = root + live;
        if (at == bound || at.rfind(bound + "/", 0) == 0) return false;
    }
    return true;
}

static int open_for_write(const std::string& path) {
    const std::string root = std::string(k_target) + "/";
    if (path.rfind(root, 0) != 0) return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int top = ::open(k_target, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) return -1;
    std::string rel = path.substr(root.size());
    int fd = -1;
    // Links of the last component are followed here, one at a time, as the kernel would.
    for (int hops = 0; hops < 40; ++hops) {
        size_t slash = rel.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : rel.substr(0, slash);
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        int at = static_cast<int>(::syscall(SYS_openat2, top, dir.c_str(), &how, sizeof how));
        if (at < 0) break;
        if (name.empty() || name == "." || name == ".." || !is_target_dir(at)) {
            ::close(at);
            break;
        }
        char link[4096];
        ssize_t n = ::readlinkat(at, name.c_str(), link, sizeof link - 1);
        if (n > 0) {
            const std::string to(link, static_cast<size_t>(n));
            rel = to[0] == '/' ? to.substr(1) : dir + "/" + to;
            ::close(at);
            continue;
        }
        fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        ::close(at);
        break;
    }
    ::close(top);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) errno = EPERM;
    return fd;
}

void wf(const std::string& path, const std::string& content) {
    check_interrupted();
    ++g_step;
    if (g_write_observer) g_write_observer(path, content);
    if (!g_apply) {
        out_line(strf("  \033[36m%2d\033[0m  write %s\n", g_step, path.c_str()));
        return;
    }
    out_line(
        strf("  \033[36m%2d\033[0m \033[33m▶\033[0m write %s (%zu bytes)\n", g_step, path.c_str(), content.size()));
    int fd = open_for_write(path);
    bool ok = fd >= 0;
    // The target's files must be world-readable whatever umask the file had or the caller has.
    if (ok) ok = ::fchmod(fd, 0644) == 0 && shared::write_all(fd, content);
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) fail(strf("could not write %s", path.c_str()));
}

std::string capture_path() {
    return strf("/tmp/tn_eng_q.%d", static_cast<int>(::getpid()));
}

std::string shq(const std::string& cmd) {
    // Root writes this file in a shared directory, so it is created once, privately, and every
    // query writes through the open descriptor: no later path lookup can be redirected.
    static int fd = -1;
    if (fd < 0) {
        fd = shared::open_private_file(capture_path(), 0600);
        // Queries write through the descriptor alone; with no name left, what they captured (the
        // recovery key among it) goes with the process, however the run ends.
        if (fd >= 0) ::unlink(capture_path().c_str());
        // A name another user holds (sticky /tmp) must not stop a run: an unnamed file serves.
        if (fd < 0) fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) fail(strf("could not create the query capture file %s", capture_path().c_str()));
    }
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return "";
    run_query(cmd, fd);
    std::string out;
    char buf[4096];
    off_t off = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        off += n;
    }
    return trim(out);
}

std::string shred_staged_cmd() {
    return strf("shred -u %s %s 2>/dev/null || rm -f %s %s", k_luks_pass, k_luks_reco, k_luks_pass, k_luks_reco);
}

static void print_abort(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n\033[31mENGINE ABORT: %s\033[0m\n", message.c_str());
}

[[noreturn]] void refuse(const std::string& message) {
    print_abort(message);
    std::exit(1);
}

[[noreturn]] void fail(const std::string& message) {
    print_abort(message);
    if (g_apply) {
        std::fprintf(stderr, "  cleaning up — unmounting %s…\n", k_target);
        // Nothing reads the staged secrets after an abort; a new run stages them anew.
        (void)std::system(shred_staged_cmd().c_str());
        ::unlink(k_luks_pass);
        ::unlink(k_luks_reco);
        // The btrfs top level is mounted on its own while subvolumes are made; it too holds the mapping.
        (void)std::system(strf("umount %s 2>/dev/null; umount -R %s 2>/dev/null", k_btrfs_top, k_target).c_str());
        (void)std::system("sync; udevadm settle 2>/dev/null; cryptsetup close tolvane_inst 2>/dev/null");
    }
    std::exit(1);
}

}  // namespace engine
