// The text field over scripted frames: editing, clusters, undo, masking, the clipboard (SDL's,
// on its dummy video driver) and the caret after outside changes.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "draw.h"
#include "text_input.h"
#include "widget_harness.h"

using namespace orvel;
using orvel_test::Msg;
using orvel_test::Widget_Harness;

namespace {

// One field in a 300-wide column; the application keeps what the field reports.
struct Field {
    Widget_Harness h;
    std::string app;
    bool masked = false;
    size_t max_bytes = text_input_default_max_bytes;
    std::vector<std::string> reports;  // of the last frame
    View_Text_Input v;
    // Must be the hash of the same key that frame() passes to the field, because focus() and the
    // state lookups go by it.
    const Widget_ID id = hash_id("field");

    explicit Field(std::string text, bool masked_ = false, size_t max = text_input_default_max_bytes)
        : app(std::move(text)), masked(masked_), max_bytes(max) {
        frame();  // drawn once, so it has a rectangle
    }
    void frame() {
        reports.clear();
        h.frame([&](Ctx<Msg>& c) {
            View f = _text_input_impl(
                c, "field", app,
                [&](std::string t) {
                    reports.push_back(t);
                    return 1;
                },
                "", masked, max_bytes);
            v = *f.as<View_Text_Input>();
            return col({f}, {.width = 300, .cross_align = Cross_Align::Stretch});
        });
        if (!reports.empty()) app = reports.back();
    }
    void focus() { h.s->focused_id = id; }
    void type(const char* t) {
        h.in.text = t;
        frame();
    }
    void key(Key k, Modifier_Set mods = {}) {
        h.in.modifiers = mods;
        h.key(k);
        frame();
        h.in.modifiers = {};
    }
    // Ctrl with the letter `meaning` in the layout, sitting where `physical` is.
    void ctrl(Key meaning, Key physical) {
        input_key_down(h.in, physical, meaning, {Modifier::Ctrl}, false);
        frame();
        h.in.modifiers = {};
    }
    void ctrl(Key k) { ctrl(k, k); }
    // A click whose nearest caret boundary is `byte` of the display text, where it is drawn.
    void click_at(size_t byte, int clicks = 1) {
        Widget_State st = h.state(id);
        float x = measure_text(h.r, v.text.substr(0, byte), 0, h.theme.font_size_md).width - v.scroll_x;
        h.move(st.last_rect.x + st.tg_pad[0] + x + 0.1f, st.last_rect.y + 5);
        h.press();
        h.in.mouse_click_count[0] = uint8_t(clicks);
        frame();
        h.release();
        frame();
    }
    int caret() const { return v.cursor_pos; }
    int anchor() const { return v.selection_anchor; }
    // The field's inner area as drawn in the last frame.
    Rect inner() {
        Widget_State st = h.state(id);
        return {st.last_rect.x + st.tg_pad[0], st.last_rect.y + st.tg_pad[1], st.last_rect.w - 2 * st.tg_pad[0],
                st.last_rect.h - 2 * st.tg_pad[1]};
    }
    // The caret bar of the last frame's batch.
    std::optional<Rect> caret_bar() const {
        const auto& vs = h.t.batch.vertices;
        std::optional<Rect> bar;
        for (size_t i = 0; i + 3 < vs.size(); i += 4) {
            float w = vs[i + 2].pos[0] - vs[i].pos[0];
            if (vs[i].kind == KIND_RECT && std::abs(w - text_caret_width) < 1e-4f)
                bar = Rect{vs[i].pos[0], vs[i].pos[1], w, vs[i + 2].pos[1] - vs[i].pos[1]};
        }
        return bar;
    }
    float width_to(int byte) {
        return measure_text(h.r, v.text.substr(0, size_t(byte)), 0, h.theme.font_size_md).width;
    }
};

struct Clipboard : ::testing::Test {
    void SetUp() override {
        // The hint has to come before SDL_Init, which picks the video driver. The clipboard calls
        // need the video subsystem running.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

}  // namespace

TEST(Text_Input, EditsOverScriptedFrames) {
    struct Case {
        const char* name;
        std::string start;
        std::function<void(Field&)> act;
        std::string want;
        int caret, anchor;
    };
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";    // D E regional indicators
    const std::vector<Case> cases = {
        {"CR LF is cleaned without input", "a\r\nb", [](Field&) {}, "ab", 0, 0},
        {"a lone CR likewise", "a\rb", [](Field&) {}, "ab", 0, 0},
        {"typing", "",
         [](Field& f) {
             f.type("a");
             f.type("b");
         },
         "ab", 2, 2},
        {"typed line breaks go", "", [](Field& f) { f.type("x\r\ny\n"); }, "xy", 2, 2},
        {"with Ctrl held text events are ignored", "",
         [](Field& f) {
             f.h.in.modifiers = {Modifier::Ctrl};
             f.type("b");
         },
         "", 0, 0},
        {"backspace takes an emoji with its skin tone", "a" + thumbs,
         [](Field& f) {
             f.key(Key::End);
             f.key(Key::Backspace);
         },
         "a", 1, 1},
        {"backspace takes a whole flag", flag + flag,
         [](Field& f) {
             f.key(Key::End);
             f.key(Key::Backspace);
         },
         flag, 8, 8},
        {"left moves over a cluster in one step", "a" + thumbs,
         [](Field& f) {
             f.key(Key::End);
             f.key(Key::Left);
         },
         "a" + thumbs, 1, 1},
        {"delete takes the next cluster", thumbs + "b", [](Field& f) { f.key(Key::Delete); }, "b", 0, 0},
        {"shift+right extends, typing replaces", "abc",
         [](Field& f) {
             f.key(Key::Right, {Modifier::Shift});
             f.key(Key::Right, {Modifier::Shift});
             f.type("X");
         },
         "Xc", 1, 1},
        {"ctrl+A then backspace", "abc",
         [](Field& f) {
             f.ctrl(Key::A);
             f.key(Key::Backspace);
         },
         "", 0, 0},
        {"three letters undone in one step", "",
         [](Field& f) {
             f.type("a");
             f.type("b");
             f.type("c");
             f.ctrl(Key::Z);
         },
         "", 0, 0},
        {"a caret move splits the undo steps", "",
         [](Field& f) {
             f.type("a");
             f.type("b");
             f.key(Key::Home);
             f.type("c");
             f.ctrl(Key::Z);
         },
         "ab", 0, 0},
        {"undo restores the selection of before the edit", "abc",
         [](Field& f) {
             f.ctrl(Key::A);
             f.type("X");
             f.ctrl(Key::Z);
         },
         "abc", 3, 0},
        {"redo after undo", "",
         [](Field& f) {
             f.type("a");
             f.type("b");
             f.ctrl(Key::Z);
             f.ctrl(Key::Y);
         },
         "ab", 2, 2},
        {"a new edit empties the redo array", "",
         [](Field& f) {
             f.type("a");
             f.ctrl(Key::Z);
             f.type("b");
             f.ctrl(Key::Y);
         },
         "b", 1, 1},
        // A German layout has Z where a US one has Y: the label is what counts.
        {"shortcuts by the layout's letter", "",
         [](Field& f) {
             f.type("a");
             f.ctrl(Key::Z, Key::Y);
         },
         "", 0, 0},
        {"escape unfocuses", "ab",
         [](Field& f) {
             f.key(Key::Escape);
             f.type("x");
         },
         "ab", 0, 0},
        {"double click selects foo_bar", "foo_bar baz", [](Field& f) { f.click_at(4, 2); }, "foo_bar baz", 7, 0},
        {"double click before the space selects it alone", "foo_bar baz", [](Field& f) { f.click_at(7, 2); },
         "foo_bar baz", 8, 7},
        {"double click before é selects café", "caf\xC3\xA9!", [](Field& f) { f.click_at(3, 2); }, "caf\xC3\xA9!", 5,
         0},
        {"double click before ! selects it alone", "caf\xC3\xA9!", [](Field& f) { f.click_at(5, 2); }, "caf\xC3\xA9!",
         6, 5},
        {"triple click selects all", "foo bar", [](Field& f) { f.click_at(2, 3); }, "foo bar", 7, 0},
        // A broken sequence is one character of its lead and the continuation bytes that fit.
        {"backspace after a cut-short sequence takes only the letter", "\xE2\x82x",
         [](Field& f) {
             f.key(Key::End);
             f.key(Key::Backspace);
         },
         "\xE2\x82", 2, 2},
        {"the caret can stand before a stray continuation byte",
         "a\x80"
         "b",
         [](Field& f) { f.key(Key::Right); },
         "a\x80"
         "b",
         1, 1},
        {"shift+click extends from the anchor", "foo bar",
         [](Field& f) {
             f.click_at(1);
             f.h.in.modifiers = {Modifier::Shift};
             f.click_at(5);
             f.h.in.modifiers = {};
         },
         "foo bar", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field f(c.start);
        f.focus();
        c.act(f);
        f.frame();
        EXPECT_EQ(f.app, c.want);
        EXPECT_EQ(f.caret(), c.caret);
        EXPECT_EQ(f.anchor(), c.anchor);
    }
}

// Typed and pasted text goes in only as far as the maximum allows, cut between characters; an
// application's own longer text stays as it is until edits shorten it.
TEST(Text_Input, TakesInNoMoreThanItsMaximum) {
    struct Case {
        const char* name;
        std::string start;
        bool masked;
        size_t max;
        std::function<void(Field&)> act;
        std::string want;
    };
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // D E regional indicators: 8 bytes
    const std::string e_acute = "\xC3\xA9";
    const std::vector<Case> cases = {
        {"typing stops at the maximum", "abc", false, 4,
         [](Field& f) {
             f.key(Key::End);
             f.type("de");
         },
         "abcd"},
        {"a cluster that does not fit stays out whole", "a", false, 12,
         [&](Field& f) {
             f.key(Key::End);
             f.type((flag + flag).c_str());
         },
         "a" + flag},
        {"a character is never split", "a", false, 4,
         [&](Field& f) {
             f.key(Key::End);
             f.type((e_acute + e_acute).c_str());
         },
         "a" + e_acute},
        {"a replaced selection makes room", "abc", false, 3,
         [](Field& f) {
             f.ctrl(Key::A);
             f.type("xyz!");
         },
         "xyz"},
        {"a longer text of the application's own is kept", "abcdef", false, 3,
         [](Field& f) {
             f.key(Key::End);
             f.type("x");
         },
         "abcdef"},
        {"and shortening edits still go in", "abcdef", false, 3,
         [](Field& f) {
             f.key(Key::End);
             f.key(Key::Backspace);
         },
         "abcde"},
        {"the default maximum is 4 KiB", "", false, text_input_default_max_bytes,
         [](Field& f) { f.type(std::string(5000, 'a').c_str()); }, std::string(4096, 'a')},
        {"a masked field counts the secret's bytes", "", true, 5,
         [&](Field& f) { f.type((e_acute + e_acute + e_acute).c_str()); }, e_acute + e_acute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field f(c.start, c.masked, c.max);
        f.focus();
        c.act(f);
        f.frame();
        EXPECT_EQ(f.app, c.want);
    }
}

// Text wider than the field moves sideways by as little as keeps the caret inside; the drawn
// caret, a click and the selection all use that same shift.
TEST(Text_Input, LongTextScrollsSoTheCaretStaysInside) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "word" + std::to_string(i) + " ";
    Field f(text);
    f.focus();
    f.frame();
    const Rect in = f.inner();
    ASSERT_GT(in.w, 100);
    ASSERT_GT(f.width_to(int(text.size())), 3 * in.w) << "the text is much wider than the field";
    EXPECT_EQ(f.v.scroll_x, 0) << "the caret at the start needs no shift";

    auto expect_caret_inside = [&](const char* when) {
        SCOPED_TRACE(when);
        std::optional<Rect> bar = f.caret_bar();
        ASSERT_TRUE(bar.has_value());
        EXPECT_GE(bar->x, in.x);
        EXPECT_LE(bar->x + bar->w, in.x + in.w);
        EXPECT_NEAR(bar->x, in.x + f.width_to(f.caret()) - f.v.scroll_x, 1e-3);
    };
    f.key(Key::End);
    const float end_shift = std::ceil(f.width_to(int(text.size())) + text_caret_width - in.w);
    EXPECT_EQ(f.v.scroll_x, end_shift) << "the smallest shift that shows the caret at the end";
    expect_caret_inside("at the end");

    for (int i = 0; i < 8; ++i) f.key(Key::Left);
    EXPECT_EQ(f.v.scroll_x, end_shift) << "a caret still inside moves nothing";
    expect_caret_inside("a few characters back");

    // A click where "word90" is drawn lands before it.
    const size_t w90 = text.find("word90");
    f.click_at(w90);
    EXPECT_EQ(f.caret(), int(w90));
    EXPECT_EQ(f.v.scroll_x, end_shift);
    // Shift+End selects from there; the highlight starts where the caret was drawn.
    f.key(Key::End, {Modifier::Shift});
    EXPECT_EQ(f.anchor(), int(w90));
    EXPECT_EQ(f.caret(), int(text.size()));

    f.key(Key::Home);
    EXPECT_EQ(f.v.scroll_x, 0);
    expect_caret_inside("at the start");
    f.type("typed ");
    expect_caret_inside("after typing at the start");

    // Typing on at the end keeps the caret in view at every step.
    f.key(Key::End);
    for (int i = 0; i < 10; ++i) {
        f.type("more");
        expect_caret_inside("typing at the end");
    }
    // A shorter text pulls the shift back: no empty room is left at the right.
    f.ctrl(Key::A);
    f.key(Key::Backspace);
    f.type("short");
    EXPECT_EQ(f.v.scroll_x, 0);
    expect_caret_inside("in a short text");
}

// The focus shows as a 2-pixel ring in the accent colour around the whole field; without focus
// the border is the theme's plain one.
TEST(Text_Input, FocusedFieldRingsInTheAccentColour) {
    Field f("ab");
    f.h.theme.border = {0.7f, 0.7f, 0.7f, 1};
    auto accent_rings = [&] {
        const Rect r = f.h.state(f.id).last_rect;
        const auto& vs = f.h.t.batch.vertices;
        int n = 0;
        for (size_t i = 0; i + 3 < vs.size(); i += 4) {
            const Color c{vs[i].color[0], vs[i].color[1], vs[i].color[2], vs[i].color[3]};
            bool whole = vs[i].pos[0] == r.x && vs[i].pos[1] == r.y && vs[i + 2].pos[0] == r.x + r.w &&
                         vs[i + 2].pos[1] == r.y + r.h;
            if (vs[i].kind == KIND_RECT && whole && c == f.h.theme.primary) ++n;
        }
        return n;
    };
    f.frame();
    EXPECT_EQ(accent_rings(), 0);
    f.focus();
    f.frame();
    ASSERT_TRUE(f.v.focused);
    EXPECT_EQ(accent_rings(), 1);
}

TEST(Text_Input, CleanedTextIsReportedOnceInTheFrameItIsFirstShown) {
    Field f("a\r\nb");
    // The constructor's frame reported it; the application now holds the clean text.
    EXPECT_EQ(f.app, "ab");
    // The field now gets "ab", which has nothing left to clean, so a second report here would mean
    // it reports without a change.
    f.frame();
    EXPECT_TRUE(f.reports.empty());
}

TEST(Text_Input, DragPastTheEndSelectsToTheEnd) {
    Field f("hello");
    // Starts with caret and anchor at 1, so the anchor of 0 at the end must come from the press
    // below.
    f.click_at(1);
    f.h.move(f.h.state(f.id).last_rect.x + 1, 5);
    f.h.press();
    f.frame();
    // The button is still held, so this move extends the selection: the caret goes to the nearest
    // boundary, byte 5, and the anchor stays at 0.
    f.h.move(790, 5);  // far right of the field and of its text
    f.frame();
    f.h.release();
    f.frame();
    EXPECT_EQ(f.anchor(), 0);
    EXPECT_EQ(f.caret(), 5);
    EXPECT_FALSE(f.h.state(f.id).mouse_selecting);
}

TEST(Text_Input, PressOutsideUnfocusesAndStopsAskingForTextInput) {
    Field f("ab");
    f.focus();
    f.frame();
    EXPECT_TRUE(f.h.s->wants_text_input);
    // Well outside the 300-wide column that holds the field.
    f.h.move(700, 500);
    f.h.press();
    f.frame();
    f.h.release();
    f.frame();
    EXPECT_FALSE(f.v.focused);
    EXPECT_FALSE(f.h.s->wants_text_input);
}

// An outside change (the application's own text shorter, or different bytes) can leave the
// caret inside a character; it goes back to the character's start.
TEST(Text_Input, CaretSnapsToACharacterStartAfterAnOutsideChange) {
    Field f("abcd");
    f.focus();
    f.key(Key::End);                      // caret 4, anchor 4
    f.key(Key::Left, {Modifier::Shift});  // caret 3, anchor 4
    f.app = "\xC3\xA9\xC3\xA9";           // é é: bytes 3 and 1 are inside a character
    f.key(Key::Left, {Modifier::Shift});  // one cluster left of a snapped caret
    // The anchor is at the end of the new 4-byte text, a valid boundary, and stays. The caret
    // snaps from 3 to 2 and then moves left over the first é to 0.
    EXPECT_EQ(f.anchor(), 4);
    EXPECT_EQ(f.caret(), 0);
    f.frame();
    f.app = "\xC3\xA9\xC3\xA9!";
    f.h.state(f.id);
    // Both positions are put on the second byte of an é, at 3 and 1. Each snaps back to its own
    // character's start, 2 and 0.
    f.h.s->states[f.id].cursor_pos = 3;
    f.h.s->states[f.id].selection_anchor = 1;
    f.frame();
    EXPECT_EQ(f.caret(), 2);
    EXPECT_EQ(f.anchor(), 0);
}

TEST_F(Clipboard, PasteIsCleanedBeforeInsertingWithOneReportAndTheCaretAfterIt) {
    ASSERT_TRUE(SDL_SetClipboardText("x\r\ny"));
    Field f("ab\xC3\xA9");  // ab|é
    f.focus();
    f.key(Key::Right);
    f.key(Key::Right);
    f.ctrl(Key::V);
    // Had the raw clipboard text been inserted and cleaned afterwards, there would be a second
    // report. The caret is 2 plus the 2 bytes left of the paste, not the 4 that the clipboard
    // held.
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0], "abxy\xC3\xA9");
    EXPECT_EQ(f.caret(), 4);
    EXPECT_EQ(f.anchor(), 4);
    f.frame();
    EXPECT_TRUE(f.reports.empty());
}

// A megabyte pasted into a field that takes 255 bytes: the first 127 two-byte characters.
TEST_F(Clipboard, AHugePasteIsCutAtACharacterBoundary) {
    std::string big;
    while (big.size() < (1u << 20)) big += "\xC3\xA9";
    ASSERT_TRUE(SDL_SetClipboardText(big.c_str()));
    Field f("", false, 255);
    f.focus();
    f.ctrl(Key::V);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.app, big.substr(0, 254));
    EXPECT_EQ(f.caret(), 254);
    f.ctrl(Key::V);
    EXPECT_EQ(f.app.size(), 254u) << "a full field takes nothing more";
}

