#include <algorithm>
#include <cstdint>

#include "common.h"
#include "model.h"
#include "quor/utf8.h"
#include "system.h"

namespace wizard {

using shared::squote;

namespace {

struct Status_Key {
    const char* key;
    const char* status;
};

const Status_Key k_status_keys[] = {
    {"PREFLIGHT", "Checking your system…"},
    {"PARTITION", "Partitioning the disk…"},
    {"ENCRYPT", "Setting up encryption…"},
    {"FILESYSTEM", "Creating filesystems…"},
    {"MOUNT", "Preparing the disk…"},
    {"COPY ROOTFS", "Copying Tolvane OS…"},
    {"SYSTEM CONFIG", "Configuring your system…"},
    {"BOOTLOADER", "Installing the bootloader…"},
    {"INITRAMFS", "Finishing the boot setup…"},
    {"STRIP", "Cleaning up…"},
    {"CLEANUP", "Cleaning up…"},
    {"SUMMARY", "Almost done…"},
};

constexpr std::string_view k_preparing = "Preparing…";
constexpr std::string_view k_starting = "Starting…";

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// The key as the engine printed it in its box, for when its copy could not be read.
std::string key_from_log(std::string_view stripped_log) {
    const std::string_view mark = "  │   ";
    size_t at = stripped_log.rfind(mark);
    if (at == std::string_view::npos) return "";
    size_t start = at + mark.size();
    size_t end = stripped_log.find('\n', start);
    std::string key = shared::trim(stripped_log.substr(start, end == std::string_view::npos ? end : end - start));
    return shared::is_recovery_key(key) ? key : "";
}

// The exchange files that hold a secret: the two the engine reads, and its copy of the recovery key.
constexpr const char* k_pw_file = "tn_pw";
constexpr const char* k_luks_file = "tn_luks";
constexpr const char* k_key_file = "tn_reckey";

// One shell line that destroys the secret files: shred, then rm for whatever shred left. The key
// copy is left out while the wizard still has to read it.
std::string destroy_secrets(const std::string& r, bool with_key) {
    std::string paths = squote(r + "/" + k_pw_file) + " " + squote(r + "/" + k_luks_file);
    if (with_key) paths += " " + squote(r + "/" + k_key_file);
    return "shred -u " + paths + " 2>/dev/null; rm -f " + paths;
}

}  // namespace

std::string strip_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\033') {
            size_t m = text.find('m', i);
            if (m == std::string_view::npos) break;
            i = m;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string to_ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // A malformed sequence is U+FFFD, which becomes nothing like every character not listed.
        const Utf8_Step step = utf8_decode_strict(text, i);
        i += step.len;
        switch (step.cp) {
            case 0x2713:
                out += "OK";
                break;
            case 0x2717:
                out += "XX";
                break;
            case 0x26A0:
                out += "!";
                break;
            case 0x25B6:
                out += ">";
                break;
            case 0x2550:
            case 0x2500:
            case 0x00B7:
                out += "-";
                break;
            case 0x2502:
            case 0x250C:
            case 0x2510:
            case 0x2514:
            case 0x2518:
                out += " ";
                break;
            default:
                break;
        }
    }
    return out;
}

std::string runtime_dir() {
    std::string r = sys().env("XDG_RUNTIME_DIR");
    // Without a runtime directory the files go to one made for this run, not to /tmp itself,
    // which every user shares.
    return r.empty() ? sys().private_dir() : r;
}

std::string find_engine(bool live) {
    for (const char* p : {"/usr/bin/tolvane-install-engine", "/usr/local/bin/tolvane-install-engine"})
        if (sys().exists(p)) return p;
    // Whoever can write to the working directory must not choose what runs as root.
    if (!live) {
        for (const char* p : {"apps/tolvane-install/engine/tolvane-install-engine", "../engine/tolvane-install-engine"})
            if (sys().exists(p)) return p;
    }
    return "tolvane-install-engine";
}

