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
// configured, and a path resolved inside the root still crosses those mounts, so a file that ends
// up there (or is no regular file: a disk node ignores truncation) is refused before anything is
// truncated or written.
static int open_for_write(const std::string& path) {
    const std::string root = std::string(k_target) + "/";
    if (path.rfind(root, 0) != 0) return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int dir = ::open(k_target, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    open_how how{};
    how.flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.mode = 0644;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, dir, path.c_str() + root.size(), &how, sizeof how));
    ::close(dir);
    if (fd < 0) return -1;
    struct stat st;
    char where[4096];
    ssize_t n = ::readlink(strf("/proc/self/fd/%d", fd).c_str(), where, sizeof where - 1);
    bool inside = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && n > 0;
    if (inside) {
        const std::string at(where, static_cast<size_t>(n));
        for (const char* live : {"dev", "proc", "sys", "run"}) {
            const std::string bound = root + live;
            if (at == bound || at.rfind(bound + "/", 0) == 0) inside = false;
        }
        if (at.rfind(root, 0) != 0) inside = false;
    }
    if (!inside || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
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
