// The pages where the user chooses: language and region, the disk, the account, the summary.
#include <vector>

#include "pages.h"
#include "view_builders.h"

namespace wizard {

namespace {

bool selected_disk(const State& s) {
    return s.selected >= 0 && s.selected < static_cast<int>(s.disks.size());
}

orvel::View disk_card(const State& s, Ctx& ctx, int i) {
    const orvel::Theme& th = *ctx.theme;
    const Disk& d = s.disks[static_cast<size_t>(i)];
    const orvel::Color& main = d.too_small ? th.foreground_muted : th.foreground;
    orvel::View second = d.too_small ? text_view(frame_format("%s  ·  too small (needs %d GB+)", d.name.c_str(), 20),
                                                 th.font_size_xs, th.danger)
                                     : text_view(d.name, th.font_size_xs, th.foreground_muted);
    orvel::View body = orvel::col({orvel::row({text_view(d.model, th.font_size_md, main), orvel::flex(gap(0)),
                                               text_view(d.size_label, th.font_size_md, main)},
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
        const orvel::Color colour = i == s.selected ? th.primary
                                    : focused       ? th.foreground_muted
                                                    : orvel::Color{0, 0, 0, 0};
        return orvel::col({body}, {.padding = 2,
                                   .width = 420,
                                   .cross_align = orvel::Cross_Align::Stretch,
                                   .bg = colour,
                                   .radius = th.radius_md + 2});
    };
    if (d.too_small) return ring(false);
    return keyed_zone(ctx, frame_format("disk-%d", i), Pick_Disk{i}, ring);
}

}  // namespace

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

orvel::View page_disk(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View list;
    if (s.disks.empty()) {
        list = orvel::col({lead(ctx, "No installable disk found. (The disk you booted from is excluded.)"),
                           gap(th.space_md), page_button(ctx, "Rescan", Rescan{}, {.look = Look::Secondary})},
                          {.cross_align = orvel::Cross_Align::Center});
    } else {
        std::vector<orvel::View> cards;
        for (int i = 0; i < static_cast<int>(s.disks.size()); ++i) cards.push_back(disk_card(s, ctx, i));
        list = orvel::col(cards, {.spacing = th.space_sm, .cross_align = orvel::Cross_Align::Center});
    }
    // Start found another disk at the chosen name: the list is the new one, and says why.
    if (!s.disk_note.empty())
        list = orvel::col({text_view(s.disk_note, th.font_size_sm, th.danger), gap(th.space_sm), list},
                          {.cross_align = orvel::Cross_Align::Center});
    orvel::View erase = selected_disk(s)
                            ? text_view(frame_format("This ERASES everything on %s",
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

orvel::View page_account(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    const Account_Notes n = account_notes(s);
    std::vector<orvel::View> items = {
        title(ctx, "Create your account"),
        gap(th.space_lg),
        labeled_input(ctx, "Full name", s.full_name, oc_full, "in-full", "Sam Ketterby"),
        field_note(ctx, n.full_name, th.danger),
        gap(th.space_md),
        labeled_input(ctx, "Username", s.username, oc_user, "in-user", "sam"),
        field_note(ctx, n.username, th.danger),
        gap(th.space_md),
        labeled_input(ctx, "Password", s.password, oc_pass, "in-pw", {}, true),
        field_note(ctx, n.password, th.danger),
        gap(th.space_md),
        labeled_input(ctx, "Confirm password", s.password2, oc_pass2, "in-pw2", {}, true),
        gap(4),
        n.password_match.empty()
            ? gap(0)
            : text_view(n.password_match, th.font_size_xs, n.password_tip ? th.foreground_muted : th.danger),
        gap(th.space_md),
        labeled_input(ctx, "Computer name (hostname)", s.hostname, oc_host, "in-host", "tolvane"),
        field_note(ctx, n.hostname, th.danger),
    };
    if (s.encrypt) {
        std::vector<orvel::View> block = {
            gap(th.space_md),
            toggle_pill(ctx, "Disk passphrase: different from login", "Disk passphrase: same as login", s.separate_luks,
                        "seplu", Toggle_SepLuks{}),
        };
        if (s.separate_luks)
            block.push_back(orvel::col(
                {
                    gap(th.space_md),
                    labeled_input(ctx, "Disk passphrase", s.luks_pw, oc_lpw, "in-lpw", {}, true),
                    field_note(ctx, n.luks, th.danger),
                    gap(th.space_md),
                    labeled_input(ctx, "Confirm disk passphrase", s.luks_pw2, oc_lpw2, "in-lpw2", {}, true),
                    gap(4),
                    text_view(n.luks_match, th.font_size_xs, th.danger),
                },
                {.cross_align = orvel::Cross_Align::Center}));
        items.push_back(orvel::col(block, {.cross_align = orvel::Cross_Align::Center}));
    }
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_summary(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    const char* disk = selected_disk(s) ? s.disks[static_cast<size_t>(s.selected)].name.c_str() : "—";
    std::string_view encryption = !s.encrypt        ? "off"
                                  : s.separate_luks ? "LUKS2 — separate passphrase"
                                                    : "LUKS2 — login passphrase";
    orvel::View card = orvel::col(
        {
            kv_row(ctx, "Disk", frame_format("%s  (ERASED)", disk)),
            kv_row(ctx, "Encryption", encryption),
            kv_row(ctx, "Filesystem", s.btrfs ? "Resilient (btrfs + snapshots)" : "Performance (ext4)"),
            kv_row(ctx, "User", frame_format("%s  (%s)", s.full_name.c_str(), s.username.c_str())),
            kv_row(ctx, "Computer name", s.hostname),
            kv_row(ctx, "Language", choice_label(k_locales, s.locale)),
            kv_row(ctx, "Keyboard", choice_label(k_keymaps, s.keymap)),
            kv_row(ctx, "Timezone", choice_label(k_timezones, s.timezone)),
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
        items.push_back(gap(th.space_md));
        items.push_back(text_view(s.start_error, th.font_size_sm, th.danger));
    }
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

}  // namespace wizard
