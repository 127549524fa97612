// Runs the real engine binary as root in a private mount namespace with fake disk tools
// (sandbox/sandbox.sh) and collects what it printed, ran and left behind.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace engine_test {

inline const std::string k_disk = "/dev/vdx";
inline const std::string k_nvme = "/dev/nvme0n1";
inline const std::string k_password = "Tr0ub4dor&3 'quoted' $x";
inline const std::string k_luks = "correct horse battery staple";

std::string read_file(const std::filesystem::path& p);
std::vector<std::string> split_lines(const std::string& s);
std::string strip_ansi(const std::string& s);
size_t count(const std::string& hay, const std::string& needle);

struct Step {
    int number;
    bool applied;
    std::string text;
};

struct Engine_Run {
    int rc = -1;
    std::string out, err, tools, after, chpasswd_stdin;
    std::vector<std::string> shells;   // commands the engine ran as steps, in order
    std::vector<std::string> queries;  // commands it ran as queries
    std::filesystem::path work;

    std::vector<Step> steps() const;
    std::string target(const std::string& rel) const { return read_file(work / "target" / rel); }
};

using Env = std::map<std::string, std::string>;
// A live session on UEFI with Secure Boot off, booted from another disk.
Env live_env();
// The same with the password and passphrase files in place.
Env apply_env();
Engine_Run run_engine(const std::vector<std::string>& args, const Env& env);
// Root and mount namespaces are there.
bool sandbox_usable();

}  // namespace engine_test
