#include "harness.h"

#include "sandbox_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// A whole decimal number, or nothing.
std::optional<int> parsed(const std::string& text) {
    size_t end = 0;
    int v = 0;
    try {
        v = std::stoi(text, &end);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end]))) end++;
    if (end != text.size()) return std::nullopt;
    return v;
}

// The number in `text`, or `fallback` with a failure naming what was read in its place.
int number(const std::string& text, const char* what, int fallback = -1) {
    if (auto v = parsed(text)) return *v;
    ADD_FAILURE() << what << ": not a number: \"" << text << "\"";
    return fallback;
}

const std::string k_sandbox = TN_SANDBOX_SCRIPT;
const std::string k_engine = TN_ENGINE_PATH;
const std::string k_wizard = TN_WIZARD_PATH;
const std::string k_here = TN_E2E_DIR;
const std::string k_work_root = TN_E2E_WORK;
const std::string k_convert = TN_CONVERT;
const std::string k_tesseract = TN_TESSERACT;
const std::string k_assets = TN_ASSETS_DIR;
const std::string k_lsan = TN_LSAN_SUPP;
// Where the work folder is inside the sandbox.
const std::string k_inside = "/mnt/.sandbox/work";

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int shell(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file in place, linked where it can be (the same file system) and else copied.
void place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The XWD file Xvfb keeps its screen in (-fbdir): 32-bit ZPixmap, least significant byte first.
bool read_xwd(const fs::path& p, Shot* out) {
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> head(100);
    if (!f.read(reinterpret_cast<char*>(head.data()), 100)) return false;
    auto u32 = [&](int i) {
        return uint32_t(head[i * 4]) << 24 | uint32_t(head[i * 4 + 1]) << 16 | uint32_t(head[i * 4 + 2]) << 8 |
               uint32_t(head[i * 4 + 3]);
    };
    const uint32_t header = u32(0), width = u32(4), height = u32(5), order = u32(7), bpp = u32(11), stride = u32(12),
                   ncolors = u32(19);
    if (bpp != 32 || order != 0 || width == 0 || height == 0) return false;
    f.seekg(header + ncolors * 12);
    std::vector<uint8_t> px(static_cast<size_t>(stride) * height);
    if (!f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()))) return false;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->rgb.resize(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* s = &px[static_cast<size_t>(y) * stride + x * 4];
            uint8_t* d = &out->rgb[(static_cast<size_t>(y) * width + x) * 3];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return true;
}

// Text of either polarity on any background as dark ink on white: each pixel's distance in
// luminance from its local background. This reads the accent-coloured buttons and pills, which a
// plain inversion loses. Tesseract's page layout drops words that stand inside a drawn frame (the
// text fields, selects and lists), so long straight runs of contrast, the frames, are wiped out.
std::vector<uint8_t> readable(const Shot& s) {
    const int w = s.width, h = s.height, r = 7;
    const size_t n_px = static_cast<size_t>(w) * h;
    std::vector<uint8_t> grey(n_px), diff(n_px);
    for (size_t i = 0; i < n_px; i++) {
        const uint8_t* p = &s.rgb[i * 3];
        grey[i] = static_cast<uint8_t>((p[0] * 54 + p[1] * 183 + p[2] * 19) >> 8);
    }
    // Each pixel's distance from the median of its neighbourhood, the local background (strokes
    // are thin): a sliding histogram along each row (Huang's running median).
    for (int y = 0; y < h; y++) {
        int hist[256] = {};
        int n = 0;
        auto add = [&](int x, int d) {
            for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); yy++) {
                hist[grey[static_cast<size_t>(yy) * w + x]] += d;
                n += d;
            }
        };
        for (int x = 0; x <= std::min(w - 1, r); x++) add(x, 1);
        for (int x = 0; x < w; x++) {
            if (x > 0 && x + r < w) add(x + r, 1);
            if (x - r - 1 >= 0) add(x - r - 1, -1);
            int acc = 0, med = 0;
            while (med < 255 && (acc += hist[med]) * 2 < n) med++;
            diff[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(std::abs(grey[static_cast<size_t>(y) * w + x] - med));
        }
    }
    // Frames: runs of contrast longer than any stroke of the page's text.
    std::vector<uint8_t> frame(n_px, 0);
    auto mark_runs = [&](int count, int len, int step, int stride, int min_run) {
        for (int line = 0; line < count; line++) {
            int run = 0;
            for (int i = 0; i <= len; i++) {
                const size_t at = static_cast<size_t>(line) * stride + static_cast<size_t>(i) * step;
                if (i < len && diff[at] > 40) {
                    ++run;
                    continue;
                }
                if (run >= min_run)
                    for (int k = i - run; k < i; k++)
                        frame[static_cast<size_t>(line) * stride + static_cast<size_t>(k) * step] = 1;
                run = 0;
            }
        }
    };
    mark_runs(h, w, 1, w, 40);
    mark_runs(w, h, w, 1, 28);
    // A difference of 40% is full ink: anti-aliased edges stay in the strokes.
    std::vector<uint8_t> out(n_px);
    for (size_t i = 0; i < n_px; i++)
        out[i] = frame[i] ? 255 : static_cast<uint8_t>(255 - std::min(255, diff[i] * 5 / 2));
    return out;
}

