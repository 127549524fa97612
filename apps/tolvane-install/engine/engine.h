// tolvane-install-engine: installs the live system onto a whole disk as numbered shell steps.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common.h"

namespace engine {

struct Options {
    std::string disk;
    bool encrypt = true;
    std::string user = "tolvane";
    std::string fullname;
    std::string hostname = "tolvane";
    std::string locale = "en_GB.UTF-8";
    std::string keymap = "gb";
    std::string timezone = "Europe/London";
    std::string squashfs = "/run/live/medium/live/filesystem.squashfs";
    std::string password_file;
    std::string luks_passphrase_file;
    std::string recovery_key_out;
    bool apply = false;
    bool allow_non_live = false;
    bool btrfs = false;

    // The passphrase file the preflight and stage 2 use.
    const std::string& luks_file() const { return luks_passphrase_file.empty() ? password_file : luks_passphrase_file; }
};

extern int g_step;
extern bool g_apply;
extern std::string g_reckey;

// ---- command line ----

enum class Parse_Action { Run, Help, Usage_Error };

struct Parse_Result {
    Parse_Action action = Parse_Action::Run;
    Options options;
    std::string error;        // the line for standard error on a usage error (without newline)
    bool show_usage = false;  // a usage error that also prints the usage text
};

Parse_Result parse_args(const std::vector<std::string>& args);
void usage();

// Values that reach root shell lines unquoted may hold only these characters.
bool is_plain_value(std::string_view value);
// Names the disk by the device node a link (/dev/disk/by-id/…) leads to; false, with the usage
// error, when that name could not stand in a shell line.
bool resolve_disk(Options& o, std::string& error);
// A block device under /dev.
bool is_disk_device(const std::string& path);

// ---- primitives ----

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
using shared::parent_disk;
using shared::read_file_or;
using shared::squote;
using shared::trim;
using shared::wipe;
using shared::write_private_file;
// What a partition's number follows: the disk, and a "p" when its name ends in a digit.
std::string part_prefix(const std::string& disk);
std::string part_name(const std::string& disk, int number);

void sh(const std::string& cmd);
void chroot_sh(const std::string& cmd);
void wf(const std::string& path, const std::string& content);
// Sees every numbered file write with its content, in both modes (tests look at the dry plan's).
using Write_Observer = void (*)(const std::string& path, const std::string& content);
extern Write_Observer g_write_observer;
std::string shq(const std::string& cmd);
[[noreturn]] void fail(const std::string& message);
// The abort line alone, for a run that has touched nothing another run might own.
[[noreturn]] void refuse(const std::string& message);

// Runs a line through /bin/sh and returns its exit code as a shell reports it. Its output passes
// through the engine, which ends output left without a final newline; `input`, when given, is its
// standard input.
int run_shell(const std::string& cmd, const std::string* input = nullptr);
// Runs a query: standard output to `out_fd`, standard error discarded.
int run_query(const std::string& cmd, int out_fd);
// Applied runs: SIGINT, SIGTERM and SIGHUP (unless ignored at start) end the run through fail().
void catch_signals();
// Aborts when such a signal has come.
void check_interrupted();

void print_step(const std::string& text);
void stage_header(const char* title);
// The shell line that destroys the staged passphrase and recovery key.
std::string shred_staged_cmd();
void comment(const char* text);

// Path of the query capture file, "/tmp/tn_eng_q.<pid>".
std::string capture_path();

// ---- stages ----

// Recovery key in its printed form from 40 base32 characters: groups of five joined by "-".
std::string format_recovery_key(std::string_view raw);
std::string gen_recovery_key();

bool preflight(const Options& o);
std::string detect_live_disk();
// A secret file's content, trimmed, or "" with `why` saying what is wrong with the file or the
// secret (the file is never followed through a link, never blocks, and is read only up to 4 KiB).
std::string load_secret(const std::string& path, std::string& why);

struct Layout {
    std::string efi_part;
    std::string root_part;
    std::string root_dev;
};

void stage_partition(const Options& o, const Layout& l);
void stage_encrypt(const Options& o, const Layout& l);
void stage_filesystems(const Options& o, const Layout& l);
void stage_mount(const Options& o, const Layout& l);
void stage_copy_rootfs(const Options& o);

struct Target_Ids {
    std::string root_uuid;
    std::string efi_uuid;
};
Target_Ids stage_system_config(const Options& o, const Layout& l);
void stage_bootloader(const Options& o, const Target_Ids& ids, std::string& kver);
void stage_initramfs(const Options& o, const std::string& kver);
void stage_strip(const Options& o);
void stage_cleanup(const Options& o);
void summary(const Options& o, bool preflight_ok);

// Staging files of the disk passphrase and the recovery key.
inline constexpr const char* k_luks_pass = "/run/tn_luks_pass";
inline constexpr const char* k_luks_reco = "/run/tn_luks_reco";
// Where the target is mounted while it is installed.
inline constexpr const char* k_target = "/mnt/tolvane-target";
// The btrfs top level, mounted on its own while the subvolumes are made.
inline constexpr const char* k_btrfs_top = "/mnt/tn-btrfs-top";
// The wizard offers no disk smaller than this.
inline constexpr long long k_min_disk_bytes = 20'000'000'000LL;
// Held by an applied run for as long as it runs.
inline constexpr const char* k_run_lock = "/run/tolvane-install-engine.lock";

int main(int argc, char** argv);

}  // namespace engine
