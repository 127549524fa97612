// A System that answers from tables and records what the wizard asked of it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "system.h"

namespace wizard {

// Thrown by Fake_System::exit_process in place of ending the test program; a test catches it and
// reads the status.
struct Exit_Called {
    int status;
};

// Calls that act on the system are logged in order, so a test can compare the sequence or just the
// last entry. Plain lookups (exists, read_file, env, private_dir, now_ns) leave no entry, and
// neither does exit_process.
class Fake_System : public System {
  public:
    std::vector<std::string> calls;              // "run: …", "input: … <- …", "capture: …"
    // Looked up by the exact command string; a command without an entry answers with an empty
    // string.
    std::map<std::string, std::string> answers;  // capture command -> answer
    // For files whose presence alone matters: they exist, but read_file gives "" unless the path
    // is also in files.
    std::set<std::string> paths;                 // paths that exist
    std::map<std::string, std::string> files;    // readable and written files
    std::map<std::string, std::string> envs;
    std::string private_directory = "/tmp/tolvane-install-TEST";
    bool secrets_fail = false;
    // Stands still until a test changes it.
    int64_t now = 100'000'000'000;
    int input_status = 0;  // how lines fed on standard input (wl-copy) end
    bool clipboard_ok = true;
    int lock_result = 7;         // what take_lock answers
    int run_holding_result = 0;  // what starting the background run answers

    int run(const std::string& cmd) override {
        calls.push_back("run: " + cmd);
        return 0;
    }
    int run_with_input(const std::string& cmd, std::string_view input) override {
        calls.push_back("input: " + cmd + " <- " + std::string(input));
        return input_status;
    }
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
    // Logs the path but not the content, which ends up in files. The attempt is logged even when
    // secrets_fail is set, and then files stays as it was.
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
    std::string private_dir() override { return private_directory; }
    void remove_private_dir() override { calls.push_back("remove private dir"); }
    int64_t now_ns() override { return now; }
    bool set_clipboard(std::string_view text) override {
        calls.push_back("clipboard: " + std::string(text));
        return clipboard_ok;
    }
    // Only hands out lock_result and keeps no record of held locks. With the defaults, a start
    // under that lock is logged as "run holding 7: " and the command.
    int take_lock(const std::string& path) override {
        calls.push_back("lock: " + path);
        return lock_result;
    }
    int run_holding(const std::string& cmd, int lock) override {
        calls.push_back("run holding " + std::to_string(lock) + ": " + cmd);
        return run_holding_result;
    }
    void release_lock(int lock) override { calls.push_back("release " + std::to_string(lock)); }
    [[noreturn]] void exit_process(int status) override { throw Exit_Called{status}; }
};

// Installs a system for the lifetime of a scope.
struct Use_System {
    explicit Use_System(System& s) { set_system(&s); }
    ~Use_System() { set_system(nullptr); }
};

}  // namespace wizard