void join_lines(Page_Text& t, size_t n) {
    std::vector<std::string> lines(n);
    for (const auto& w : t.words) {
        auto& l = lines[static_cast<size_t>(w.line)];
        l += (l.empty() ? "" : " ") + w.text;
    }
    t.lines = lines;
}

void write_pgm(const fs::path& p, int w, int h, const std::vector<uint8_t>& px) {
    std::ofstream f(p, std::ios::binary);
    f << "P5\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

void write_ppm(const fs::path& p, const Shot& s) {
    std::ofstream f(p, std::ios::binary);
    f << "P6\n" << s.width << " " << s.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(s.rgb.data()), static_cast<std::streamsize>(s.rgb.size()));
}

}  // namespace

std::array<int, 3> srgb8(const std::array<float, 4>& c) {
    std::array<int, 3> out{};
    for (int i = 0; i < 3; i++) {
        double l = std::clamp<double>(c[static_cast<size_t>(i)], 0, 1);
        double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        out[static_cast<size_t>(i)] = static_cast<int>(std::lround(s * 255));
    }
    return out;
}

bool near(const uint8_t* px, const std::array<int, 3>& want, int tolerance) {
    for (int i = 0; i < 3; i++)
        if (std::abs(px[i] - want[static_cast<size_t>(i)]) > tolerance) return false;
    return true;
}

std::string read_text(const fs::path& p) {
    return engine_test::read_file(p);
}

std::vector<std::string> lines_of(const std::string& s) {
    return engine_test::split_lines(s);
}

Env live_env() {
    return {{"TN_LIVE", "1"}, {"TN_EFI", "1"}, {"TN_SECUREBOOT", "0"}, {"TN_LIVE_SRC", "/dev/sdl1"}};
}

// ---- the words on a page ----

// OCR slips a letter now and then ("/dev" read as "idev", a final "." lost): texts of eight
// characters or more match with one edit in ten; shorter ones exactly.
size_t slack(const std::string& want) {
    return want.size() < 8 ? 0 : std::max<size_t>(1, want.size() / 10);
}

// The fewest edits that turn `want` into some run of `hay` (Sellers: the run may start anywhere).
size_t edits_within(const std::string& hay, const std::string& want) {
    std::vector<size_t> prev(want.size() + 1), cur(want.size() + 1);
    for (size_t j = 0; j <= want.size(); j++) prev[j] = j;
    size_t best = prev[want.size()];
    for (size_t i = 1; i <= hay.size(); i++) {
        cur[0] = 0;
        for (size_t j = 1; j <= want.size(); j++)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (hay[i - 1] == want[j - 1] ? 0 : 1)});
        best = std::min(best, cur[want.size()]);
        std::swap(prev, cur);
    }
    return best;
}

