// A System that answers from tables and records what the wizard asked of it.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "system.h"

namespace wizard {

// Thrown by exit_process, which is declared noreturn and so may not come back to its caller. A
// test catches it and reads the status, and the test program lives on.
struct Exit_Called {
    int status;
};

// Calls that act, and capture, are appended to calls in order, so a test can compare exact
// strings. Plain queries such as exists, read_file and env leave no entry.
class Fake_System : public System {
  public:
    std::vector<std::string> calls;              // "run: …", "input: … <- …", "capture: …"
    std::map<std::string, std::string> answers;  // capture command -> answer
    std::set<std::string> paths;                 // paths that exist
    std::map<std::string, std::string> files;    // readable and written files
    std::map<std::string, std::string> envs;
    std::string private_directory = "/tmp/tolvane-install-TEST";
    bool secrets_fail = false;
    // In nanoseconds, so 100 seconds. It stands still unless the test changes it.
    int64_t now = 100'000'000'000;
    int input_status = 0;  // how lines fed on standard input (wl-copy) end
    bool clipboard_ok = true;
    int lock_result = 7;         // what take_lock answers
    int run_holding_result = 0;  // what starting the background run answers
    int64_t free = int64_t(1) << 30;
    std::map<std::string, int64_t> unchanged;  // how long ago a file was last written
    std::string exe = "/opt/tolvane/bin/tolvane-install-gui";
    std::set<std::string> root_paths;  // paths that only root can change
    bool terminate_ok = true;

    // What lsblk answers for the disk probe.
    static constexpr const char* k_lsblk = "lsblk -dPpbo NAME,SIZE,TYPE,MODEL 2>/dev/null";
    // Each entry is name, size in bytes, model. {"/dev/sda", "1000", "Disk"} becomes
    // NAME="/dev/sda" SIZE="1000" TYPE="disk" MODEL="Disk". A second call replaces the earlier
    // answer.
    void answer_disks(const std::vector<std::array<std::string, 3>>& disks) {
        std::string out;
        for (const auto& [name, bytes, model] : disks)
            out += "NAME=\"" + name + "\" SIZE=\"" + bytes + "\" TYPE=\"disk\" MODEL=\"" + model + "\"\n";
        answers[k_lsblk] = out;
    }

    int run(const std::string& cmd) override {
        calls.push_back("run: " + cmd);
        return 0;
    }
    int run_with_input(const std::string& cmd, std::string_view input) override {
        calls.push_back("input: " + cmd + " <- " + std::string(input));
        return input_status;
    }
    // The command must match a key of answers to the letter; an unknown one gives an empty string,
    // just like a command that printed nothing.
    std::string capture(const std::string& cmd) override {
        calls.push_back("capture: " + cmd);
        auto it = answers.find(cmd);
        return it == answers.end() ? "" : it->second;
    }
    bool exists(const std::string& path) override { return paths.count(path) || files.count(path); }
    std::string read_file(const std::string& path) override {
        auto it = files.find(path);
        return it == files.end() ? "" : it->second;
    }
    // The attempt is recorded before the failure check, so a refused write still shows in calls
    // but leaves files as it was. The content goes to files, not to calls.
    bool write_secret(const std::string& path, std::string_view content) override {
        calls.push_back("secret: " + path);
        if (secrets_fail) return false;
        files[path] = std::string(content);
        return true;
    }
    std::string env(const char* name) override {
        auto it = envs.find(name);
        return it == envs.end() ? "" : it->second;
    }
    // With "abcdef", offset 4 and max 10 this gives "ef". The check comes first because substr
    // throws when the offset is past the end.
    std::string read_part(const std::string& path, int64_t offset, size_t max) override {
        const std::string whole = read_file(path);
        return offset >= int64_t(whole.size()) ? "" : whole.substr(size_t(offset), max);
    }
    // An entry in unchanged wins, even for a path that does not exist. Without one, an existing
    // path counts as just written (0) and an absent one gives -1.
    int64_t unchanged_for_ns(const std::string& path) override {
        auto it = unchanged.find(path);
        return it == unchanged.end() ? (exists(path) ? 0 : -1) : it->second;
    }
    int64_t free_bytes(const std::string&) override { return free; }
    // The fixed ending makes the name predictable: prefix "tn_run-" gives "tn_run-TEST". The new
    // directory exists from then on.
    std::string make_dir(const std::string& parent, const std::string& prefix) override {
        calls.push_back("mkdir: " + parent + "/" + prefix);
        const std::string dir = parent + "/" + prefix + "TEST";
        paths.insert(dir);
        return dir;
    }
    std::string self_exe() override { return exe; }
    bool root_only(const std::string& path) override { return root_paths.count(path) > 0; }
    bool terminate(int pid) override {
        calls.push_back("terminate " + std::to_string(pid));
        return terminate_ok;
    }
    std::string private_dir() override { return private_directory; }
    void remove_private_dir() override { calls.push_back("remove private dir"); }
    int64_t now_ns() override { return now; }
    bool set_clipboard(std::string_view text) override {
        calls.push_back("clipboard: " + std::string(text));
        return clipboard_ok;
    }
    // Locks: a background line holds the one it was handed until the test ends it (busy.clear()).
    std::set<std::string> busy;
    std::map<int, std::string> locks;
    // A busy path is answered before lock_result is looked at. Otherwise a negative lock_result is
    // returned as the error, and a good one is the first number handed out: 7, then 8, and so on.
    // Entries stay in locks after a release, so no number is used twice.
    int take_lock(const std::string& path) override {
        calls.push_back("lock: " + path);
        if (busy.count(path)) return k_lock_busy;
        if (lock_result < 0) return lock_result;
        const int fd = lock_result + int(locks.size());
        locks[fd] = path;
        return fd;
    }
    // Only a successful start marks the lock's path busy; after a failed one the path can be
    // locked again. The number must come from take_lock, since that is how the path is found.
    int run_holding(const std::string& cmd, int lock) override {
        calls.push_back("run holding " + std::to_string(lock) + ": " + cmd);
        if (run_holding_result == 0) busy.insert(locks[lock]);
        return run_holding_result;
    }
    // Recorded only: busy stays as it is, because a background line that was handed the lock goes
    // on holding it.
    void release_lock(int lock) override { calls.push_back("release " + std::to_string(lock)); }
    [[noreturn]] void exit_process(int status) override { throw Exit_Called{status}; }
};

// Installs a system for the lifetime of a scope.
struct Use_System {
    // The system must outlive this object, so declare it first. The destructor sets null and not
    // the previous system, so an inner scope does not bring back an outer one.
    explicit Use_System(System& s) { set_system(&s); }
    ~Use_System() { set_system(nullptr); }
};

}  // namespace wizard
