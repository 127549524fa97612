#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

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

// The files of one run, in its own folder: a second run never touches the first one's.
constexpr const char* k_pw_file = "tn_pw";
constexpr const char* k_luks_file = "tn_luks";
constexpr const char* k_key_file = "tn_reckey";
constexpr const char* k_log_file = "tn_log";
constexpr const char* k_done_file = "tn_done";  // the engine's exit status, written by the shell line
constexpr const char* k_pid_file = "tn_pid";
constexpr const char* k_owner_file = "tn_owner";
constexpr const char* k_space_file = "tn_space";
// In the runtime folder: the run lock, held by the shell line while it runs, and the record of
// the run whose result has not been read ("<folder> <steps>").
constexpr const char* k_lock_file = "tn_lock";
constexpr const char* k_record_file = "tn_run";
constexpr std::string_view k_run_prefix = "tn_run-";

std::string in_dir(const std::string& dir, const char* file) {
    return dir + "/" + file;
}

std::string parent_of(const std::string& dir) {
    return dir.substr(0, dir.rfind('/'));
}

// One shell line that destroys the secret files: shred, then rm for whatever shred left. The key
// copy is left out while the wizard still has to show it.
std::string destroy_secrets(const std::string& dir, bool with_key) {
    std::string paths = squote(in_dir(dir, k_pw_file)) + " " + squote(in_dir(dir, k_luks_file));
    if (with_key) paths += " " + squote(in_dir(dir, k_key_file));
    return "shred -u " + paths + " 2>/dev/null; rm -f " + paths;
}

// A whole run folder: its log holds the recovery key's box.
std::string destroy_dir(const std::string& dir) {
    return "shred -u " + squote(dir) + "/* 2>/dev/null; rm -rf " + squote(dir);
}

std::optional<int> whole_number(std::string_view t) {
    t = t.substr(0, t.find_last_not_of(" \n") + 1);
    if (t.empty() || t.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : t) {
        if (!shared::is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The exit status the shell line recorded after the engine ended; nothing while there is none.
std::optional<int> read_status(const State& s) {
    return whole_number(sys().read_file(in_dir(s.run_dir, k_done_file)));
}

// Whether the engine (or the sudo that runs it) still runs as that process: "pid (comm) S …". A
// zombie has ended, and a number taken over by another program is not the engine any more.
bool engine_alive(int pid) {
    if (pid <= 0) return false;
    const std::string stat = sys().read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
        return false;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    return (comm == "sudo" || comm == "tolvane-install") && stat[close + 2] != 'Z';
}

}  // namespace

std::string strip_ansi(std::string_view text) {
    // As a terminal reads them: a CSI sequence ends at its final byte, a string sequence (OSC,
    // DCS, SOS, PM, APC) at BEL or ST. What the log shows and counts must be what a terminal
    // would have shown.
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '\033') {
            out += c;
            ++i;
            continue;
        }
        const char kind = i + 1 < n ? text[i + 1] : '\0';
        if (kind == '[') {
            size_t j = i + 2;
            while (j < n && text[j] >= 0x20 && text[j] <= 0x3F) ++j;  // parameter and intermediate bytes
            // A byte that can't stand in the sequence breaks it off and stays.
            i = j < n && text[j] >= 0x40 && text[j] <= 0x7E ? j + 1 : j;
        } else if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
            size_t j = i + 2;
            while (j < n && text[j] != '\a' && text[j] != '\033') ++j;
            if (j < n && text[j] == '\a')
                ++j;
            else if (j + 1 < n && text[j + 1] == '\\')
                j += 2;  // ST; another escape starts a sequence of its own
            i = j;
        } else {
            // Intermediate bytes and a final byte make a short sequence (ESC ( B, ESC 7); an
            // escape before anything else goes alone.
            size_t j = i + 1;
            while (j < n && text[j] >= 0x20 && text[j] <= 0x2F) ++j;
            i = j < n && text[j] >= 0x30 && text[j] <= 0x7E ? j + 1 : i + 1;
        }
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
    const std::string name = "tolvane-install-engine";
    // Beside this program first (installed side by side, or the build tree's engine folder); never
    // anything relative to the working directory, which says nothing about where we were built.
    std::vector<std::string> candidates;
    const std::string exe = sys().self_exe();
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
        const std::string dir = exe.substr(0, slash);
        candidates.push_back(dir + "/" + name);
        candidates.push_back(dir + "/../engine/" + name);
    }
    candidates.push_back("/usr/bin/" + name);
    candidates.push_back("/usr/local/bin/" + name);
    const std::string path = sys().env("PATH");
    for (size_t at = 0; at <= path.size();) {
        size_t colon = path.find(':', at);
        if (colon == std::string::npos) colon = path.size();
        const std::string dir = path.substr(at, colon - at);
        if (!dir.empty() && dir[0] == '/') candidates.push_back(dir + "/" + name);
        at = colon + 1;
    }
    // In a live session it runs as root: whoever could change the file, or a folder above it,
    // must not choose what that is.
    for (const std::string& c : candidates)
        if (sys().exists(c) && (!live || sys().root_only(c))) return c;
    return live ? "" : name;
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