bool Page_Text::has_line(const std::string& l) const {
    for (const auto& x : lines) {
        // The whole line: as many characters, give or take the slack, and that close.
        const size_t d = x.size() > l.size() ? x.size() - l.size() : l.size() - x.size();
        if (d <= slack(l) && edits_within(x, l) <= slack(l)) return true;
    }
    return false;
}

bool Page_Text::has(const std::string& text) const {
    for (const auto& x : lines)
        if (edits_within(x, text) <= slack(text)) return true;
    return false;
}

bool Page_Text::find(const std::string& phrase, Word* box) const {
    std::vector<std::string> want;
    std::istringstream in(phrase);
    for (std::string w; in >> w;) want.push_back(w);
    if (want.empty()) return false;
    for (size_t i = 0; i + want.size() <= words.size(); i++) {
        bool ok = true;
        for (size_t k = 0; ok && k < want.size(); k++)
            ok = words[i + k].text == want[k] && words[i + k].line == words[i].line;
        if (!ok) continue;
        const Word& a = words[i];
        const Word& b = words[i + want.size() - 1];
        int top = a.y, bottom = a.y + a.h;
        for (size_t k = 0; k < want.size(); k++) {
            top = std::min(top, words[i + k].y);
            bottom = std::max(bottom, words[i + k].y + words[i + k].h);
        }
        *box = {phrase, a.x, top, b.x + b.w - a.x, bottom - top, a.line};
        return true;
    }
    // Else a line that holds it give or take the slack: the box of that line's words.
    for (size_t l = 0; l < lines.size(); l++) {
        if (slack(phrase) == 0 || edits_within(lines[l], phrase) > slack(phrase)) continue;
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (const auto& w : words) {
            if (w.line != static_cast<int>(l)) continue;
            x0 = std::min(x0, w.x);
            y0 = std::min(y0, w.y);
            x1 = std::max(x1, w.x + w.w);
            y1 = std::max(y1, w.y + w.h);
        }
        *box = {phrase, x0, y0, x1 - x0, y1 - y0, static_cast<int>(l)};
        return true;
    }
    return false;
}

std::string Page_Text::all() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// ---- the session ----

Session::Session(const std::string& name) : name_(name) {
    work_ = fs::path(k_work_root) / name;
    fs::remove_all(work_);
    fs::create_directories(work_ / "prog");
    fs::create_directories(shots());
    place(k_wizard, work_ / "prog/tolvane-install-gui");
    const fs::path sdl = fs::path(k_wizard).parent_path() / "libSDL3.so.0";
    if (fs::exists(sdl)) place(fs::canonical(sdl), work_ / "prog/libSDL3.so.0");
    fs::copy(k_assets, work_ / "prog/assets", fs::copy_options::recursive);
    fs::copy_file(k_here + "/fakes/recorder", work_ / "prog/recorder");
    fs::copy_file(k_here + "/fakes/engine", work_ / "prog/engine");
    fs::copy_file(k_lsan, work_ / "prog/lsan.supp");
}

Session::~Session() {
    if (pid_ > 0 && !finished_) kill_now();
}

fs::path Session::shots() const {
    return fs::path(k_work_root) / "shots" / name_;
}

std::string Session::file(const std::string& rel) const {
    return read_text(work_ / rel);
}

void Session::write(const std::string& rel, const std::string& content) const {
    const fs::path tmp = work_ / (rel + ".new");
    std::ofstream(tmp, std::ios::binary) << content;
    fs::rename(tmp, work_ / rel);
}

bool Session::exists(const std::string& rel) const {
    return fs::exists(work_ / rel);
}

bool Session::wait_file(const std::string& rel, int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
        if (exists(rel)) return true;
        pause_ms(50);
    }
    return false;
}

bool Session::start(const Options& o) {
    if (!launch(o)) return false;
    return find_window(1);
}

