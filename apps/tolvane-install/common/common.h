// Pieces both installer programs need alike: the engine and the wizard share no code at run
// time, but they must quote, trim and name disks the same way.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace shared {

// POSIX single quoting: the text comes back from any shell byte for byte.
std::string squote(std::string_view text);
std::string trim(std::string_view s);
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// The whole disk of a partition device: /dev/nvme0n1p3 -> /dev/nvme0n1, /dev/sdb1 -> /dev/sdb.
std::string parent_disk(std::string_view source);
// Whole content of a file, or `fallback` when it can't be read.
std::string read_file_or(const std::string& path, std::string fallback = "");
// Writes `content` to a new file at `path`: any old entry is removed first and neither a link
// nor a file planted in between is opened. uid/gid >= 0 hand the file to that owner.
bool write_private_file(const std::string& path, std::string_view content, mode_t mode, long uid = -1, long gid = -1);
// Nothing is at `path`, or a regular file (not a link).
bool is_absent_or_regular_file(const std::string& path);
// Writes `content` to a new file beside `path` and renames it into place, so that a regular file
// there is replaced whole and anything else (a link, a device) is left alone and refused.
bool replace_regular_file(const std::string& path, std::string_view content, mode_t mode, long uid = -1, long gid = -1);
// Opens a new private file as write_private_file does and returns its descriptor, or -1.
int open_private_file(const std::string& path, mode_t mode);
bool write_all(int fd, std::string_view content);
// A recovery key as the engine prints it: 40 base32 characters in eight groups of five joined by "-".
bool is_recovery_key(std::string_view key);
// A full name that can stand in a passwd entry: no ':' and no control characters.
bool is_valid_fullname(std::string_view name);
// A full name as the account's passwd entry shows it: at most 256 bytes of UTF-8 without C0 or C1
// controls or bidi override characters.
bool is_printable_fullname(std::string_view name);
// A login name as Debian's useradd takes it: ^[a-z_][a-z0-9_-]*$, at most 32 characters.
bool is_login_name(std::string_view name);
// A wait status as a shell reports it: the exit code, 128 + the signal when killed, 127 when the
// shell could not be started (-1).
int exit_code_of(int wait_status);
// How start_shell hands a command its descriptors.
struct Shell_Start {
    int in = -1, out = -1, err = -1;  // standard input, output and error; -1 keeps the caller's own
    int keep = -1;                    // also handed on as descriptor `keep_as`
    int keep_as = -1;
    bool own_session = false;  // leads a session (and so a process group) of its own
};
// Forks and runs /bin/sh -c cmd; returns its pid, or -1. With `own_session` the session exists
// when this returns, so that signalling the group reaches every process the command starts.
pid_t start_shell(const std::string& cmd, const Shell_Start& how);
// Overwrites a secret held in memory before it is dropped.
void wipe(std::string& secret);

// Prints the last byte of the SecureBoot EFI variable; "1" means Secure Boot is on.
inline constexpr const char* k_secure_boot_probe =
    "od -An -t u1 /sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c 2>/dev/null | awk "
    "'{print $NF}'";

}  // namespace shared