std::string engine_options(const State& s) {
    std::string fs = s.encrypt ? "" : "--no-encrypt";
    if (s.btrfs) fs += " --btrfs";
    // A session with several layouts reports "us,de"; the installed system takes the first.
    std::string keymap = s.keymap.substr(0, s.keymap.find(','));
    const std::string& disk = s.disks[static_cast<size_t>(s.selected)].name;
    return "--disk " + squote(disk) + " " + fs + " --user " + squote(s.username) + " --fullname " +
           squote(s.full_name) + " --hostname " + squote(s.hostname) + " --locale " + squote(s.locale) + " --keymap " +
           squote(keymap) + " --timezone " + squote(s.timezone);
}

// What a log says, read only from lines that the engine and the wizard's shell line begin
// themselves. The full name is free text and stands inside a step line, so a search of the
// whole log could be fooled by a name such as "Bob EXIT=0 APPLIED".
struct Log_Facts {
    int steps_done = 0;
    std::string_view status = k_preparing;
    std::string_view summary;    // the line after the last "══ SUMMARY" header
    std::string_view exit_line;  // the last line that starts with "EXIT="
};

static bool is_applied_step_line(std::string_view line) {
    // "  %2d ▶ …" once the colours are gone
    if (line.size() < 3 || line.substr(0, 2) != "  ") return false;
    size_t i = 2;
    if (line[i] == ' ') ++i;
    size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    return i > digits && line.substr(i).rfind(" ▶ ", 0) == 0;
}

static Log_Facts read_log(std::string_view stripped) {
    Log_Facts f;
    bool after_summary_header = false;
    size_t pos = 0;
    while (pos < stripped.size()) {
        size_t nl = stripped.find('\n', pos);
        std::string_view line = stripped.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? stripped.size() : nl + 1;
        if (after_summary_header) f.summary = line;
        after_summary_header = false;
        if (line.rfind("══ ", 0) == 0) {
            for (const auto& k : k_status_keys) {
                if (contains(line, k.key)) {
                    f.status = k.status;
                    break;
                }
            }
            after_summary_header = line == "══ SUMMARY";
        } else if (is_applied_step_line(line)) {
            ++f.steps_done;
        } else if (line.rfind("EXIT=", 0) == 0) {
            f.exit_line = line;
        }
    }
    return f;
}

int parse_step_count(std::string_view text) {
    // The summary line: "  %d steps · …"
    std::string_view line = read_log(text).summary;
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    size_t word = i;
    while (word < line.size() && line[word] == ' ') ++word;
    if (i == start || i - start > 9 || word == i || line.substr(word).rfind("steps", 0) != 0) return 1;
    int n = std::stoi(std::string(line.substr(start, i - start)));
    return n >= 2 ? n : 1;
}

std::string_view status_for_log(std::string_view log) {
    return read_log(strip_ansi(log)).status;
}

