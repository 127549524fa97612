/*
 * Pins down the input state that handlers fill and the frame reads: key numbering, key sets, the
 * event list built from them, pen samples and the reset between iterations. Each test fills an
 * Input by hand or through the input_* functions, then compares whole values, so a changed field
 * order or an extra entry shows up as a failure.
 */
#include "input.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Key, HasSeventyThreeValuesInTheirFixedOrder) {
    EXPECT_EQ(key_count, 73u);
    struct Row {
        Key key;
        int value;
    };
    // The rows mark the ends of runs, which fixes what lies between them: A at 14 and Z at 39
    // leave room for exactly 26 letters, and F1 at 50 and F12 at 61 for twelve function keys.
    const Row rows[] = {
        {Key::Backspace, 0}, {Key::Page_Down, 9}, {Key::Enter, 10},     {Key::Space, 13}, {Key::A, 14},
        {Key::Z, 39},        {Key::N0, 40},       {Key::N9, 49},        {Key::F1, 50},    {Key::F12, 61},
        {Key::Minus, 62},    {Key::Slash, 70},    {Key::Backslash, 71}, {Key::Grave, 72},
    };
    for (const Row& r : rows) EXPECT_EQ(int(r.key), r.value);
}

TEST(Key_Set, HoldsEveryKeyAndIteratesAscending) {
    Key_Set s;
    s.add(Key::Grave);
    s.add(Key::Backspace);
    s.add(Key::Q);
    // Adding a key twice must leave one entry, as the list below shows.
    s.add(Key::Q);
    EXPECT_EQ(s.keys(), (std::vector<Key>{Key::Backspace, Key::Q, Key::Grave}));
    s.remove(Key::Q);
    EXPECT_FALSE(s.contains(Key::Q));
    // Backspace and Grave are still in the set, so a size of 73 also shows that they are not
    // counted again.
    for (size_t i = 0; i < key_count; ++i) s.add(Key(i));
    EXPECT_EQ(s.size(), 73u);
}

TEST(Key_Events, PressesBeforeReleasesEachAscendingWithTheModifiers) {
    Input in;
    const Modifier_Set ctrl{Modifier::Ctrl}, shift{Modifier::Shift}, both{Modifier::Ctrl, Modifier::Shift};
    // Z goes down before Enter, yet Enter (10) is expected ahead of Z (39): the order comes from
    // the key values, not from arrival.
    input_key_down(in, Key::Z, std::nullopt, ctrl, false);
    input_key_down(in, Key::Enter, std::nullopt, {}, false);
    input_key_up(in, Key::A, shift);
    // The press was made with Ctrl alone and the release with Ctrl and Shift; each event must
    // carry the modifiers of its own moment.
    input_key_up(in, Key::Z, both);  // pressed and released in one iteration
    EXPECT_EQ(key_events_for(in), (std::vector<Key_Event>{
                                      {Key::Enter, {}, true},
                                      {Key::Z, ctrl, true},
                                      {Key::A, shift, false},
                                      {Key::Z, both, false},
                                  }));
    EXPECT_TRUE(key_events_for(Input{}).empty());
}

TEST(Pen_Samples, CoalesceOnlyWhenPositionAndContactAreUnchanged) {
    struct Step {
        std::array<float, 2> pos;
        float pressure;
        bool down;
        bool eraser;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Pen_Sample> want;
    };
    // Only position and contact decide whether a sample is added. In the first case pressure goes
    // 0.2, 0.6, 0.9 and the eraser flips on and off, yet one sample remains with the last values.
    // Contact is the last value of a Pen_Sample, as the lifting case shows.
    const Case cases[] = {
        {"pressure changes in place keep one sample with the latest values",
         {{{5, 5}, 0.2f, true, false}, {{5, 5}, 0.6f, true, true}, {{5, 5}, 0.9f, true, false}},
         {{{5, 5}, 0.9f, {}, false, true}}},
        {"a move appends",
         {{{5, 5}, 0.2f, true, false}, {{5, 6}, 0.2f, true, false}},
         {{{5, 5}, 0.2f, {}, false, true}, {{5, 6}, 0.2f, {}, false, true}}},
        {"lifting in place appends",
         {{{5, 5}, 0.2f, true, false}, {{5, 5}, 0.2f, false, false}},
         {{{5, 5}, 0.2f, {}, false, true}, {{5, 5}, 0.2f, {}, false, false}}},
        {"coordinates compare exactly",
         {{{5, 5}, 0.2f, true, false}, {{5.0001f, 5}, 0.2f, true, false}},
         {{{5, 5}, 0.2f, {}, false, true}, {{5.0001f, 5}, 0.2f, {}, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input in;
        for (const Step& s : c.steps) {
            // The push takes its values from the held pen fields, so they are set first.
            in.pen_pos = s.pos;
            in.pen_pressure = s.pressure;
            in.pen_down = s.down;
            in.pen_eraser = s.eraser;
            pen_sample_push(in);
        }
        EXPECT_EQ(in.pen_samples, c.want);
    }
}

TEST(Input_Reset, ClearsIterationFieldsAndKeepsHeldOnes) {
    Input in;
    // Held state.
    in.mouse_pos = {10, 20};
    in.mouse_buttons = {true, false, true};
    in.keys_down.add(Key::A);
    in.modifiers = {Modifier::Alt};
    in.drop_pos = {3, 4};
    in.drag_active = true;
    in.drag_pos = {5, 6};
    in.pen_in_proximity = true;
    in.pen_down = true;
    in.pen_eraser = true;
    in.pen_pos = {7, 8};
    in.pen_pressure = 0.5f;
    in.pen_tilt = {0.1f, 0.2f};
    in.pen_buttons_down = {true, false, false, false, true};
    // Copied while the iteration fields still have their defaults. Equality after the reset
    // therefore demands both that those fields are back to their defaults and that the held ones
    // are untouched. A new iteration field must be set below to be covered.
    Input held = in;
    // Iteration state.
    in.mouse_delta = {1, 1};
    in.mouse_physical_moved = true;
    in.mouse_pressed = {true, true, true};
    in.mouse_released = {true, true, true};
    in.mouse_pressed_raw = {true, true, true};
    in.mouse_click_count = {2, 1, 3};
    in.scroll = {1, -2};
    in.text = "ab";
    in.keys_pressed.add(Key::B);
    in.keys_released.add(Key::C);
    in.pressed_modifiers.add(Key::B, {Modifier::Ctrl});
    in.pressed_layout_modifiers.add(Key::B, {Modifier::Ctrl});
    in.released_modifiers.add(Key::C, {Modifier::Shift});
    in.dropped_files = {"/a"};
    in.pen_pressed = true;
    in.pen_released = true;
    in.pen_buttons_pressed = {true, true, true, true, true};
    in.pen_buttons_released = {true, true, true, true, true};
    for (int i = 0; i < 64; ++i) in.pen_samples.push_back({});
    // Taken after the last push, since growing the vector may move its storage.
    const Pen_Sample* storage = in.pen_samples.data();

    input_reset_iteration(in);
    EXPECT_EQ(in, held);
    EXPECT_EQ(in.pen_samples.capacity() >= 64, true);
    EXPECT_EQ(in.pen_samples.data(), storage);  // emptied, storage kept
}

}  // namespace
}  // namespace orvel
