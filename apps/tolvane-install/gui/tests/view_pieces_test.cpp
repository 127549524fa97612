// The view pieces as trees, built in scripted frames of the framework's widget harness (no
// display): their records, colours and sizes, the pill's click, typing into a labelled field
// and a labelled select's shown value.
#include <gtest/gtest.h>

#include "pieces.h"
#include "view_tree.h"

namespace wizard {
namespace {

using Pieces_Frames = view_test::Frames;

// Returns an empty text after recording the failure, so the test goes on without following a null
// pointer. The empty one is static because the caller gets a reference. ASSERT can't be used here,
// since it returns without a value.
const orvel::View_Text& text_of(const orvel::View& v) {
    const orvel::View_Text* t = v.as<orvel::View_Text>();
    EXPECT_NE(t, nullptr) << "tag " << v.tag();
    static const orvel::View_Text none;
    return t ? *t : none;
}

// Works as text_of does. The empty stack has no children, so callers check the number of children
// with ASSERT before they index them.
const orvel::View_Stack& stack_of(const orvel::View& v) {
    const orvel::View_Stack* s = v.as<orvel::View_Stack>();
    EXPECT_NE(s, nullptr) << "tag " << v.tag();
    static const orvel::View_Stack none;
    return s ? *s : none;
}

// A note is either a gap of size 0 or a gap of 4 with the text below it, so a page can place one
// under a field whether or not there is something to say.
TEST(View_Pieces, FieldNote) {
    Pieces_Frames f;
    const orvel::Theme& th = f.theme();
    f.frame([&](Ctx& c) { return field_note(c, "", th.danger); });
    ASSERT_NE(f.built().as<orvel::View_Spacer>(), nullptr);
    EXPECT_EQ(f.built().as<orvel::View_Spacer>()->size, 0) << "an empty note takes no room";

    // The new frame replaces the tree that built() returns, so nothing of the first one may be
    // used from here on.
    f.frame([&](Ctx& c) { return field_note(c, "Passwords don't match", th.danger); });
    const orvel::View_Stack& outer = stack_of(f.built());
    EXPECT_EQ(outer.direction, orvel::Stack_Direction::Column);
    EXPECT_EQ(outer.width, 380);
    EXPECT_EQ(outer.cross_align, orvel::Cross_Align::Stretch);
    ASSERT_EQ(outer.children.size(), 2u);
    ASSERT_NE(outer.children[0].as<orvel::View_Spacer>(), nullptr);
    EXPECT_EQ(outer.children[0].as<orvel::View_Spacer>()->size, 4);
    const orvel::View_Stack& inner = stack_of(outer.children[1]);
    EXPECT_EQ(inner.width, 380);
    ASSERT_EQ(inner.children.size(), 1u);
    EXPECT_EQ(text_of(inner.children[0]).str, "Passwords don't match");
    // The text sits two stacks deep; the colour is the one the caller passed in, not one the note
    // chooses.
    EXPECT_EQ(text_of(inner.children[0]).size, th.font_size_xs);
    EXPECT_EQ(text_of(inner.children[0]).color, th.danger);
}

// Checks the tree for both states first, then sends one real click through the frames.
TEST(View_Pieces, TogglePillLooksAndClicks) {
    Pieces_Frames f;
    const orvel::Theme& th = f.theme();
    for (bool on : {false, true}) {
        f.frame([&](Ctx& c) { return toggle_pill(c, "Encrypt:  ON", "Encrypt:  off", on, "enc", Toggle_Encrypt{}); });
        const orvel::View_Zone* zone = f.built().as<orvel::View_Zone>();
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->id, orvel::hash_id("enc"));
        const orvel::View_Stack& ring = stack_of(*zone->child);
        EXPECT_EQ(ring.padding, 2);
        // The fourth part of a colour is its alpha. The ring keeps its padding of 2 without the
        // focus and is merely transparent, so it takes the same room when it does show.
        EXPECT_EQ(ring.bg[3], 0) << "no focus, no ring";
        ASSERT_EQ(ring.children.size(), 1u);
        const orvel::View_Stack& pill = stack_of(ring.children[0]);
        EXPECT_EQ(pill.padding, th.space_sm);
        EXPECT_EQ(pill.radius, 100);
        EXPECT_EQ(pill.cross_align, orvel::Cross_Align::Center);
        // The state shows in the fill, the words and the text colour together; each of the three
        // has to follow the same flag.
        EXPECT_EQ(pill.bg, on ? th.primary : th.panel);
        ASSERT_EQ(pill.children.size(), 1u);
        EXPECT_EQ(text_of(pill.children[0]).str, on ? "Encrypt:  ON" : "Encrypt:  off");
        EXPECT_EQ(text_of(pill.children[0]).size, th.font_size_sm);
        EXPECT_EQ(text_of(pill.children[0]).color, on ? th.on_primary : th.foreground_muted);
    }
    // A click on the pill's rectangle, as the last frame laid it out.
    const orvel::Rect r = f.h.state(orvel::hash_id("enc")).last_rect;
    // A pill without a width would make the click below land on nothing.
    ASSERT_GT(r.w, 0);
    // The labels differ from those above, but the id comes from the key "enc", so it is still the
    // same widget.
    auto pill = [](Ctx& c) { return toggle_pill(c, "on", "off", false, "enc", Toggle_Encrypt{}); };
    // Move, press and release get a frame each, since the widgets take in the input while a frame
    // is built.
    f.h.move(r.x + r.w / 2, r.y + r.h / 2);
    f.frame(pill);
    f.h.press();
    f.frame(pill);
    EXPECT_TRUE(f.msgs.empty()) << "not on the press";
    f.h.release();
    f.frame(pill);
    ASSERT_EQ(f.msgs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Toggle_Encrypt>(f.msgs[0]));
}

// The key stands in a box of fixed width, 130, so that the values of rows placed below each other
// start at the same place.
TEST(View_Pieces, SummaryRow) {
    Pieces_Frames f;
    const orvel::Theme& th = f.theme();
    f.frame([&](Ctx& c) { return kv_row(c, "Disk", "/dev/sda  (ERASED)"); });
    const orvel::View_Stack& row = stack_of(f.built());
    EXPECT_EQ(row.direction, orvel::Stack_Direction::Row);
    EXPECT_EQ(row.spacing, th.space_md);
    EXPECT_EQ(row.cross_align, orvel::Cross_Align::Center);
    ASSERT_EQ(row.children.size(), 2u);
    const orvel::View_Stack& key = stack_of(row.children[0]);
    // The fixed width is on the box around the key, not on the text itself.
    EXPECT_EQ(key.width, 130);
    ASSERT_EQ(key.children.size(), 1u);
    EXPECT_EQ(text_of(key.children[0]).str, "Disk");
    EXPECT_EQ(text_of(key.children[0]).color, th.foreground_muted);
    EXPECT_EQ(text_of(key.children[0]).size, th.font_size_sm);
    EXPECT_EQ(text_of(row.children[1]).str, "/dev/sda  (ERASED)");
    EXPECT_EQ(text_of(row.children[1]).color, th.foreground);
    EXPECT_EQ(text_of(row.children[1]).size, th.font_size_sm);
}

TEST(View_Pieces, ProgressBar) {
    Pieces_Frames f;
    const orvel::Theme& th = f.theme();
    f.frame([&](Ctx& c) { return progress_bar(c, 0.25f); });
    const orvel::View_Progress* p = f.built().as<orvel::View_Progress>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, 0.25f);
    // The track is the panel colour with 8% of the foreground mixed in: a panel of 0.1 and a
    // foreground of 0.9 give 0.092 + 0.072 = 0.164. The mix goes through all four parts, alpha
    // included.
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p->color_bg[i], 0.92f * th.panel[i] + 0.08f * th.foreground[i]);
    EXPECT_EQ(p->color_fill, th.primary);
    EXPECT_EQ(p->radius, 5);
    EXPECT_EQ(p->width, 440);
    EXPECT_EQ(p->height, 10);
    EXPECT_EQ(p->chip, 0);
}