TEST_F(Clipboard, CopyCutAndAnEmptyClipboard) {
    SDL_ClearClipboardData();
    Field f("hello world");
    f.focus();
    f.ctrl(Key::V);  // nothing held: nothing happens
    EXPECT_EQ(f.app, "hello world");
    // Byte 7 lies inside the word, after its w, and the double click takes bytes 6 to 11.
    f.click_at(7, 2);  // "world"
    f.ctrl(Key::X);
    EXPECT_EQ(f.app, "hello ");
    EXPECT_EQ(clipboard_get(), "world");
    f.key(Key::Home);
    f.ctrl(Key::V);
    EXPECT_EQ(f.app, "worldhello ");
    ASSERT_TRUE(SDL_SetClipboardText("a\r\nb\rc"));
    // Reading the clipboard turns CR LF into LF and leaves a lone CR as it is. Removing the
    // remaining line breaks is up to the field.
    EXPECT_EQ(clipboard_get(), "a\nb\rc");
}

TEST_F(Clipboard, MaskedFieldShowsDotsAndNeverCopies) {
    ASSERT_TRUE(SDL_SetClipboardText("kept"));
    // The literal is split because a hex escape takes in every hex digit after it, and the c of
    // "cret" is one.
    Field f(
        "s\xC3\xA9"
        "cret",
        true);
    f.focus();
    f.frame();
    const std::string dots = "\u2022\u2022\u2022\u2022\u2022\u2022";
    EXPECT_EQ(f.v.text, dots);
    EXPECT_EQ(f.h.state(f.id).tg_text, dots) << "the secret stays out of the state";
    f.click_at(6, 2);  // two dots in: a double click only places the caret
    EXPECT_EQ(f.caret(), 6);
    EXPECT_EQ(f.anchor(), 6);
    // Two dots stand for s (1 byte) and é (2 bytes), so display byte 6 is byte 3 of the secret.
    EXPECT_EQ(f.h.state(f.id).cursor_pos, 3) << "the caret in the secret is after é";
    f.ctrl(Key::A);
    f.ctrl(Key::C);
    f.ctrl(Key::X);
    EXPECT_EQ(clipboard_get(), "kept");
    EXPECT_EQ(f.app,
              "s\xC3\xA9"
              "cret");
    // The selection from Ctrl+A is still in place after the refused copy and cut, so the paste
    // replaces the whole secret.
    f.ctrl(Key::V);
    EXPECT_EQ(f.app, "kept");
    f.click_at(3, 3);
    EXPECT_EQ(f.anchor(), 0);
    // Four dots of 3 bytes each for "kept".
    EXPECT_EQ(f.caret(), 12);
}