// The window of wizard K once mapped, one no other running wizard has; its place on the screen.
bool Session::find_window(int k) {
    const std::string inside_out = k_inside + "/window";
    for (int attempt = 0; attempt < 100; attempt++) {
        if (xdotool("search --sync --onlyvisible --name '^Install Tolvane OS$' > " + q(inside_out)) != 0) {
            ADD_FAILURE() << "no window: " << file("gui" + suffix(k) + ".err");
            return false;
        }
        for (const auto& id : lines_of(file("window"))) {
            // The X server hands a window number on once its wizard has gone.
            bool known = false;
            for (const auto& [n, w] : windows_) known = known || (w.xid == id && !exists("gui" + suffix(n) + ".rc"));
            if (known || id.empty()) continue;
            if (xdotool("getwindowgeometry --shell " + id + " > " + q(inside_out)) != 0) continue;
            Window_At at;
            at.xid = id;
            for (const auto& l : lines_of(file("window"))) {
                auto eq = l.find('=');
                if (eq == std::string::npos) continue;
                std::string key = l.substr(0, eq), v = l.substr(eq + 1);
                if (key == "X") at.x = number(v, "window X");
                if (key == "Y") at.y = number(v, "window Y");
                if (key == "WIDTH") at.w = number(v, "window width");
                if (key == "HEIGHT") at.h = number(v, "window height");
            }
            if (at.w <= 0 || at.h <= 0) {
                ADD_FAILURE() << "no window geometry: " << file("window");
                return false;
            }
            windows_[k] = at;
            use(k);
            return true;
        }
        pause_ms(100);
    }
    ADD_FAILURE() << "no new window for wizard " << k;
    return false;
}

bool Session::start_another(int k) {
    write("start-" + std::to_string(k), "");
    return find_window(k);
}

void Session::use(int k) {
    current_ = k;
    const Window_At& at = windows_[k];
    xid_ = at.xid;
    win_x_ = at.x;
    win_y_ = at.y;
    win_w_ = at.w;
    win_h_ = at.h;
    xdotool("windowraise " + xid_);
    xdotool("windowfocus --sync " + xid_);
    park_pointer();
    settle();
}

void Session::signal(int k, const std::string& sig) {
    const std::string pid = std::to_string(number(file("gui" + suffix(k) + ".pid"), "wizard pid"));
    EXPECT_EQ(inside("kill -" + sig + " " + pid), 0) << "kill -" << sig << " " << pid;
}

long Session::proc_status_kb(int k, const std::string& key) {
    const std::string out = "status-" + std::to_string(k);
    const int pid = number(file("gui" + suffix(k) + ".pid"), "wizard pid");
    inside("cat /proc/" + std::to_string(pid) + "/status > " + q(k_inside + "/" + out));
    for (const auto& l : lines_of(file(out))) {
        if (l.rfind(key + ":", 0) != 0) continue;
        std::istringstream in(l.substr(key.size() + 1));
        long kb = -1;
        in >> kb;
        return kb;
    }
    return -1;
}

int Session::wizard_exit(int k, int seconds) {
    const std::string rc = "gui" + suffix(k) + ".rc";
    if (!wait_file(rc, seconds)) {
        ADD_FAILURE() << "wizard " << k << " did not end within " << seconds << " s";
        return -1;
    }
    return number(file(rc), "exit status");
}

bool Session::launch(const Options& o) {
    write("lsblk", o.lsblk);
    if (!o.appearance.empty()) write("appearance.conf", o.appearance);
    std::vector<std::string> argv = {"env", "TN_SESSION=" + k_here + "/session.sh"};
    for (const auto& [k, v] : o.env) argv.push_back(k + "=" + v);
    argv.push_back(k_sandbox);
    argv.push_back(work_.string());
    argv.push_back(k_engine);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The sandbox (and with it every process in it) goes with the test process.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> c;
        for (auto& a : argv) c.push_back(a.data());
        c.push_back(nullptr);
        ::execvp("env", c.data());
        ::_exit(127);
    }
    if (!wait_file("display", 60)) {
        ADD_FAILURE() << "the session did not start: " << file("xvfb.log");
        return false;
    }
    display_ = number(file("display"), "display");
    return true;
}

