/*
 * Checks, without changing the disk, whether the machine, the target and the given files allow an
 * install. preflight prints one line per check and returns the combined result; engine::main
 * aborts an applied run on false, while a dry run goes on to print its plan. The disk check relies
 * on o.disk already being resolved to its device node, since it is compared by name with what
 * detect_live_disk finds.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "engine.h"

namespace engine {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Returns its argument so that the caller can print and accumulate in one expression.
bool check(bool ok, const std::string& text) {
    std::printf("  %s  %s\n", ok ? "\033[32m✓\033[0m" : "\033[31m✗\033[0m", text.c_str());
    std::fflush(stdout);
    return ok;
}

bool tool_available(const char* first, const char* second, const char* name) {
    // The fixed paths are tried first; the shell lookup runs only when both are missing, and finds
    // the tool elsewhere on PATH.
    return exists(first) || exists(second) || !shq(strf("command -v %s", name)).empty();
}

}  // namespace

// A whole disk only: a partition (the live stick's own, say) is not the live disk by name, and the
// plan's partition names would not exist on it. The kernel marks partitions in /sys/dev/block.
bool is_disk_device(const std::string& path) {
    struct stat st;
    // The order matters: st holds a device number only after stat has succeeded.
    if (path.rfind("/dev/", 0) != 0 || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    return !exists(strf("/sys/dev/block/%u:%u/partition", major(st.st_rdev), minor(st.st_rdev)));
}

std::string detect_live_disk() {
    std::string src = shq("findmnt -no SOURCE /run/live/medium");
    // Without a mounted medium, the disk behind the running root counts as the live one.
    if (src.empty()) src = shq("findmnt -no SOURCE /");
    if (src.empty()) return "";
    return parent_disk(src);
}

bool preflight(const Options& o) {
    stage_header("PREFLIGHT (read-only)");
    bool ok = true;
    // &= evaluates its right side even when ok is already false, so one run lists all the
    // problems, where && would stop at the first.
    ok &= check(exists("/sys/firmware/efi"), "Firmware is UEFI (/sys/firmware/efi)");
    std::string sb = shq(shared::k_secure_boot_probe);
    // Only an exact "1" fails; an empty answer, as when the variable can't be read, passes.
    ok &= check(sb != "1",
                "Secure Boot is OFF (Tolvane's bootloader is unsigned for now — turn Secure Boot off in firmware)");
    ok &= check(is_disk_device(o.disk), strf("Target disk exists: %s", o.disk.c_str()));
    std::string live = detect_live_disk();
    // An unknown live disk passes and is shown as "?".
    ok &= check(live.empty() || live != o.disk,
                strf("Target is NOT the live/boot device (live=%s)", live.empty() ? "?" : live.c_str()));
    ok &= check(!o.user.empty(), "Username provided");
    ok &= check(!o.hostname.empty(), "Hostname provided");
    ok &= check(exists(o.squashfs), strf("Source rootfs present: %s", o.squashfs.c_str()));
    ok &= check(tool_available("/usr/bin/bootctl", "/bin/bootctl", "bootctl"),
                "bootctl (systemd-boot) available in the live environment");
    // A dry run needs no secrets, so password files are checked only when applying.
    if (g_apply)
        ok &=
            check(!o.password_file.empty() && exists(o.password_file), "User password file present (--password-file)");
    if (o.encrypt)
        ok &= check(tool_available("/sbin/cryptsetup", "/usr/sbin/cryptsetup", "cryptsetup"),
                    "cryptsetup available in the live environment");
    if (g_apply && o.encrypt)
        ok &= check(!o.luks_file().empty() && exists(o.luks_file()),
                    "LUKS passphrase file present (--luks-passphrase-file, else --password-file)");
    if (!ok) {
        std::printf("\n  \033[31mPreflight FAILED.\033[0m\n");
        std::fflush(stdout);
    }
    return ok;
}

}  // namespace engine
