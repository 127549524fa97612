#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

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

// What the kernel says of a block device (/sys/dev/block/MAJOR:MINOR/NAME), or "".
std::string block_attr(const std::string& dev, const char* name) {
    struct stat st;
    if (::stat(dev.c_str(), &st) != 0) return "";
    return read_file_or(strf("/sys/dev/block/%u:%u/%s", major(st.st_rdev), minor(st.st_rdev), name));
}

// The kernel's own name of the device: a udev rule may name the node otherwise.
std::string kernel_name(const std::string& dev) {
    std::istringstream in(block_attr(dev, "uevent"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DEVNAME=", 0) == 0) return line.substr(8);
    return dev.substr(dev.rfind('/') + 1);
}

// Memory and file-backed devices: an install there vanishes, or lands in a file of the live system.
bool is_real_disk(const std::string& dev) {
    const std::string name = kernel_name(dev);
    for (const char* virt : {"zram", "ram", "loop"})
        if (name.rfind(virt, 0) == 0) return false;
    return true;
}

long long disk_bytes(const std::string& dev) {
    return std::atoll(trim(block_attr(dev, "size")).c_str()) * 512;  // the kernel counts 512-byte sectors
}

// The source image is read without unpacking or mounting it, also by an ordinary user's dry run.
std::string image_file(const Options& o, const char* path) {
    return shq(strf("unsquashfs -cat %s %s", squote(o.squashfs).c_str(), path));
}

// The kind of an entry of the image as `ls -l` marks it ('-', 'l', 'd'…), or 0 when it is missing.
char image_entry_kind(const Options& o, const std::string& path) {
    const std::string listing = shq(strf("unsquashfs -lls %s %s", squote(o.squashfs).c_str(), squote(path).c_str()));
    const std::string name = " squashfs-root/" + path;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(name);
        if (line.empty() || at == std::string::npos) continue;
        const std::string rest = line.substr(at + name.size());
        if (rest.empty() || rest.rfind(" -> ", 0) == 0) return line[0];
    }
    return 0;
}

// The first field of each line: account names of passwd and group, locale names of SUPPORTED.
std::set<std::string> first_fields(const std::string& text, const char* separators) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        out.insert(line.substr(0, line.find_first_of(separators)));
    }
    return out;
}

// Zone names are paths below the zone directory: no "..", nothing the listing would take for a
// pattern.
bool is_zone_name(std::string_view tz) {
    if (tz.empty() || tz.front() == '/' || tz.back() == '/') return false;
    for (size_t at = 0; at <= tz.size();) {
        size_t end = tz.find('/', at);
        if (end == std::string_view::npos) end = tz.size();
        std::string_view part = tz.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

std::string secret_check_text(const char* text, const std::string& why) {
    return why.empty() ? text : strf("%s: %s", text, why.c_str());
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
    ok &= check(exists("/sys/firmware/efi"), "Firmware is UEFI (/sys/firmware/efi)");
    std::string sb = shq(shared::k_secure_boot_probe);
    ok &= check(sb != "1",
                "Secure Boot is OFF (Tolvane's bootloader is unsigned for now — turn Secure Boot off in firmware)");
    const bool disk_ok = check(is_disk_device(o.disk), strf("Target disk exists: %s", o.disk.c_str()));
    ok &= disk_ok;
    if (disk_ok) {
        ok &= check(is_real_disk(o.disk), "Target is a real disk (not a zram, ram or loop device)");
        const long long bytes = disk_bytes(o.disk);
        ok &= check(bytes >= k_min_disk_bytes,
                    strf("Target disk holds at least 20 GB (%.1f GB)", static_cast<double>(bytes) / 1e9));
    }
    std::string live = detect_live_disk();
    ok &= check(live.empty() || live != o.disk,
                strf("Target is NOT the live/boot device (live=%s)", live.empty() ? "?" : live.c_str()));
    ok &= check(!o.user.empty(), "Username provided");
    const bool image = exists(o.squashfs);
    if (!o.user.empty()) {
        const bool name_ok =
            check(shared::is_login_name(o.user),
                  "Username is a valid login name (a-z or _ first, then a-z, 0-9, _ or -; at most 32)");
        ok &= name_ok;
        // useradd would refuse an account or a group (it makes one of the user's name) that exists.
        if (name_ok && image) {
            // An image whose passwd can't be read can't say the name is free.
            const std::string passwd = image_file(o, "etc/passwd");
            const bool taken = passwd.empty() || first_fields(passwd, ":").count(o.user) > 0 ||
                               first_fields(image_file(o, "etc/group"), ":").count(o.user) > 0;
            ok &= check(!taken, strf("Username is not an account or group of the source image: %s", o.user.c_str()));
        }
    }
    ok &= check(!o.hostname.empty(), "Hostname provided");
    if (!o.fullname.empty())
        ok &= check(shared::is_printable_fullname(o.fullname),
                    "Full name is at most 256 bytes of UTF-8 text without control or bidi override characters");
    ok &= check(image, strf("Source rootfs present: %s", o.squashfs.c_str()));
    if (image) {
        const bool locale_ok =
            !o.locale.empty() && first_fields(image_file(o, "usr/share/i18n/SUPPORTED"), " \t").count(o.locale) > 0;
        ok &= check(locale_ok, strf("Locale is supported by the source image: %s", o.locale.c_str()));
        const bool keymap_ok = !o.keymap.empty() && o.keymap.find('/') == std::string::npos &&
                               image_entry_kind(o, "usr/share/X11/xkb/symbols/" + o.keymap) == '-';
        ok &= check(keymap_ok, strf("Keymap is known to the source image: %s", o.keymap.c_str()));
        char zone = is_zone_name(o.timezone) ? image_entry_kind(o, "usr/share/zoneinfo/" + o.timezone) : 0;
        ok &=
            check(zone == '-' || zone == 'l', strf("Time zone is a zone of the source image: %s", o.timezone.c_str()));
    }
    ok &= check(tool_available("/usr/bin/bootctl", "/bin/bootctl", "bootctl"),
                "bootctl (systemd-boot) available in the live environment");
    std::string why;
    if (g_apply) {
        std::string pw = load_secret(o.password_file, why);
        wipe(pw);
        ok &= check(why.empty(), secret_check_text("User password file present (--password-file)", why));
    }
    if (o.encrypt)
        ok &= check(tool_available("/sbin/cryptsetup", "/usr/sbin/cryptsetup", "cryptsetup"),
                    "cryptsetup available in the live environment");
    if (g_apply && o.encrypt) {
        std::string pass = load_secret(o.luks_file(), why);
        wipe(pass);
        ok &= check(
            why.empty(),
            secret_check_text("LUKS passphrase file present (--luks-passphrase-file, else --password-file)", why));
    }
    if (!o.recovery_key_out.empty())
        ok &= check(shared::is_absent_or_regular_file(o.recovery_key_out),
                    strf("Recovery key copy goes to a new or regular file (--recovery-key-out): %s",
                         o.recovery_key_out.c_str()));
    if (!ok) {
        std::printf("\n  \033[31mPreflight FAILED.\033[0m\n");
        std::fflush(stdout);
    }
    return ok;
}

}  // namespace engine
