// The wizard's figures, printed and never asserted (run by ./dev bench, or by hand as root):
// the benchmark line, CPU per frame from a long run minus a short one, the memory growth of 600
// against 6,000 frames, the time from exec to exit of a one-frame run, idle CPU over 30 s on the
// welcome page and with a text field focused, and each page drawn from a fixture state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "harness.h"
#include "xvfb.h"

using namespace e2e;

namespace {

bool usable() {
    return ::geteuid() == 0 && std::system("unshare --mount --net --pid --fork true 2>/dev/null") == 0;
}

std::string bench_line(const std::string& out) {
    for (const auto& l : lines_of(out))
        if (l.rfind("ORVEL_BENCH_STATS", 0) == 0) return l;
    return "(no benchmark line)";
}

// A field of the benchmark line, as a number.
double stat(const std::string& line, const std::string& key) {
    size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size() + 2);
}

// The CPU seconds the session's shell saw its children use: the wizard, mostly.
double cpu_seconds(const std::string& times) {
    auto l = lines_of(times);
    if (l.size() < 2) return -1;
    double total = 0;
    std::istringstream in(l[1]);
    for (std::string t; in >> t;) {  // "0m1.234s"
        size_t m = t.find('m');
        total += std::atof(t.substr(0, m).c_str()) * 60 + std::atof(t.substr(m + 1).c_str());
    }
    return total;
}

struct Bench_Run {
    std::string line;
    double cpu = -1, elapsed_ms = -1;
};

Bench_Run bench_run(const std::string& name, int frames) {
    Session s(name);
    Env env = live_env();
    env["ORVEL_BENCH_FRAMES"] = std::to_string(frames);
    env["ORVEL_BENCH_UNCAP"] = "1";
    env["TN_NO_VALIDATION"] = "1";
    Bench_Run r;
    if (!s.launch({env, "NAME=\"/dev/vdx\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Samsung SSD 870\"\n", ""}))
        return r;
    s.finish(600);
    r.line = bench_line(s.file("gui.out"));
    r.cpu = cpu_seconds(s.file("gui.times"));
    r.elapsed_ms = std::atof(s.file("gui.elapsed").c_str()) / 1e6;
    return r;
}