TEST(Text_Input, BrokenSequencesKeepTheCharactersAfterThem) {
    // One dot for the broken lead, one for the quote, one for the letter.
    Field masked("\xC3\"x", true);
    EXPECT_EQ(masked.v.text, "\u2022\u2022\u2022");
    Widget_Harness h;
    const std::string t = "\xE2\x41";  // U+FFFD, then A
    const float w1 = measure_text(h.r, t.substr(0, 1), 0, 10).width, w2 = measure_text(h.r, t, 0, 10).width;
    EXPECT_EQ(resolve_click_idx(&h.r, t, 10, w1 + (w2 - w1) * 0.2f), 1) << "a caret boundary after the lead byte";
}

TEST(Text_Input, StringHelpersAndTheNearestCaret) {
    Frame_Ctx none;
    EXPECT_EQ(string_insert_at("abc", 1, "XY"), "aXYbc");
    EXPECT_EQ(string_insert_at("", 0, ""), "");
    // The end of the range is exclusive: bytes 1, 2 and 3 go, byte 4 stays.
    EXPECT_EQ(string_remove_range("abcdef", 1, 4), "aef");
    EXPECT_EQ(string_remove_range("ab", 0, 2), "");
    // Without a renderer there is nothing to measure with, and the result is 0 wherever the click
    // was.
    EXPECT_EQ(resolve_click_idx(nullptr, "abc", 10, 5), 0);
    Widget_Harness h;
    const std::string t = "a\xC3\xA9z";
    // The x positions of boundaries 1 and 3, the two sides of é. Byte 2 is inside the character
    // and is not a candidate, so clicks across é give 1 or 3.
    float wa = measure_text(h.r, "a", 0, 10).width, we = measure_text(h.r, "a\xC3\xA9", 0, 10).width;
    EXPECT_EQ(resolve_click_idx(&h.r, t, 10, 0), 0);
    EXPECT_EQ(resolve_click_idx(&h.r, t, 10, wa + (we - wa) * 0.4f), 1);
    EXPECT_EQ(resolve_click_idx(&h.r, t, 10, wa + (we - wa) * 0.6f), 3);
    EXPECT_EQ(resolve_click_idx(&h.r, t, 10, wa + (we - wa) * 0.5f), 3) << "a tie goes to the later boundary";
    EXPECT_EQ(resolve_click_idx(&h.r, t, 10, 1000), 4);
    // Empty text still has one line. In "a\nbc" the second line starts at byte 2, just after the
    // line break.
    EXPECT_EQ(build_visual_lines("").size(), 1u);
    EXPECT_EQ(build_visual_lines("a\nbc").back().start, 2);
}

// A click just right of any caret position of a long mixed text lands on that position.
TEST(Text_Input, AClickAtACaretPositionLandsThere) {
    Widget_Harness h;
    std::string t;
    for (int i = 0; i < 40; ++i) t += "ab\xC3\xA9 W\xF0\x9F\x91\x8D.";
    std::vector<size_t> bounds = {0};
    for (size_t i = 0; i < t.size();) {
        auto lead = uint8_t(t[i]);
        i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        bounds.push_back(i);
    }
    for (size_t k = 1; k < bounds.size(); ++k) {
        SCOPED_TRACE(bounds[k]);
        float x = measure_text(h.r, std::string_view(t).substr(0, bounds[k]), 0, 10).width;
        EXPECT_EQ(resolve_click_idx(&h.r, t, 10, x + 0.01f), int64_t(bounds[k]));
    }
}