// Checks the field's records, then clicks into it and types, and reads the message that comes out.
TEST(View_Pieces, LabeledInputTypes) {
    Pieces_Frames f;
    const orvel::Theme& th = f.theme();
    // Inside a page's centred column, as the pages place it.
    auto build = [](Ctx& c) {
        // The column around it centres and does not stretch its content, so the width of 380 must
        // come from the piece itself.
        return orvel::col({labeled_input(c, "Full name", "", oc_full, "in-full", k_max_full_name, "Sam Ketterby")},
                          {.cross_align = orvel::Cross_Align::Center});
    };
    f.frame(build);
    // The inner stack_of takes the column made above, the outer one the labelled field in it.
    const orvel::View_Stack& column = stack_of(stack_of(f.built()).children[0]);
    EXPECT_EQ(column.width, 380);
    EXPECT_EQ(column.cross_align, orvel::Cross_Align::Stretch);
    ASSERT_EQ(column.children.size(), 3u);
    EXPECT_EQ(text_of(column.children[0]).str, "Full name");
    EXPECT_EQ(text_of(column.children[0]).size, th.font_size_xs);
    EXPECT_EQ(text_of(column.children[0]).color, th.foreground_muted);
    ASSERT_NE(column.children[1].as<orvel::View_Spacer>(), nullptr);
    EXPECT_EQ(column.children[1].as<orvel::View_Spacer>()->size, 4);
    const orvel::View_Text_Input* field = column.children[2].as<orvel::View_Text_Input>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->id, orvel::hash_id("in-full"));
    EXPECT_EQ(field->placeholder, "Sam Ketterby");
    EXPECT_EQ(field->height, 38);
    // This is the width the layout gave it in the last frame; the checks above read the records
    // alone.
    EXPECT_EQ(f.h.state(field->id).last_rect.w, 380) << "as wide as the column";

    ASSERT_TRUE(f.click(field->id, build));
    // Text put here counts as typed in the next frame. The click before it gave the field the
    // focus.
    f.h.in.text = "Ada";
    f.frame(build);
    // One message for the whole text, not one per letter, and none from the click.
    ASSERT_EQ(f.msgs.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Set_Fullname>(f.msgs[0]));
    EXPECT_EQ(std::get<Set_Fullname>(f.msgs[0]).text, "Ada");
}