namespace {

// What a log says, read only from lines that the engine begins itself. The full name is free
// text and stands inside a step line, so a search of the whole log could be fooled by a name
// such as "Bob ══ SUMMARY".
struct Log_Facts {
    int steps_done = 0;
    std::string_view status = k_preparing;
    bool after_summary = false;
    std::string summary;  // the line after the last "══ SUMMARY" header
    std::string box_key;  // the recovery key as the engine's box shows it
};

bool is_applied_step_line(std::string_view line) {
    // "  %2d ▶ …" once the colours are gone
    if (line.size() < 3 || line.substr(0, 2) != "  ") return false;
    size_t i = 2;
    if (line[i] == ' ') ++i;
    size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    return i > digits && line.substr(i).rfind(" ▶ ", 0) == 0;
}

// One line of the log, its escape sequences gone.
void scan_line(Log_Facts& f, std::string_view line) {
    if (f.after_summary) f.summary = line;
    f.after_summary = false;
    if (line.rfind("══ ", 0) == 0) {
        for (const auto& k : k_status_keys) {
            if (contains(line, k.key)) {
                f.status = k.status;
                break;
            }
        }
        f.after_summary = line == "══ SUMMARY";
    } else if (is_applied_step_line(line)) {
        ++f.steps_done;
    } else if (line.rfind("  │   ", 0) == 0) {
        std::string key = shared::trim(line.substr(std::string_view("  │   ").size()));
        if (shared::is_recovery_key(key)) f.box_key = key;
    }
}

Log_Facts read_log(std::string_view stripped) {
    Log_Facts f;
    size_t pos = 0;
    while (pos < stripped.size()) {
        size_t nl = stripped.find('\n', pos);
        scan_line(f, stripped.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? stripped.size() : nl + 1;
    }
    return f;
}

// The facts a State keeps of its run's log, and back.
Log_Facts facts_of(const State& s) {
    Log_Facts f;
    f.steps_done = s.steps_done;
    f.status = s.status == k_starting ? k_preparing : s.status;
    f.after_summary = s.log.after_summary;
    f.summary = s.log.summary;
    f.box_key = s.log.box_key;
    return f;
}

void keep_facts(State& s, Log_Facts&& f) {
    s.steps_done = f.steps_done;
    s.status = f.status;
    s.log.after_summary = f.after_summary;
    s.log.summary = std::move(f.summary);
    s.log.box_key = std::move(f.box_key);
}

// A line of the log has ended: counted, and added to the end the view keeps.
void end_line(State& s, Log_Facts& f) {
    const std::string stripped = strip_ansi(s.log.line);
    scan_line(f, stripped);
    s.log_text += to_ascii(stripped);
    if (s.log.line_cut) s.log_text += " [cut]";
    s.log_text += '\n';
    s.log.line.clear();
    s.log.line_cut = false;
    if (s.log_text.size() > k_log_tail_max) {
        // A quarter at a time, so that a flood does not move the rest for every line.
        size_t cut = s.log_text.find('\n', s.log_text.size() - k_log_tail_max * 3 / 4);
        s.log_text.erase(0, cut == std::string::npos ? s.log_text.size() : cut + 1);
        s.log.tail_cut = true;
    }
}

// Bytes added to the log since the last read; `at_end` ends a last line that has no newline.
void take_log(State& s, std::string_view chunk, bool at_end) {
    Log_Facts f = facts_of(s);
    size_t pos = 0;
    while (pos < chunk.size()) {
        const size_t nl = chunk.find('\n', pos);
        std::string_view piece = chunk.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? chunk.size() : nl + 1;
        if (!s.log.line_cut) {
            const size_t room = k_log_line_max - s.log.line.size();
            s.log.line.append(piece.substr(0, room));
            s.log.line_cut = piece.size() > room;
        }
        if (nl != std::string_view::npos) end_line(s, f);
    }
    if (at_end && (!s.log.line.empty() || s.log.line_cut)) end_line(s, f);
    keep_facts(s, std::move(f));
}

// Whether the disk at the chosen name is still the one the user picked: a swapped stick may now
// answer to it.
bool chosen_disk_unchanged(State& s) {
    const Disk picked = s.disks[static_cast<size_t>(s.selected)];
    std::vector<Disk> now = detect_disks(detect_live_dev());
    for (const Disk& d : now)
        if (d.name == picked.name && d.bytes == picked.bytes && d.model == picked.model) return true;
    s.disks = std::move(now);
    s.selected = -1;
    s.page = Page_Disk;
    s.disk_note = "The disk at " + picked.name + " is not the " + picked.model + " (" + picked.size_label +
                  ") you picked any more. Pick the disk again.";
    return false;
}

// The record of a run whose result has not been read: "<folder> <steps>".
struct Run_Record {
    std::string dir;
    int steps = 1;
};

std::optional<Run_Record> read_record(const std::string& r) {
    const std::string rec = shared::trim(sys().read_file(in_dir(r, k_record_file)));
    const size_t space = rec.find(' ');
    const std::string name = rec.substr(0, space);
    if (name.rfind(k_run_prefix, 0) != 0 || name.find('/') != std::string::npos || name.size() > 64)
        return std::nullopt;
    Run_Record out{r + "/" + name, 1};
    if (space != std::string::npos) out.steps = whole_number(rec.substr(space + 1)).value_or(1);
    if (!sys().exists(out.dir)) return std::nullopt;
    return out;
}

// The fields of a run that begins to be followed.
void begin_following(State& s, const std::string& dir, int steps) {
    s.run_dir = dir;
    s.steps_total = steps;
    s.running = true;
    s.failed = false;
    s.progress = 0;
    s.progress_target = 0;
    s.steps_done = 0;
    s.status = k_starting;
    s.log = {};
    s.log_text.clear();
    s.stalled = false;
    s.cancelled = false;
    s.run_end = Run_End::Engine;
    s.end_note.clear();
    s.key_path.clear();
    s.recovery_key.clear();
    s.engine_pid = 0;
    s.copy_note = {};
    s.dialog = Dialog::None;
    s.page = Page_Installing;
}

// Owning a run means removing its record once its result has been read; the owner lock goes
// with the wizard that holds it, so a wizard that finds it free takes over.
bool claim_owner(State& s) {
    if (s.owner_lock >= 0) return true;
    const int lock = sys().take_lock(in_dir(s.run_dir, k_owner_file));
    if (lock < 0) return false;
    s.owner_lock = lock;
    return true;
}

}  // namespace

int parse_step_count(std::string_view text) {
    // The summary line: "  %d steps · …"
    const std::string line = read_log(text).summary;
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    size_t word = i;
    while (word < line.size() && line[word] == ' ') ++word;
    if (i == start || i - start > 9 || word == i || line.compare(word, 5, "steps") != 0) return 1;
    int n = std::stoi(line.substr(start, i - start));
    return n >= 2 ? n : 1;
}

std::string_view status_for_log(std::string_view log) {
    return read_log(strip_ansi(log)).status;
}

bool follow_existing_run(State& s) {
    const std::string r = sys().env("XDG_RUNTIME_DIR");
    if (r.empty()) return false;  // a private folder is this process's alone
    const std::optional<Run_Record> rec = read_record(r);
    if (!rec) return false;
    begin_following(s, rec->dir, rec->steps);
    claim_owner(s);
    return true;
}

bool run_alive(const State& s) {
    const int lock = sys().take_lock(in_dir(parent_of(s.run_dir), k_lock_file));
    if (lock == k_lock_busy) return true;
    if (lock >= 0) sys().release_lock(lock);
    // The shell line may be gone while the engine it started goes on.
    return engine_alive(s.engine_pid);
}

namespace {

// The shell line records the engine's pid as it starts it; read once it is there.
void learn_engine_pid(State& s) {
    if (s.engine_pid <= 0) s.engine_pid = whole_number(sys().read_file(in_dir(s.run_dir, k_pid_file))).value_or(0);
}

}  // namespace

void cancel_run(State& s) {
    learn_engine_pid(s);
    // The engine (or sudo, which hands it on) ends an applied run through its abort path.
    if (sys().terminate(s.engine_pid)) s.cancelled = true;
}

void result_read(State& s, bool key_confirmed) {
    if (s.run_dir.empty()) return;
    const std::string dir = s.run_dir;
    // Another wizard started the run and is still there: it removes what is left.
    const bool owner = claim_owner(s);
    s.run_dir.clear();
    if (!owner) return;
    // The log holds the key's box: once the key is saved, nothing of the run needs to stay.
    if (key_confirmed) sys().run(destroy_dir(dir));
    sys().run("rm -f " + squote(in_dir(parent_of(dir), k_record_file)));
    sys().release_lock(s.owner_lock);
    s.owner_lock = -1;
    // A folder made for this process alone goes as well, unless it keeps a key nobody saw.
    if (sys().env("XDG_RUNTIME_DIR").empty() && s.key_path.empty()) sys().remove_private_dir();
}

Command first_command(const State& s) {
    return s.running ? Command::delay(Tick{}, k_tick_seconds) : Command{};
}

Command start_install(State& s) {
    if (s.selected < 0 || s.selected >= static_cast<int>(s.disks.size())) return {};
    s.start_error.clear();
    s.disk_note.clear();
    // A run that is going, or whose result nobody has read, comes first: it is followed instead.
    if (follow_existing_run(s)) return Command::delay(Tick{}, k_tick_seconds);
    if (!chosen_disk_unchanged(s)) return {};
    const std::string engine = find_engine(s.live);
    if (engine.empty()) {
        s.start_error = "The installer (tolvane-install-engine) was not found where only root can change it.";
        return {};
    }
    const std::string r = runtime_dir();
    if (r.empty()) {
        s.start_error = "Could not create a private folder for the installer's files.";
        return {};
    }
    // One run at a time: a second would start another engine on the disk. The background line
    // holds the lock until it has written the engine's status.
    const int lock = sys().take_lock(in_dir(r, k_lock_file));
    if (lock < 0) {
        s.start_error = lock == k_lock_busy ? std::string(k_another_run) : "Could not lock " + r + "/tn_lock.";
        return {};
    }
    // Runs whose results were read: their folders go, but a key an unknown end's page says is
    // kept stays.
    sys().run("for d in " + squote(r) + "/tn_run-*; do [ -e \"$d/" + k_key_file +
              "\" ] && continue; shred -u \"$d\"/* 2>/dev/null; rm -rf \"$d\"; done");
    // The log and the key must fit, or a good run would end without a word of its result.
    const std::string no_room = "There is not enough free space in " + r + " for the installer's log.";
    const int64_t free = sys().free_bytes(r);
    if (free >= 0 && free < k_runtime_free_min) {
        sys().release_lock(lock);
        s.start_error = no_room;
        return {};
    }
    const std::string dir = sys().make_dir(r, std::string(k_run_prefix));
    if (dir.empty()) {
        sys().release_lock(lock);
        s.start_error = "Could not create a folder for the installer's files in " + r + ".";
        return {};
    }
    auto give_up = [&](std::string why, bool lock_ours = true) {
        sys().run(destroy_dir(dir));
        sys().run("rm -f " + squote(in_dir(r, k_record_file)));
        if (s.owner_lock >= 0) sys().release_lock(s.owner_lock);
        s.owner_lock = -1;
        if (lock_ours) sys().release_lock(lock);
        s.run_dir.clear();
        s.running = false;
        s.page = Page_Ready;
        s.start_error = std::move(why);
        return Command{};
    };
    const bool room = sys().write_secret(in_dir(dir, k_space_file), std::string(k_runtime_probe_bytes, '\0'));
    sys().run("rm -f " + squote(in_dir(dir, k_space_file)));
    if (!room) return give_up(no_room);

    const std::string log = squote(in_dir(dir, k_log_file));
    const std::string prefix = s.live ? "sudo " : "";
    const std::string mode = s.live ? "--apply" : "--dry-run";
    std::string secrets;
    if (s.live) {
        const std::string pw = in_dir(dir, k_pw_file), luks = in_dir(dir, k_luks_file), key = in_dir(dir, k_key_file);
        bool ok = sys().write_secret(pw, s.password);
        secrets = "--password-file " + squote(pw);
        if (ok && s.encrypt) {
            ok = sys().write_secret(luks, s.separate_luks ? s.luks_pw : s.password);
            secrets += " --luks-passphrase-file " + squote(luks) + " --recovery-key-out " + squote(key);
        }
        // A secret the engine can't read as written must not start an installation.
        if (!ok) return give_up("Could not write the password files in " + dir + ".");
    }

    const std::string opts = engine_options(s);
    const int steps = parse_step_count(strip_ansi(sys().capture(engine + " " + opts + " --dry-run")));
    // The record comes before the run: a wizard started from now on follows this run.
    begin_following(s, dir, steps);
    s.page = Page_Ready;
    s.running = false;
    claim_owner(s);
    if (!sys().write_secret(in_dir(r, k_record_file), dir.substr(r.size() + 1) + " " + std::to_string(steps)))
        return give_up(no_room);
    // Once the engine has ended nothing needs the secret files: the shell line destroys them
    // itself, so they go even when the wizard is gone before the run ends. Its verdict is the
    // engine's exit status in a file of its own, which nothing the engine prints can forge; the
    // log gets it too, on a line of its own, for the reader.
    const std::string destroy = s.live ? "; " + destroy_secrets(dir, false) : "";
    // The engine itself never holds the lock: only the line that writes the status does.
    const std::string no_lock = " " + std::to_string(k_lock_fd) + ">&-";
    // The log gets the recovery key's box: it is created readable by the user alone, by the
    // shell that opens it for the group's output (a umask inside the group comes too late).
    const int started = sys().run_holding(
        "umask 077; (" + prefix + engine + " " + opts + " " + secrets + " " + mode + no_lock + " & echo $! > " +
            squote(in_dir(dir, k_pid_file)) + "; wait $!; rc=$?; printf '\\nEXIT=%s\\n' \"$rc\" >> " + log + destroy +
            "; echo \"$rc\" > " + squote(in_dir(dir, k_done_file)) + ") >> " + log + " 2>&1 &",
        lock);
    if (started != 0) {
        // Nothing will ever write the status: stay on the summary page rather than wait forever.
        return give_up("Could not start the installer.", false);
    }
    s.running = true;
    s.page = Page_Installing;
    return Command::delay(Tick{}, k_tick_seconds);
}

namespace {

// The run is over: its verdict, its key, and the page that tells them.
void end_run(State& s, std::optional<int> status) {
    s.running = false;
    s.progress = 1.0f;
    s.stalled = false;
    s.dialog = Dialog::None;
    const std::string dir = s.run_dir;
    const std::string done = in_dir(dir, k_done_file);
    if (status) {
        s.run_end = Run_End::Engine;
        s.failed = *status != 0;
        if (s.failed && s.cancelled) s.end_note = "The installation was cancelled.";
    } else if (const int64_t free = sys().free_bytes(dir); free >= 0 && free < int64_t(k_runtime_probe_bytes)) {
        // A full folder takes the log and the status: the engine may well have succeeded.
        s.run_end = Run_End::Unknown;
        s.end_note = "The folder " + parent_of(dir) + " is full, so the installer could not record how it ended.";
    } else if (sys().exists(done)) {
        s.run_end = Run_End::Unknown;
        s.end_note = "Its exit status in " + done + " could not be read.";
    } else {
        // The line that runs the engine was killed: nothing is left to finish the run.
        s.run_end = Run_End::Stopped;
        s.failed = true;
        s.end_note = "The installer stopped unexpectedly.";
    }
    const bool unknown = s.run_end == Run_End::Unknown;
    s.recovery_key.clear();
    if (!s.failed) {
        s.recovery_key = shared::trim(sys().read_file(in_dir(dir, k_key_file)));
        if (!shared::is_recovery_key(s.recovery_key)) s.recovery_key.clear();
        // Its copy could not be written: the engine's own box still has it.
        if (s.recovery_key.empty() && s.run_end == Run_End::Engine) s.recovery_key = s.log.box_key;
    }
    if (unknown && !s.recovery_key.empty()) s.key_path = in_dir(dir, k_key_file);
    // The key stays until the user has confirmed it is saved, and for an unknown outcome.
    const bool key_kept = !s.recovery_key.empty();
    sys().run(destroy_secrets(dir, !key_kept));
    if (s.failed || unknown) {
        s.page = Page_Installing;
    } else {
        s.page = s.recovery_key.empty() ? Page_Finished : Page_Recovery_Key;
    }
    if (s.page != Page_Recovery_Key) result_read(s, false);
}

}  // namespace

Command poll_install(State& s) {
    if (!s.running) return {};
    const Command again = Command::delay(Tick{}, k_tick_seconds);
    // The owner removed the whole run once its result was read: nothing is left to follow.
    if (!sys().exists(s.run_dir)) {
        s.running = false;
        s.run_dir.clear();
        s.page = Page_Welcome;
        return {};
    }
    const std::string log_path = in_dir(s.run_dir, k_log_file);
    const std::string chunk = sys().read_part(log_path, s.log.offset, k_log_read_max);
    s.log.offset += static_cast<int64_t>(chunk.size());
    take_log(s, chunk, false);
    if (s.steps_total > 0)
        s.progress_target =
            std::clamp(static_cast<float>(s.steps_done) / static_cast<float>(s.steps_total), 0.0f, 1.0f);
    s.progress = std::min(s.progress_target, s.progress + 0.25f * (s.progress_target - s.progress));
    if (chunk.size() == k_log_read_max) return again;  // more is waiting

    learn_engine_pid(s);
    std::optional<int> status = read_status(s);
    if (!status && run_alive(s)) {
        const int64_t quiet = sys().unchanged_for_ns(log_path);
        s.stalled = !s.cancelled && quiet >= k_stall_ns;
        return again;
    }
    // Written just before the line ended.
    if (!status) status = read_status(s);
    // What the line added after the last read, before the end is told.
    const std::string rest = sys().read_part(log_path, s.log.offset, k_log_read_max);
    if (!rest.empty()) {
        s.log.offset += static_cast<int64_t>(rest.size());
        take_log(s, rest, false);
        return again;
    }
    take_log(s, "", true);
    end_run(s, status);
    return {};
}

}  // namespace wizard