int Session::inside(const std::string& line) {
    // nsenter joins the sandbox's mount, network and process namespaces: its X server lives there
    // alone, and its processes go by the numbers it gave them. The first process inside is the
    // child of the one this side started.
    if (inner_init_ < 0) {
        const std::string children =
            read_text("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        if (auto v = parsed(children.substr(0, children.find(' ')))) inner_init_ = *v;
    }
    const int target = inner_init_ > 0 ? inner_init_ : pid_;
    const std::string cmd = "timeout 60 nsenter -t " + std::to_string(target) + " -m -n" +
                            (inner_init_ > 0 ? " -p" : "") + " -- env DISPLAY=:" + std::to_string(display_) +
                            " /bin/sh -c " + q(line);
    return shell(cmd);
}

int Session::xdotool(const std::string& args) {
    return inside("xdotool " + args);
}

bool Session::running() {
    // The session writes the wizard's exit status when it has ended.
    return pid_ > 0 && !finished_ && !exists("gui" + suffix(current_) + ".rc");
}

void Session::click(int x, int y, int count) {
    const int rc = xdotool("mousemove --window " + xid_ + " " + std::to_string(x) + " " + std::to_string(y) +
                           " click --repeat " + std::to_string(count) + " --delay 60 1");
    // A click that ends the wizard (Quit, Close, Restart) may take its window from under xdotool.
    if (!running()) return;
    EXPECT_EQ(rc, 0) << "xdotool click";
    // Away once the wizard has seen the click (its screen holds still again): a pointer that left
    // within the same frame would make the click miss, one that stays would show in the shots.
    settle();
    park_pointer();
}

void Session::key(const std::string& keys) {
    // One at a time, each seen before the next: a frame takes a key once however often it came.
    std::istringstream in(keys);
    for (std::string k; in >> k;) {
        const int rc = xdotool("key " + q(k));
        if (!running()) return;
        EXPECT_EQ(rc, 0) << "xdotool key " << k;
        settle();
    }
}

void Session::type(const std::string& text) {
    // A character at a time, each on the screen before the next: under load a whole word typed at
    // once sometimes reached the field short by a character or two.
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) n++;
        const Shot before = grab();
        EXPECT_EQ(xdotool("type --delay 0 -- " + q(text.substr(i, n))), 0);
        if (!running()) return;
        settle_after(before);
        i += n;
    }
}

void Session::park_pointer() {
    xdotool("mousemove " + std::to_string(win_x_ + win_w_ + 40) + " " + std::to_string(win_y_ + win_h_ + 40));
}

Shot Session::grab() {
    Shot screen, win;
    if (!read_xwd(work_ / "fb/Xvfb_screen0", &screen)) return win;
    win.width = std::min(win_w_, screen.width - win_x_);
    win.height = std::min(win_h_, screen.height - win_y_);
    win.rgb.resize(static_cast<size_t>(win.width) * win.height * 3);
    for (int y = 0; y < win.height; y++)
        std::copy_n(screen.at(win_x_, win_y_ + y), static_cast<size_t>(win.width) * 3,
                    &win.rgb[static_cast<size_t>(y) * win.width * 3]);
    return win;
}

Shot Session::settle() {
    Shot last = grab();
    int same = 0;
    // Bounded: the installing page's spinner never holds still.
    for (int i = 0; i < 40 && same < 3; i++) {
        pause_ms(60);
        Shot s = grab();
        same = s == last ? same + 1 : 0;
        last = std::move(s);
    }
    return last;
}

Shot Session::settle_after(const Shot& before) {
    for (int i = 0; i < 600; i++) {
        if (!(grab() == before)) break;
        pause_ms(50);
    }
    return settle();
}

