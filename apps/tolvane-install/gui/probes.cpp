/*
 * Fills the wizard's starting State from the running system. Shell probes go through
 * sys().capture; their text is parsed here, and an empty locale, keymap or time zone gets a
 * default. init looks up the live disk first, so that the disk list can leave it out, and calls
 * follow_existing_run last, on a filled State.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "model.h"
#include "system.h"

namespace wizard {

namespace {

// A signed integer with an optional base prefix (0x, 0o, 0b); 0 when the text is anything else.
int64_t parse_i64(std::string_view t) {
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // Only the letter marks a base: "010" is decimal ten, and a bare "0x" stays in base 10, where
    // the x makes it 0.
    if (t.size() > 2 && t[0] == '0') {
        char p = t[1];
        if (p == 'x' || p == 'X') base = 16;
        if (p == 'o' || p == 'O') base = 8;
        if (p == 'b' || p == 'B') base = 2;
        if (base != 10) t.remove_prefix(2);
    }
    if (t.empty()) return 0;
    std::string digits(t);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(digits.c_str(), &end, base);
    // strtoll takes a sign itself, so "--5" has to be refused here; a leftover character ("12x")
    // or a number out of range gives 0 too.
    if (errno != 0 || end != digits.c_str() + digits.size() || digits[0] == '+' || digits[0] == '-') return 0;
    return neg ? -v : v;
}

}  // namespace

// The view points into `line` and lives no longer than its text. A missing key and an empty value
// look alike.
std::string_view kv(std::string_view line, std::string_view key) {
    std::string needle = std::string(key) + "=\"";
    size_t at = line.find(needle);
    if (at == std::string_view::npos) return {};
    size_t start = at + needle.size();
    size_t end = line.find('"', start);
    if (end == std::string_view::npos) return {};
    return line.substr(start, end - start);
}

// Units are decimal: 16013942784 gives "16.0 GB", 512110190592 gives "512 GB".
std::string size_label(int64_t bytes) {
    double s = static_cast<double>(bytes);
    char buf[64];
    if (s < 1e9)
        std::snprintf(buf, sizeof buf, "%.0f MB", s / 1e6);
    else if (s < 1e11)
        std::snprintf(buf, sizeof buf, "%.1f GB", s / 1e9);
    else if (s < 1e12)
        std::snprintf(buf, sizeof buf, "%.0f GB", s / 1e9);
    else
        std::snprintf(buf, sizeof buf, "%.1f TB", s / 1e12);
    return buf;
}

std::string detect_live_dev() {
    std::string src = sys().capture("findmnt -no SOURCE /run/live/medium 2>/dev/null");
    if (src.empty()) src = sys().capture("findmnt -no SOURCE / 2>/dev/null");
    if (src.empty()) return "";
    return shared::parent_disk(src);
}

// An empty `live_disk` leaves no disk out.
std::vector<Disk> detect_disks(const std::string& live_disk) {
    std::vector<Disk> disks;
    std::string answer = sys().capture("lsblk -dPpbo NAME,SIZE,TYPE,MODEL 2>/dev/null");
    size_t pos = 0;
    while (pos < answer.size()) {
        size_t nl = answer.find('\n', pos);
        if (nl == std::string::npos) nl = answer.size();
        std::string_view line(answer.data() + pos, nl - pos);
        pos = nl + 1;
        if (kv(line, "TYPE") != "disk") continue;
        std::string name(kv(line, "NAME"));
        if (name.empty() || name == live_disk) continue;
        Disk d;
        d.name = name;
        d.model = shared::trim(kv(line, "MODEL"));
        if (d.model.empty()) d.model = "Disk";
        // A size that can't be read becomes 0, which marks the disk too small.
        d.bytes = parse_i64(kv(line, "SIZE"));
        d.size_label = size_label(d.bytes);
        d.too_small = d.bytes < 20'000'000'000LL;
        disks.push_back(std::move(d));
    }
    return disks;
}

State init() {
    State s;
    s.live = sys().exists("/run/live/medium");
    std::string sb = sys().capture(shared::k_secure_boot_probe);
    s.secure_boot = s.live && sb == "1";
    s.locale = sys().capture("sh -c '. /etc/default/locale 2>/dev/null; echo ${LANG:-en_GB.UTF-8}'");
    // A shell may quit when the file it sources is missing, before the echo with its own default.
    if (s.locale.empty()) s.locale = "en_GB.UTF-8";
    // The backslash keeps $2 for awk: the inner shell would expand it within double quotes.
    s.keymap = sys().capture("sh -c 'setxkbmap -query 2>/dev/null | awk \"/layout/{print \\$2}\"'");
    if (s.keymap.empty()) s.keymap = "gb";
    // Without the file, the link's target is cut: /usr/share/zoneinfo/Europe/Zurich gives
    // Europe/Zurich.
    s.timezone = sys().capture(
        "sh -c 'cat /etc/timezone 2>/dev/null || readlink -f /etc/localtime 2>/dev/null | sed \"s#.*/zoneinfo/##\"'");
    if (s.timezone.empty()) s.timezone = "Europe/London";
    s.disks = detect_disks(detect_live_dev());
    // A run another wizard started, still going or with a result nobody has read, is shown
    // before anything else; no new run can start until it has been read.
    follow_existing_run(s);
    return s;
}

}  // namespace wizard
