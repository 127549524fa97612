// The pages where the user chooses: language and region, the disk, the account, the summary.
#include <algorithm>
#include <vector>

#include "pages.h"
#include "text.h"
#include "view_builders.h"

namespace wizard {

namespace {

// The whole width of a disk card, ring included. The texts inside get what the 2 of ring and the
// space_md of padding leave on both sides: with a space_md of 12 that is 420 - 4 - 24 = 392.
constexpr float k_card_width = 420;

bool selected_disk(const State& s) {
    return s.selected >= 0 && s.selected < static_cast<int>(s.disks.size());
}

// One disk as a card in a ring. `i` must be an index into s.disks, since it is used unchecked. It
// also marks the chosen card and goes into the message that a click sends.
orvel::View disk_card(const State& s, Ctx& ctx, int i) {
    const orvel::Theme& th = *ctx.theme;
    const Disk& d = s.disks[static_cast<size_t>(i)];
    const orvel::Color& main = d.too_small ? th.foreground_muted : th.foreground;
    // The card's texts wrap inside it: the model beside its size, the second line below.
    const float inner = k_card_width - 2 * 2 - 2 * th.space_md;
    // The size label is measured because the model beside it may wrap only in what is left: with
    // an inner width of 392, a label 60 wide and a space_md of 12, the model gets 320. Without a
    // renderer nothing can be measured, and the model gets all but the space_md.
    const float size_w = ctx.renderer ? orvel::measure_text(*ctx.renderer, d.size_label, 0, th.font_size_md).width : 0;
    // The 20 here is only what the text says. Whether a disk is too small comes ready in
    // d.too_small, so a new limit has to be changed where that is set as well as here.
    orvel::View second = d.too_small
                             ? wrapped_text(ctx, frame_format("%s  ·  too small (needs %d GB+)", d.name.c_str(), 20),
                                            th.font_size_xs, th.danger, inner)
                             : wrapped_text(ctx, d.name, th.font_size_xs, th.foreground_muted, inner);
    // The flexible gap takes the spare width of the first row, which keeps the size at the right
    // edge however short the model is.
    orvel::View body =
        orvel::col({orvel::row({wrapped_text(ctx, d.model, th.font_size_md, main, inner - size_w - th.space_md),
                                orvel::flex(gap(0)), text_view(d.size_label, th.font_size_md, main)},
                               {.cross_align = orvel::Cross_Align::Center}),
                    second},
                   {.spacing = 4,
                    .padding = th.space_md,
                    .cross_align = orvel::Cross_Align::Stretch,
                    .bg = th.panel_raised,
                    .radius = th.radius_md});
    // The ring: the padding shows the outer background, the accent for the chosen disk (and a
    // muted one for the keyboard's focus).
    auto ring = [&](bool focused) {
        // The choice is tested before the focus, so a chosen card that also has the focus keeps
        // the accent. In the plain case the ring is transparent but still there: its padding of 2
        // stays, and no card moves or changes size as the focus passes over it.
        const orvel::Color colour = i == s.selected ? th.primary
                                    : focused       ? th.foreground_muted
                                                    : orvel::Color{0, 0, 0, 0};
        // The outer radius is the body's plus the ring's 2, so that both curves run side by side:
        // 8 inside gives 10 outside.
        return orvel::col({body}, {.padding = 2,
                                   .width = k_card_width,
                                   .cross_align = orvel::Cross_Align::Stretch,
                                   .bg = colour,
                                   .radius = th.radius_md + 2});
    };
    // A disk that is too small comes back as a plain view, with no zone around it. It therefore
    // has no message to send and no id for the focus to land on, while the user still sees the
    // disk and why it is not on offer.
    if (d.too_small) return ring(false);
    // The id and the message both use the position in the list, not the disk's name. After the
    // list changes, the same id may stand for another disk.
    return keyed_zone(ctx, frame_format("disk-%d", i), Pick_Disk{i}, ring);
}

}  // namespace

// The state holds values and the user sees labels: labeled_select looks up the label in the same
// list it offers. A new choice therefore goes into the k_ list alone, and this page stays as it
// is.
orvel::View page_region(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    return orvel::col(
        {
            title(ctx, "Language & region"),
            gap(th.space_sm),
            lead(ctx, "Auto-detected from your session — adjust anything that looks wrong."),
            gap(th.space_lg),
            labeled_select(ctx, "Language", s.locale, k_locales, oc_loc, "sel-loc"),
            gap(th.space_md),
            labeled_select(ctx, "Keyboard layout", s.keymap, k_keymaps, oc_km, "sel-km"),
            gap(th.space_md),
            labeled_select(ctx, "Timezone", s.timezone, k_timezones, oc_tz, "sel-tz"),
        },
        {.cross_align = orvel::Cross_Align::Center});
}

// The list, the note above it and the erase warning are built first, since each depends on the
// state; the fixed frame of the page is then put around them. The page only reads the state: each
// control sends a message, and the result shows when the view is next built.
orvel::View page_disk(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View list;
    // An empty list gets a way forward of its own: Rescan sends a message, so the user can plug in
    // a disk and look again without leaving the page.
    if (s.disks.empty()) {
        list = orvel::col({lead(ctx, "No installable disk found. (The disk you booted from is excluded.)"),
                           gap(th.space_md), page_button(ctx, "Rescan", Rescan{}, {.look = Look::Secondary})},
                          {.cross_align = orvel::Cross_Align::Center});
    } else {
        std::vector<orvel::View> cards;
        // The cards keep the order of s.disks, because Pick_Disk and s.selected both mean a
        // position in it. Sorting or leaving out disks here would make a click choose a different
        // one; a disk that cannot be used is drawn as such by disk_card instead.
        for (int i = 0; i < static_cast<int>(s.disks.size()); ++i) cards.push_back(disk_card(s, ctx, i));
        list = orvel::col(cards, {.spacing = th.space_sm, .cross_align = orvel::Cross_Align::Center});
    }
    // Start found another disk at the chosen name: the list is the new one, and says why.
    if (!s.disk_note.empty())
        list = orvel::col({page_text(ctx, s.disk_note, th.font_size_sm, th.danger), gap(th.space_sm), list},
                          {.cross_align = orvel::Cross_Align::Center});
    // The warning names the disk, so a wrong pick can be noticed before going on. With no valid
    // choice a gap of 0 takes its place, which lets the column below list `erase` without a
    // condition.
    orvel::View erase = selected_disk(s)
                            ? page_text(ctx,
                                        frame_format("This ERASES everything on %s",
                                                     s.disks[static_cast<size_t>(s.selected)].name.c_str()),
                                        th.font_size_sm, th.danger)
                            : gap(0);
    return orvel::col(
        {
            title(ctx, "Where should Tolvane go?"),
            gap(th.space_sm),
            lead(ctx, "Pick a disk to install onto. The whole disk is erased and re-partitioned."),
            gap(th.space_lg),
            list,
            gap(th.space_md),
            toggle_pill(ctx, "Encrypt this disk:  ON", "Encrypt this disk:  off", s.encrypt, "enc", Toggle_Encrypt{}),
            gap(th.space_sm),
            lead(ctx, s.encrypt
                          ? "Full-disk encryption (LUKS2). You'll choose a passphrase; a recovery key is generated too."
                          : "Unencrypted — anyone with the disk can read your files. Encryption is recommended."),
            gap(th.space_md),
            toggle_pill(ctx, "Filesystem:  Resilient (btrfs + snapshots)", "Filesystem:  Performance (ext4)", s.btrfs,
                        "fs", Toggle_Btrfs{}),
            gap(th.space_sm),
            lead(ctx, s.btrfs ? "One-click undo of a bad update (automatic snapshots). Same gaming speed — game "
                                "folders are optimised for you, and the whole disk is used with no partition sizing."
                              : "Simple and fast, best raw disk speed. Recommended for most. (Automatic recovery "
                                "from a boot-breaking update is built in either way.)"),
            gap(th.space_sm),
            erase,
        },
        {.cross_align = orvel::Cross_Align::Center});
}

// The fields show the state's values and send each change as a message, so nothing typed is kept
// in the page itself. The k_max limits count bytes, not characters: in UTF-8 an "é" uses two of
// them.
orvel::View page_account(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // All checks come from this one call, made on the state as it is now. The page decides only
    // where a note goes and in which colour.
    const Account_Notes n = account_notes(s);
    // The notes sit straight below their fields without a condition, as field_note takes no room
    // when its text is empty. The line under the second password is written out by hand, because
    // it can be a mere tip: password_tip turns it from the danger colour to the muted one.
    std::vector<orvel::View> items = {
        title(ctx, "Create your account"),
        gap(th.space_lg),
        labeled_input(ctx, "Full name", s.full_name, oc_full, "in-full", k_max_full_name, "Sam Ketterby"),
        field_note(ctx, n.full_name, th.danger),
        gap(th.space_md),
        labeled_input(ctx, "Username", s.username, oc_user, "in-user", k_max_username, "sam"),
        field_note(ctx, n.username, th.danger),
        gap(th.space_md),
        labeled_input(ctx, "Password", s.password, oc_pass, "in-pw", k_max_secret, {}, true),
        field_note(ctx, n.password, th.danger),
        gap(th.space_md),
        labeled_input(ctx, "Confirm password", s.password2, oc_pass2, "in-pw2", k_max_secret, {}, true),
        gap(4),
        n.password_match.empty() ? gap(0)
                                 : wrapped_text(ctx, n.password_match, th.font_size_xs,
                                                n.password_tip ? th.foreground_muted : th.danger, k_field_width),
        gap(th.space_md),
        labeled_input(ctx, "Computer name (hostname)", s.hostname, oc_host, "in-host", k_max_hostname, "tolvane"),
        field_note(ctx, n.hostname, th.danger),
    };
    // Without encryption the whole block is left out, the toggle included. That only hides it: the
    // state is const here, so a disk passphrase typed earlier is not cleared by this page.
    if (s.encrypt) {
        std::vector<orvel::View> block = {
            gap(th.space_md),
            toggle_pill(ctx, "Disk passphrase: different from login", "Disk passphrase: same as login", s.separate_luks,
                        "seplu", Toggle_SepLuks{}),
        };
        // The two fields exist only for a passphrase of its own. With the toggle off the login
        // password also opens the disk, as the summary says with "login passphrase".
        if (s.separate_luks)
            block.push_back(orvel::col(
                {
                    gap(th.space_md),
                    labeled_input(ctx, "Disk passphrase", s.luks_pw, oc_lpw, "in-lpw", k_max_secret, {}, true),
                    field_note(ctx, n.luks, th.danger),
                    gap(th.space_md),
                    labeled_input(ctx, "Confirm disk passphrase", s.luks_pw2, oc_lpw2, "in-lpw2", k_max_secret, {},
                                  true),
                    gap(4),
                    wrapped_text(ctx, n.luks_match, th.font_size_xs, th.danger, k_field_width),
                },
                {.cross_align = orvel::Cross_Align::Center}));
        items.push_back(orvel::col(block, {.cross_align = orvel::Cross_Align::Center}));
    }
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_summary(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // The dash stands in when no valid disk is chosen, so that s.disks is never indexed with -1.
    // The pointer belongs to the disk's own name and holds while the state is unchanged, which
    // covers this function.
    const char* disk = selected_disk(s) ? s.disks[static_cast<size_t>(s.selected)].name.c_str() : "—";
    // The keys' column is as wide as the widest key (130 at the least), and the values wrap in
    // what the card leaves them.
    const char* const keys[] = {"Disk",          "Encryption", "Filesystem", "User",
                                "Computer name", "Language",   "Keyboard",   "Timezone"};
    // The column starts at 130 and only grows: a widest key of 118 leaves it at 130, one of 150 at
    // a larger font makes it 150. Without a renderer it stays at 130.
    float key_w = 130;
    for (const char* key : keys)
        if (ctx.renderer) key_w = std::max(key_w, orvel::measure_text(*ctx.renderer, key, 0, th.font_size_sm).width);
    // The card's padding on both sides, the keys and the gap between the columns come off the
    // page's width: 640 - 2 * 24 - 130 - 12 = 450 with a space_lg of 24 and a space_md of 12.
    // These must match the card's padding below and the spacing in kv_row, or long values run over
    // the edge.
    const float value_w = page_width(ctx) - 2 * th.space_lg - key_w - th.space_md;
    // `key` is a position in `keys`, so the numbers 0 to 7 below depend on the order of that
    // array. A key put in the middle shifts all the rows after it.
    auto row = [&](size_t key, std::string_view value) { return kv_row(ctx, keys[key], value, key_w, value_w); };
    // Encryption is tested first, because separate_luks can still be set from before it was turned
    // off. Such a state has to read "off", not "separate passphrase".
    std::string_view encryption = !s.encrypt        ? "off"
                                  : s.separate_luks ? "LUKS2 — separate passphrase"
                                                    : "LUKS2 — login passphrase";
    orvel::View card = orvel::col(
        {
            row(0, frame_format("%s  (ERASED)", disk)),
            row(1, encryption),
            row(2, s.btrfs ? "Resilient (btrfs + snapshots)" : "Performance (ext4)"),
            row(3, frame_format("%s  (%s)", s.full_name.c_str(), s.username.c_str())),
            row(4, s.hostname),
            row(5, choice_label(k_locales, s.locale)),
            row(6, choice_label(k_keymaps, s.keymap)),
            row(7, choice_label(k_timezones, s.timezone)),
        },
        {.spacing = th.space_sm, .padding = th.space_lg, .bg = th.panel, .radius = th.radius_md});
    std::vector<orvel::View> items = {
        title(ctx, "Ready to install"),
        gap(th.space_sm),
        lead(ctx, s.live ? "This is the last step before the disk is erased and Tolvane is installed."
                         : "Dry run (not a live session) — clicking Install just shows the plan."),
        gap(th.space_lg),
        card,
    };
    // Why the last Start began nothing; a refusal without a reason would leave the user stuck.
    if (!s.start_error.empty()) {
        // The gap comes with the reason, so that a page without an error keeps no empty room below
        // the card.
        items.push_back(gap(th.space_md));
        items.push_back(page_text(ctx, s.start_error, th.font_size_sm, th.danger));
    }
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

}  // namespace wizard
