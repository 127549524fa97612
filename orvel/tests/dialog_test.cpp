// Native file dialogs: Debian's zenity under a private Xvfb, answered with xdotool.
#include "command_io.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "xvfb.h"

// SDL is built without frame pointers: only the slow unwinder sees the SDL frames that a leak
// suppression names.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace orvel {
namespace {

struct Msg {
    std::string path;
    bool cancelled = false;
};

std::string xdotool(const std::string& args) {
    return std::string(ORVEL_XDOTOOL) + " " + args;
}

// One X server for the whole program; HOME is a private folder holding one file.
struct Dialogs : ::testing::Test {
    static orvel_test::Xvfb* xvfb;
    static std::string home;

    static void SetUpTestSuite() {
        xvfb = new orvel_test::Xvfb;
        ASSERT_TRUE(xvfb->start());
        char tmpl[] = "/tmp/orvel-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        std::ofstream(home + "/only-file.txt") << "the one file\n";
        setenv("HOME", home.c_str(), 1);
        setenv("SDL_FILE_DIALOG_DRIVER", "zenity", 1);
        setenv("SDL_VIDEO_DRIVER", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);            // GTK's accessibility bus is not running
        setenv("GSETTINGS_BACKEND", "memory", 1);  // nor is dconf
    }
    static void TearDownTestSuite() {
        orvel_test::run("rm -rf '" + home + "'");
        delete xvfb;
        xvfb = nullptr;
    }

    Io_State<Msg> io;
    std::vector<Msg> msgs;

    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override {
        io_state_destroy(io);
        SDL_Quit();
    }

    void show(File_Dialog_Kind kind, std::vector<File_Filter> filters = {}, std::string location = "") {
        Async_Op<Msg> op{Async_File_Dialog<Msg>{kind, std::move(filters),
                                                [](File_Dialog_Result r) {
                                                    return Msg{r.path, r.cancelled};
                                                },
                                                std::move(location)}};
        process_async(io, op);
    }
    // Steps 13 of the run loop until the answer is delivered.
    bool wait_answer(int seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (msgs.empty() && std::chrono::steady_clock::now() < end) {
            SDL_PumpEvents();
            drain_io(io, msgs);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !msgs.empty();
    }
    // Waits for zenity's window, focuses it (there is no window manager) and sends each step of
    // input, pausing between them: GTK's file list fills and its completion pop-ups come and go.
    void answer(std::initializer_list<std::string> steps) {
        ASSERT_EQ(orvel_test::run(xdotool("search --sync --onlyvisible --class zenity windowfocus --sync %1")), 0);
        for (const std::string& s : steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            ASSERT_EQ(orvel_test::run(xdotool(s)), 0) << s;
        }
    }
};

orvel_test::Xvfb* Dialogs::xvfb = nullptr;
std::string Dialogs::home;

TEST_F(Dialogs, OpenAtHomeReturnAnswersTheOnlyFile) {
    show(File_Dialog_Kind::Open);
    answer({"key Return"});
    ASSERT_TRUE(wait_answer());
    EXPECT_FALSE(msgs[0].cancelled);
    EXPECT_EQ(msgs[0].path, home + "/only-file.txt");
}

TEST_F(Dialogs, EscapeCancelsWithAnEmptyPath) {
    show(File_Dialog_Kind::Open, {{"Text", "txt"}});
    answer({"key Escape"});
    ASSERT_TRUE(wait_answer());
    EXPECT_TRUE(msgs[0].cancelled);
    EXPECT_EQ(msgs[0].path, "");
}

TEST_F(Dialogs, SaveTakesATypedName) {
    show(File_Dialog_Kind::Save, {{"Logs", "log;txt"}});
    answer({"type --delay 20 saved.log", "key Return"});
    ASSERT_TRUE(wait_answer());
    EXPECT_FALSE(msgs[0].cancelled);
    EXPECT_EQ(msgs[0].path, home + "/saved.log");
}

TEST_F(Dialogs, OpenFolderByPath) {
    mkdir((home + "/picked").c_str(), 0755);
    show(File_Dialog_Kind::Open_Folder);
    answer({"key ctrl+l", "type --delay 20 '" + home + "/picked/'", "key Return"});
    ASSERT_TRUE(wait_answer());
    EXPECT_FALSE(msgs[0].cancelled);
    EXPECT_EQ(msgs[0].path, home + "/picked");
}

TEST_F(Dialogs, WithoutZenityTheAnswerIsCancelled) {
    std::string path = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    show(File_Dialog_Kind::Open);
    bool got = wait_answer(10);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(got);
    EXPECT_TRUE(msgs[0].cancelled);
}

// SDL reads the byte before an empty pattern's end: such a request is answered without SDL.
TEST_F(Dialogs, EmptyPatternIsCancelledWithoutADialog) {
    show(File_Dialog_Kind::Open, {{"Good", "txt"}, {"Empty", ""}});
    ASSERT_TRUE(drain_io(io, msgs));
    EXPECT_TRUE(msgs[0].cancelled);
}

// A dialog still open when the run ends answers after SDL_Quit into a slot that is still there.
TEST_F(Dialogs, AnswerAfterTheRunEnded) {
    show(File_Dialog_Kind::Open);
    Dialog_Slot* slot = io.dialogs.at(0)->slot;
    ASSERT_EQ(orvel_test::run(xdotool("search --sync --onlyvisible --class zenity >/dev/null")), 0);
    io_state_destroy(io);
    SDL_Quit();
    answer({"key Escape"});
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!dialog_slot_done(slot) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(dialog_slot_done(slot));    // the slot is never freed: reading it stays valid
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));  // for TearDown
}

TEST(Dialog_Location, RequestedElseHomeAndDirectoriesEndInASlash) {
    char tmpl[] = "/tmp/orvel-loc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::ofstream(dir + "/file") << "x";
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    struct Case {
        std::string name, home, requested;
        bool has;
        std::string location;
    };
    const Case cases[] = {
        {"home, a directory", dir, "", true, dir + "/"},
        {"home already with a slash", dir + "/", "", true, dir + "/"},
        {"requested directory", "/nonexistent-home", dir, true, dir + "/"},
        {"requested file stays", "", dir + "/file", true, dir + "/file"},
        {"requested path that does not exist", "", dir + "/new.txt", true, dir + "/new.txt"},
        {"no home, nothing requested", "", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("HOME", c.home.c_str(), 1);
        std::string got;
        EXPECT_EQ(dialog_location(c.requested, &got), c.has);
        if (c.has) {
            EXPECT_EQ(got, c.location);
        }
    }
    setenv("HOME", saved_home.c_str(), 1);
    orvel_test::run("rm -rf '" + dir + "'");
}

TEST(Dialog_Callback, CancelsAndAnswers) {
    const char* empty_first[] = {"", nullptr};
    const char* none[] = {nullptr};
    const char* two[] = {"/a/b", "/c/d", nullptr};
    struct Case {
        std::string name;
        const char* const* files;
        bool cancelled;
        std::string path;
    };
    const Case cases[] = {
        {"error: no list", nullptr, true, ""},
        {"empty list", none, true, ""},
        {"zenity's cancel: one empty path", empty_first, true, ""},
        {"first of several", two, false, "/a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog_Slot* slot = dialog_slot_new();
        on_file_dialog_chosen(slot, c.files, -1);
        ASSERT_TRUE(dialog_slot_done(slot));
        File_Dialog_Result r = dialog_slot_take(slot);
        EXPECT_EQ(r.cancelled, c.cancelled);
        EXPECT_EQ(r.path, c.path);
    }
}

}  // namespace
}  // namespace orvel
