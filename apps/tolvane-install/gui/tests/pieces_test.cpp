// The pieces the pages are built from that need no window: the fields' messages and the
// selects' labels.
#include <gtest/gtest.h>

#include "pieces.h"

namespace wizard {
namespace {

template <class T>
std::string text_of(const Msg& m) {
    return std::holds_alternative<T>(m) ? std::get<T>(m).text : "<other message>";
}

TEST(Pieces, EachFieldSendsItsOwnMessage) {
    // Through update: each callback's message sets its field and no other.
    using Get = std::function<std::string(const State&)>;
    const std::pair<Msg (*)(std::string_view), Get> cases[] = {
        {oc_full, [](const State& s) { return s.full_name; }}, {oc_user, [](const State& s) { return s.username; }},
        {oc_pass, [](const State& s) { return s.password; }},  {oc_pass2, [](const State& s) { return s.password2; }},
        {oc_host, [](const State& s) { return s.hostname; }},  {oc_lpw, [](const State& s) { return s.luks_pw; }},
        {oc_lpw2, [](const State& s) { return s.luks_pw2; }},  {oc_loc, [](const State& s) { return s.locale; }},
        {oc_km, [](const State& s) { return s.keymap; }},      {oc_tz, [](const State& s) { return s.timezone; }},
    };
    State base;
    base.username_follows = false;  // the full name would set the user name too
    for (size_t i = 0; i < std::size(cases); ++i) {
        State s = update(base, cases[i].first("x y")).first;
        for (size_t j = 0; j < std::size(cases); ++j) {
            const std::string before = cases[j].second(base);
            EXPECT_EQ(cases[j].second(s), i == j ? "x y" : before) << i << " " << j;
        }
    }
    // The selects report labels; the state keeps codes.
    EXPECT_EQ(text_of<Pick_Keymap>(oc_km("Swiss")), "Swiss");
    EXPECT_EQ(update(State{}, oc_km("Swiss")).first.keymap, "ch");
}

TEST(Pieces, LabelsOfATableInItsOrder) {
    std::vector<std::string_view> labels = labels_of(k_keymaps);
    ASSERT_EQ(labels.size(), 16u);
    EXPECT_EQ(labels.front(), "English (UK)");
    EXPECT_EQ(labels.back(), "Russian");
    EXPECT_EQ(labels_of(k_timezones)[0], "London (GMT/BST)");
    EXPECT_EQ(labels_of(k_locales).size(), 17u);
}

}  // namespace
}  // namespace wizard
