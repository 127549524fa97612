/*
 * Runs the engine for the tests and turns the files left in a work directory into an Engine_Run.
 * run_engine starts the sandbox script through env(1), waits for it and reads the results; steps()
 * then parses the captured output with strip_ansi and split_lines.
 */
#include "sandbox_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace engine_test {

namespace {

const std::string k_engine = TN_ENGINE_PATH;
const std::string k_sandbox = TN_SANDBOX_SCRIPT;
const std::string k_work_root = TN_WORK_ROOT;

}  // namespace

// A file that can't be opened reads as an empty string, so output a run never produced is not an
// error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string strip_ansi(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Drops everything from the escape to the next "m", enough for color codes: "\033[2m#
        // x\033[0m" gives "# x".
        if (s[i] == '\033') {
            size_t m = s.find('m', i);
            if (m == std::string::npos) break;
            i = m;
            continue;
        }
        out += s[i];
    }
    return out;
}

size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    // Matches don't overlap, so "aa" occurs once in "aaa". The needle must not be empty, or the
    // position would never advance.
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

std::vector<Step> Engine_Run::steps() const {
    // The marker is "▶ " for an applied step and one extra space for a dry one: "   7  sync" gives
    // number 7, not applied.
    static const std::regex re(R"(^\s+(\d+) (▶ | )(.*)$)");
    std::vector<Step> v;
    for (const auto& l : split_lines(strip_ansi(out))) {
        std::smatch m;
        if (std::regex_match(l, m, re)) v.push_back({std::stoi(m[1]), m[2] == "▶ ", m[3]});
    }
    return v;
}

Env live_env() {
    return {{"TN_LIVE", "1"}, {"TN_EFI", "1"}, {"TN_SECUREBOOT", "0"}, {"TN_LIVE_SRC", "/dev/sdl1"}};
}

Env apply_env() {
    Env e = live_env();
    e["TN_PASSWORD"] = "  " + k_password + "\n";
    e["TN_LUKS"] = k_luks + "\n";
    return e;
}

Engine_Run run_engine(const std::vector<std::string>& args, const Env& env) {
    static int serial = 0;
    Engine_Run r;
    // Process id plus counter keeps parallel test processes and repeated runs apart.
    r.work = fs::path(k_work_root) / (std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(r.work);
    fs::create_directories(r.work);
    // Every value goes through the environment and argv of env(1): no shell parses them.
    std::vector<std::string> argv = {"env"};
    for (const auto& [k, v] : env) argv.push_back(k + "=" + v);
    argv.push_back(k_sandbox);
    argv.push_back(r.work.string());
    argv.push_back(k_engine);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::execvp("env", cargv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the script's own status, with 127 when env could not be started. The engine's exit
    // code comes from the rc file, so a refusing engine is still a successful run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "sandbox failed to run, status " << status;
        return r;
    }
    r.rc = std::stoi(read_file(r.work / "rc"));
    r.out = read_file(r.work / "stdout");
    r.err = read_file(r.work / "stderr");
    r.tools = read_file(r.work / "tools.log");
    r.after = read_file(r.work / "after");
    r.chpasswd_stdin = read_file(r.work / "chpasswd.stdin");
    for (const auto& l : split_lines(read_file(r.work / "sh.log"))) {
        if (l.rfind("S\t", 0) == 0) r.shells.push_back(l.substr(2));
        if (l.rfind("Q\t", 0) == 0) r.queries.push_back(l.substr(2));
    }
    return r;
}

bool sandbox_usable() {
    static int usable = -1;
    if (usable < 0) usable = ::geteuid() == 0 && std::system("unshare --mount --pid --fork true 2>/dev/null") == 0;
    return usable == 1;
}

}  // namespace engine_test