Command start_install(State& s) {
    if (s.selected < 0 || s.selected >= static_cast<int>(s.disks.size())) return {};
    s.start_error.clear();
    const std::string engine = find_engine(s.live);
    const std::string r = runtime_dir();
    if (r.empty()) {
        s.start_error = "Could not create a private folder for the installer's files.";
        return {};
    }
    // One run at a time: a second would start another engine on the disk and delete this
    // run's log, done-file and key. The background line holds the lock until its done-file.
    const int lock = sys().take_lock(r + "/tn_lock");
    if (lock < 0) {
        s.start_error = lock == k_lock_busy ? std::string(k_another_run) : "Could not lock " + r + "/tn_lock.";
        return {};
    }
    const std::string log = squote(r + "/tn_log");
    const std::string prefix = s.live ? "sudo " : "";
    const std::string mode = s.live ? "--apply" : "--dry-run";

    std::string secrets;
    if (s.live) {
        const std::string pw = r + "/" + k_pw_file, luks = r + "/" + k_luks_file, key = r + "/" + k_key_file;
        bool ok = sys().write_secret(pw, s.password);
        secrets = "--password-file " + squote(pw);
        if (ok && s.encrypt) {
            ok = sys().write_secret(luks, s.separate_luks ? s.luks_pw : s.password);
            secrets += " --luks-passphrase-file " + squote(luks) + " --recovery-key-out " + squote(key);
        }
        if (!ok) {
            // A secret the engine can't read as written must not start an installation.
            sys().run(destroy_secrets(r, true));
            sys().release_lock(lock);
            s.start_error = "Could not write the password files in " + r + ".";
            return {};
        }
    }
    sys().run("rm -f " + log + " " + squote(r + "/tn_done") + " " + squote(r + "/" + k_key_file));

    const std::string opts = engine_options(s);
    s.steps_total = parse_step_count(strip_ansi(sys().capture(engine + " " + opts + " --dry-run")));
    // Once the engine has ended nothing needs the secret files: the shell line destroys them
    // itself, so they go even when the wizard is gone before the run ends.
    const std::string destroy = s.live ? "; " + destroy_secrets(r, false) : "";
    // The engine itself never holds the lock: only the line that creates the done-file does.
    const std::string no_lock = " " + std::to_string(k_lock_fd) + ">&-";
    // The log gets the recovery key's box: it is created readable by the user alone, by the
    // shell that opens it for the group's output (a umask inside the group comes too late).
    const int started = sys().run_holding("umask 077; (" + prefix + engine + " " + opts + " " + secrets + " " + mode +
                                              no_lock + "; echo EXIT=$? >> " + log + destroy + "; touch " +
                                              squote(r + "/tn_done") + ") >> " + log + " 2>&1 &",
                                          lock);
    if (started != 0) {
        // Nothing will ever create the done-file: stay on the summary page rather than wait forever.
        sys().run(destroy_secrets(r, true));
        s.start_error = "Could not start the installer.";
        return {};
    }

    s.running = true;
    s.failed = false;
    s.progress = 0;
    s.progress_target = 0;
    s.steps_done = 0;
    s.status = k_starting;
    s.copy_note = {};
    s.page = Page_Installing;
    return Command::delay(Tick{}, k_tick_seconds);
}

Command poll_install(State& s) {
    if (!s.running) return {};
    const std::string r = runtime_dir();
    const std::string log = sys().read_file(r + "/tn_log");
    const std::string stripped = strip_ansi(log);
    const Log_Facts facts = read_log(stripped);
    s.log_text = to_ascii(stripped);
    s.steps_done = facts.steps_done;
    if (s.steps_total > 0)
        s.progress_target =
            std::clamp(static_cast<float>(s.steps_done) / static_cast<float>(s.steps_total), 0.0f, 1.0f);
    s.status = facts.status;
    s.progress = std::min(s.progress_target, s.progress + 0.25f * (s.progress_target - s.progress));
    if (!sys().exists(r + "/tn_done")) return Command::delay(Tick{}, k_tick_seconds);

    s.running = false;
    s.progress = 1.0f;
    s.failed = facts.exit_line != "EXIT=0" ||
               (s.live && !contains(facts.summary, "APPLIED") && !contains(facts.summary, "preflight OK"));
    if (s.encrypt) {
        s.recovery_key = shared::trim(sys().read_file(r + "/" + k_key_file));
        if (s.recovery_key.empty() && s.live && !s.failed) s.recovery_key = key_from_log(stripped);
    }
    s.page = s.failed ? Page_Installing : (s.encrypt && !s.recovery_key.empty()) ? Page_Recovery_Key : Page_Finished;
    sys().run(destroy_secrets(r, true));
    // A folder made for this run goes as well: its log holds the recovery key's box.
    if (sys().env("XDG_RUNTIME_DIR").empty()) sys().remove_private_dir();
    return {};
}

}  // namespace wizard
