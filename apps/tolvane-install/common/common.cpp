/*
 * Holds the string, file and process helpers that the installer programs share; they keep no state
 * between calls. Text is quoted, trimmed or checked byte by byte, and the checkers only answer yes
 * or no. Both file writers send their bytes through one write loop and remove their own file when
 * a later step fails. A shell is started here but not waited for: the caller reaps the pid and
 * passes the wait status on to be turned into an exit code.
 */
#include "common.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace shared {

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Empty text gives '', which the shell still counts as an argument.
std::string squote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::string parent_disk(std::string_view s) {
    size_t e = s.rfind('p');
    // The "p" counts only between digits: nvme0n1p3 is cut to nvme0n1, while in /dev/sdp1 it
    // follows a "d", so only the trailing 1 goes and /dev/sdp is left.
    if (e != std::string_view::npos && e > 0 && e + 1 < s.size() && is_digit(s[e - 1])) {
        bool digits = true;
        for (size_t i = e + 1; i < s.size(); ++i) digits = digits && is_digit(s[i]);
        if (digits) return std::string(s.substr(0, e));
    }
    size_t end = s.size();
    while (end > 0 && is_digit(s[end - 1])) --end;
    return std::string(s.substr(0, end));
}

std::string read_file_or(const std::string& path, std::string fallback) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fallback;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A read error part way drops what was already read, so a caller never gets half a file.
        // An empty file gives "", not the fallback.
        if (n < 0) {
            ::close(fd);
            return fallback;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool write_all(int fd, std::string_view content) {
    size_t off = 0;
    while (off < content.size()) {
        // One write may take only part of the data, so the loop goes on from the first byte not
        // yet written.
        ssize_t n = ::write(fd, content.data() + off, content.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

int open_private_file(const std::string& path, mode_t mode) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // The mode must not depend on the caller's umask.
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

bool write_private_file(const std::string& path, std::string_view content, mode_t mode, long uid, long gid) {
    int fd = open_private_file(path, mode);
    if (fd < 0) return false;
    bool ok = write_all(fd, content);
    // An id left at -1 tells fchown to keep that id, so owner or group can be given alone.
    if (ok && (uid >= 0 || gid >= 0)) ok = ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool is_absent_or_regular_file(const std::string& path) {
    struct stat st;
    // Any error but a missing entry, such as a denied lookup, counts as unfit.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool replace_regular_file(const std::string& path, std::string_view content, mode_t mode, long uid, long gid) {
    if (!is_absent_or_regular_file(path)) return false;
    // The temporary file sits in the same directory because rename cannot cross filesystems.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, content);
    if (ok && (uid >= 0 || gid >= 0)) ok = ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
    // The data must be on disk before the rename, or a crash could leave the name on an incomplete
    // file.
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    // Looked at again: what was planted since must not be replaced either.
    ok = ok && is_absent_or_regular_file(path) && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool is_recovery_key(std::string_view key) {
    if (key.size() != 47) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        // Every sixth character is a dash: indexes 5, 11 and so on to 41. With 40 symbols and 7
        // dashes the length is 47.
        bool ok = i % 6 == 5 ? c == '-' : ((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'));
        if (!ok) return false;
    }
    return true;
}

bool is_valid_fullname(std::string_view name) {
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f || c == ':') return false;
    }
    return true;
}

bool is_login_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && ((c >= '0' && c <= '9') || c == '-'));
        if (!ok) return false;
    }
    return true;
}

bool is_printable_fullname(std::string_view name) {
    if (name.size() > 256) return false;
    for (size_t i = 0; i < name.size();) {
        auto b = static_cast<unsigned char>(name[i]);
        // The lead byte gives the sequence length; a stray continuation byte (0x80 to 0xbf) gives
        // 0 and is refused.
        size_t len = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
        if (len == 0 || i + len > name.size()) return false;
        char32_t cp = len == 1 ? b : len == 2 ? b & 0x1f : len == 3 ? b & 0x0f : b & 0x07;
        for (size_t k = 1; k < len; ++k) {
            auto cont = static_cast<unsigned char>(name[i + k]);
            if ((cont & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            cp = (cp << 6) | (cont & 0x3f);
        }
        static const char32_t k_min_of_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, such as C0 AF, which decodes to 0x2F although two bytes must
        // hold at least 0x80, and surrogates.
        if (cp < k_min_of_len[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return false;
        if ((cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) return false;
        i += len;
    }
    return true;
}

int exit_code_of(int status) {
    if (status == -1) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A command killed by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

pid_t start_shell(const std::string& cmd, const Shell_Start& how) {
    // A pipe that closes at exec tells the parent the session is there.
    int started[2] = {-1, -1};
    if (how.own_session && ::pipe2(started, O_CLOEXEC) != 0) return -1;
    // Text still buffered here must go out before the command writes to the same descriptors, or
    // the lines would appear out of order.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (how.own_session) ::setsid();
        if (how.in >= 0) ::dup2(how.in, 0);
        if (how.out >= 0) ::dup2(how.out, 1);
        if (how.err >= 0) ::dup2(how.err, 2);
        // dup2 onto the same number changes nothing and would leave close-on-exec set, so that
        // case clears the flag instead.
        if (how.keep >= 0 &&
            (how.keep == how.keep_as ? ::fcntl(how.keep, F_SETFD, 0) : ::dup2(how.keep, how.keep_as)) < 0)
            ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent closes its own write end first, or the read would never see the end of the pipe.
    // The read also ends when the child exits before exec, so a returned pid does not prove that
    // the shell ran.
    if (how.own_session) {
        ::close(started[1]);
        char c;
        if (pid > 0)
            while (::read(started[0], &c, 1) < 0 && errno == EINTR) {
            }
        ::close(started[0]);
    }
    return pid;
}

void wipe(std::string& secret) {
    // Unlike a plain memset, explicit_bzero is not optimised away. It must run before clear(),
    // which sets the size to 0.
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace shared