Page_Text Session::read(const Shot& s, const std::string& name, const std::string& enough) {
    Page_Text t;
    const fs::path ppm = shots() / (name + ".ppm"), local = shots() / (name + ".pgm");
    write_ppm(ppm, s);
    write_pgm(local, s.width, s.height, readable(s));
    shell(q(k_convert) + " " + q(ppm.string()) + " " + q((shots() / (name + ".png")).string()));
    // Two readings, each enlarged three times: the shot inverted on a dark theme (tesseract reads
    // dark on light), and its ink.
    const std::vector<std::pair<std::string, std::string>> passes = {
        {"-ocr", q(ppm.string()) + " -resize 300%" + (dark_ ? " -negate" : "")},
        {"-ink", q(local.string()) + " -resize 300%"},
    };
    std::map<std::array<int, 4>, int> line_ids;
    for (size_t pass = 0; pass < passes.size(); pass++) {
        // The first reading may do: the words wanted are there.
        join_lines(t, line_ids.size());
        Word w;
        if (pass > 0 && !enough.empty() && (t.has_line(enough) || t.find(enough, &w))) break;
        const std::string tag = passes[pass].first;
        const fs::path big = shots() / (name + tag + ".png"), base = shots() / (name + tag);
        shell(q(k_convert) + " " + passes[pass].second + " " + q(big.string()));
        shell("OMP_THREAD_LIMIT=1 " + q(k_tesseract) + " " + q(big.string()) + " " + q(base.string()) +
              " --psm 11 -l eng tsv >/dev/null 2>&1");
        // level page block par line word left top width height conf text
        for (const auto& l : lines_of(read_text(base.string() + ".tsv"))) {
            std::vector<std::string> f;
            std::istringstream in(l);
            for (std::string c; std::getline(in, c, '\t');) f.push_back(c);
            if (f.size() < 12 || f[0] != "5") continue;
            bool numbers = true;
            for (int c : {2, 3, 4, 6, 7, 8, 9}) numbers = numbers && parsed(f[size_t(c)]).has_value();
            if (!numbers) continue;
            std::string text = f[11];
            while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
            if (text.empty()) continue;
            std::array<int, 4> key{static_cast<int>(pass), number(f[2], "ocr block"), number(f[3], "ocr paragraph"),
                                   number(f[4], "ocr line")};
            int id = line_ids.emplace(key, static_cast<int>(line_ids.size())).first->second;
            t.words.push_back({text, number(f[6], "ocr x") / 3, number(f[7], "ocr y") / 3,
                               number(f[8], "ocr width") / 3, number(f[9], "ocr height") / 3, id});
        }
    }
    fs::remove(ppm);
    fs::remove(local);
    join_lines(t, line_ids.size());
    return t;
}

Page_Text Session::wait_for_line(const std::string& line, const std::string& name) {
    Page_Text t;
    Shot last;
    for (int i = 0; i < 40; i++) {
        Shot s = settle();
        if (i > 0 && s == last) {
            pause_ms(100);
            continue;
        }
        t = read(s, name);
        if (t.has_line(line)) return t;
        last = std::move(s);
    }
    ADD_FAILURE() << "no line \"" << line << "\" on the screen (" << name << "); read:\n" << t.all();
    return t;
}

bool Session::click_text(const std::string& phrase, const std::string& name, int count) {
    Page_Text t = read(settle(), name, phrase);
    Word w;
    if (!t.find(phrase, &w)) {
        ADD_FAILURE() << "no \"" << phrase << "\" to click on (" << name << "); read:\n" << t.all();
        return false;
    }
    click(w.cx(), w.cy(), count);
    return true;
}

int Session::finish(int seconds) {
    if (pid_ <= 0) return -1;
    int st = 0;
    for (int i = 0; i < seconds * 20; i++) {
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            finished_ = true;
            break;
        }
        pause_ms(50);
    }
    if (!finished_) {
        ADD_FAILURE() << "the session did not end within " << seconds << " s";
        kill_now();
        return -1;
    }
    std::string rc = file("gui.rc");
    return rc.empty() ? -1 : number(rc, "exit status");
}

void Session::kill_now() {
    if (pid_ > 0 && !finished_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    finished_ = true;
}

std::vector<std::string> Session::validation_problems() const {
    std::vector<std::string> out;
    bool active = false;
    for (const auto& l : lines_of(file("validation.log"))) {
        if (l.find("Khronos Validation Layer Active") != std::string::npos) active = true;
        if (l.find("): msgNum:") == std::string::npos) continue;
        if (l.find("(INFO /") == std::string::npos) out.push_back(l);
    }
    if (!active) out.push_back("the validation layer never said it was active");
    return out;
}

}  // namespace e2e