double process_cpu(Session& s) {
    // utime and stime (fields 14 and 15) in clock ticks, read inside the sandbox's /proc.
    const std::string pid = s.file("gui.pid");
    s.inside("cat /proc/" + pid.substr(0, pid.find('\n')) + "/stat > /mnt/.sandbox/work/stat");
    std::istringstream in(s.file("stat"));
    std::string f;
    double ticks = 0;
    for (int i = 1; in >> f; i++)
        if (i == 14 || i == 15) ticks += std::atof(f.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A line of the wizard's /proc/PID/status ("VmRSS", "VmHWM"), in KiB.
long status_kb(Session& s, const std::string& key) {
    const std::string pid = s.file("gui.pid");
    s.inside("cat /proc/" + pid.substr(0, pid.find('\n')) + "/status > /mnt/.sandbox/work/status");
    for (const auto& l : lines_of(s.file("status")))
        if (l.rfind(key + ":", 0) == 0) return std::atol(l.c_str() + key.size() + 1);
    return -1;
}

// From the welcome page to the account page, its Full name field focused by a click.
void focus_full_name(Session& s) {
    s.click(4, 4);
    s.key("shift+Tab Return");
    s.wait_for_line("Language & region", "region");
    s.click_text("Next", "region");
    s.click_text("Samsung SSD 870", "disk");
    s.click_text("Next", "disk-picked");
    s.click_text("Sam Ketterby", "account");
}

}  // namespace

TEST(Figures, BenchmarkLineCpuPerFrameAndMemory) {
    if (!usable()) GTEST_SKIP() << "needs root";
    Bench_Run one = bench_run("fig-1", 1), short_run = bench_run("fig-600", 600),
              long_run = bench_run("fig-6000", 6000);
    std::printf("exec to exit, ORVEL_BENCH_FRAMES=1: %.0f ms (CPU %.3f s)\n", one.elapsed_ms, one.cpu);
    std::printf("600 frames:   %s\n", short_run.line.c_str());
    std::printf("6000 frames:  %s\n", long_run.line.c_str());
    std::printf("CPU per frame (6000-frame run minus 600-frame run): %.3f ms\n",
                (long_run.cpu - short_run.cpu) * 1000 / 5400);
    std::printf("RSS growth: %.0f KiB at 600 frames, %.0f KiB at 6000 frames\n", stat(short_run.line, "rss_growth_kb"),
                stat(long_run.line, "rss_growth_kb"));
}

TEST(Figures, IdleCpu) {
    if (!usable()) GTEST_SKIP() << "needs root";
    Session s("fig-idle");
    Env env = live_env();
    env["TN_NO_VALIDATION"] = "1";
    ASSERT_TRUE(
        s.start({env, "NAME=\"/dev/vdx\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Samsung SSD 870\"\n", ""}));
    s.wait_for_line("Let's install Tolvane", "welcome");
    double a = process_cpu(s);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    double b = process_cpu(s);
    std::printf("idle CPU over 30 s on the welcome page: %.3f s (%.2f%%)\n", b - a, (b - a) / 30 * 100);
    focus_full_name(s);
    s.settle();
    a = process_cpu(s);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    b = process_cpu(s);
    std::printf("idle CPU over 30 s with a text field focused: %.3f s (%.2f%%)\n", b - a, (b - a) / 30 * 100);
    s.kill_now();
}

// The Full name field focused by a click: CPU over the first 10 s and the 50 s after; then 1 MB
// pasted into it (a Tk clipboard owner in the session), the memory at its peak and after Ctrl+A
// and Backspace, and the CPU while the pasted text is in the field.
TEST(Figures, FocusedFieldOverAMinuteAndAHugePaste) {
    if (!usable()) GTEST_SKIP() << "needs root";
    Session s("fig-field");
    Env env = live_env();
    env["TN_NO_VALIDATION"] = "1";
    env["LP_NUM_THREADS"] = "1";
    ASSERT_TRUE(
        s.start({env, "NAME=\"/dev/vdx\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Samsung SSD 870\"\n", ""}));
    s.wait_for_line("Let's install Tolvane", "welcome");
    focus_full_name(s);
    s.park_pointer();
    double a = process_cpu(s);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double b = process_cpu(s);
    std::this_thread::sleep_for(std::chrono::seconds(50));
    double c = process_cpu(s);
    std::printf("focused field, first 10 s: %.3f s CPU (%.2f%%); the 50 s after: %.3f s (%.2f%%)\n", b - a,
                (b - a) / 10 * 100, c - b, (c - b) / 50 * 100);

    s.write("clip.py",
            "import tkinter\nr = tkinter.Tk()\nr.withdraw()\nr.clipboard_clear()\n"
            "r.clipboard_append('a' * (1 << 20))\nr.update()\nr.after(300000, r.destroy)\nr.mainloop()\n");
    s.inside("setsid python3 /mnt/.sandbox/work/clip.py > /dev/null 2>&1 < /dev/null &");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long rss_before = status_kb(s, "VmRSS");
    s.key("ctrl+v");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long rss_pasted = status_kb(s, "VmRSS");
    a = process_cpu(s);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    b = process_cpu(s);
    s.key("ctrl+a BackSpace");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf(
        "1 MB paste: RSS %ld KiB before, %ld KiB with it in the field (peak %ld KiB), %ld KiB after Ctrl+A "
        "Backspace; CPU with it in the field: %.2f%%\n",
        rss_before, rss_pasted, status_kb(s, "VmHWM"), status_kb(s, "VmRSS"), (b - a) / 10 * 100);
    s.kill_now();
}

TEST(Figures, EachPageFromAFixture) {
    orvel_test::Xvfb x;
    ASSERT_TRUE(x.start());
    for (const char* page :
         {"welcome", "region", "disk", "account", "summary", "installing", "failed", "key", "finished"}) {
        const std::string cmd = "cd " + std::string(TN_REPO_DIR) +
                                " && ORVEL_BENCH_FRAMES=600 ORVEL_BENCH_UNCAP=1 SDL_VIDEODRIVER=x11 "
                                "VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json " +
                                std::string(TN_PAGE_BENCH) + " " + page + " 2>/dev/null | grep ORVEL_BENCH_STATS";
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[512] = {};
        std::string out;
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        if (p) ::pclose(p);
        std::printf("%-10s %s", page, out.empty() ? "(no benchmark line)\n" : out.c_str());
    }
}
