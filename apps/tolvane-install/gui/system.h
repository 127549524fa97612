// Every shell command and file access of the wizard goes through here, so that tests can run
// the wizard against a real shell in a sandbox or against a fake.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace wizard {

class System {
  public:
    virtual ~System() = default;
    // Runs a line through the system shell and waits; returns its exit status as a shell would.
    virtual int run(const std::string& cmd);
    // Runs a line with `input` on its standard input (secrets never go on a command line).
    virtual int run_with_input(const std::string& cmd, std::string_view input);
    // Standard output and error of a line, trimmed; "" when it can't run.
    virtual std::string capture(const std::string& cmd);
    virtual bool exists(const std::string& path);
    // Whole file, or "" when it can't be read.
    virtual std::string read_file(const std::string& path);
    // At most `max` bytes of a file from `offset` on; "" past its end or when it can't be read.
    virtual std::string read_part(const std::string& path, int64_t offset, size_t max);
    // How long ago the file was last written (wall clock, ns); -1 when it can't be seen.
    virtual int64_t unchanged_for_ns(const std::string& path);
    // Bytes an ordinary user may still write on the file system of `dir`; -1 when unknown.
    virtual int64_t free_bytes(const std::string& dir);
    // A new directory only this user can enter, made from `parent` + "/" + `prefix` and six
    // random characters; "" when it can't be made.
    virtual std::string make_dir(const std::string& parent, const std::string& prefix);
    // This program's own executable, as the kernel knows it.
    virtual std::string self_exe();
    // Whether the file, and every directory above its real path, belongs to root and is
    // writable by nobody else.
    virtual bool root_only(const std::string& path);
    // Sends SIGTERM to a process; false when it could not be sent.
    virtual bool terminate(int pid);
    // A new file only this user can read, never through a planted link; false on any failure.
    virtual bool write_secret(const std::string& path, std::string_view content);
    // An environment variable; unset and empty are alike.
    virtual std::string env(const char* name);
    // A private directory for this process's exchange files when there is no runtime directory.
    virtual std::string private_dir();
    // Destroys the private directory and everything in it, if one was made; the next
    // private_dir() makes a new one.
    virtual void remove_private_dir();
    // The framework's monotonic clock, in nanoseconds.
    virtual int64_t now_ns();
    // Puts text on the window system's clipboard through the framework; false when it could not.
    virtual bool set_clipboard(std::string_view text);
    // Takes the exclusive lock on `path` (created with mode 0600, never through a link) and
    // returns its descriptor, or k_lock_busy while another process holds it, k_lock_failed.
    virtual int take_lock(const std::string& path);
    // Starts a line as run() does, handing it the lock as descriptor k_lock_fd, and closes the
    // wizard's own copy: from then on the lock lasts exactly as long as the line's processes.
    virtual int run_holding(const std::string& cmd, int lock);
    virtual void release_lock(int lock);
    [[noreturn]] virtual void exit_process(int status);
};

inline constexpr int k_lock_busy = -1;
inline constexpr int k_lock_failed = -2;
inline constexpr int k_lock_fd = 9;

// The system the wizard talks to; tests install their own.
System& sys();
void set_system(System* s);

}  // namespace wizard