// The piece is given a code and shows the label the table has for it. A code that is not in the
// table is shown as it is, so a strange value stays visible.
TEST(View_Pieces, LabeledSelectShowsTheLabelOfItsCode) {
    struct Case {
        const char* value;
        const char* shown;
        int current;  // the option marked current in the open list, -1 for none
    };
    // The 4 is the place of the French label in k_locales and has to follow the table's order.
    const Case cases[] = {
        {"fr_FR.UTF-8", "French (France)", 4},
        {"eo.UTF-8", "eo.UTF-8", -1},
        {"", "", -1},
    };
    for (const Case& c : cases) {
        // A harness of its own for each row, so a list left open by one row is not open in the
        // next.
        Pieces_Frames f;
        const orvel::Theme& th = f.theme();
        auto build = [&](Ctx& ctx) { return labeled_select(ctx, "Language", c.value, k_locales, oc_loc, "sel-loc"); };
        f.frame(build);
        const orvel::View_Stack& column = stack_of(f.built());
        EXPECT_EQ(column.width, 380);
        ASSERT_EQ(column.children.size(), 3u);
        EXPECT_EQ(text_of(column.children[0]).str, "Language");
        const orvel::View_Select* field = column.children[2].as<orvel::View_Select>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->id, orvel::hash_id("sel-loc"));
        EXPECT_EQ(field->value, c.shown);

        // Open: the options are the table's labels, and only the current one is marked.
        ASSERT_TRUE(f.click(field->id, build));
        const auto options = view_test::all_of<orvel::View_Button>(f.built());
        // The options are the only buttons in this tree, so their number must be the table's.
        ASSERT_EQ(options.size(), k_locales.size()) << c.value;
        for (size_t i = 0; i < options.size(); ++i) {
            EXPECT_EQ(options[i]->label, k_locales[i].label);
            // Checks both ways: the current option has the fill and no other one has. With -1 the
            // right side is false for every option.
            EXPECT_EQ(options[i]->color == th.primary_soft, int(i) == c.current) << c.value << " " << i;
        }
    }
}

}  // namespace
}  // namespace wizard
