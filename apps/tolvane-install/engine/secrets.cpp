// The secret files the engine is handed: read once in the preflight and again where they are used.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine.h"

namespace engine {

namespace {

// A secret is a line typed at a prompt: anything larger is no secret file.
constexpr off_t k_secret_file_max = 4096;
// chpasswd refuses a password of 512 bytes or more; the passphrase is held to the same.
constexpr size_t k_secret_max = 511;

}  // namespace

std::string load_secret(const std::string& path, std::string& why) {
    why.clear();
    if (path.empty()) {
        why = "not given";
        return "";
    }
    // Neither a link nor a FIFO: a planted link must not be read as root, and a FIFO would block
    // the run where no signal can end it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "missing" : errno == ELOOP ? "a link" : "unreadable";
        return "";
    }
    struct stat st;
    std::string raw;
    if (::fstat(fd, &st) != 0) {
        why = "unreadable";
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (st.st_size > k_secret_file_max) {
        why = "larger than 4 KiB";
    } else {
        // The size may still grow while we read; never take more than the limit.
        char buf[k_secret_file_max + 1];
        size_t got = 0;
        for (;;) {
            ssize_t n = ::read(fd, buf + got, sizeof buf - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = "unreadable";
                break;
            }
            if (n == 0 || got + static_cast<size_t>(n) == sizeof buf) {
                got += static_cast<size_t>(n);
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (why.empty() && got > static_cast<size_t>(k_secret_file_max)) why = "larger than 4 KiB";
        if (why.empty()) raw.assign(buf, got);
        ::explicit_bzero(buf, sizeof buf);
    }
    ::close(fd);
    std::string secret = trim(raw);
    wipe(raw);
    if (why.empty()) {
        if (secret.empty())
            why = "empty";
        else if (secret.size() > k_secret_max)
            why = "longer than 511 bytes";
        // Nobody can type a line break at the unlock prompt, and chpasswd would take it for the
        // next account.
        else if (secret.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
            why = "it holds a line break";
    }
    if (!why.empty()) wipe(secret);
    return secret;
}

}  // namespace engine
