// The pages of the run and after it: installing, failed, the recovery key, finished.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pages.h"
#include "text.h"
#include "view_builders.h"

namespace wizard {

namespace {

// The engine's log in a scroll area of its own, as the failed page and the dry run's end show it.
// Long lines wrap inside it, so that every character can be read; it is never wider than the page.
orvel::View log_area(const State& s, Ctx& ctx, std::string_view id, orvel::Vec2 size, const orvel::Color& colour) {
    const orvel::Theme& th = *ctx.theme;
    size[0] = std::min(size[0], page_width(ctx));
    orvel::View_Text text = std::get<orvel::View_Text>(text_view(s.log_text, th.font_size_xs, colour).v);
    text.max_width = std::max(1.0f, size[0] - 2 * th.space_md - orvel::scroll_bar_room);
    orvel::View content = orvel::col({text}, {.padding = th.space_md, .bg = th.panel});
    return orvel::scroll(ctx, size, content, orvel::hash_id(id), {.wheel_step = 40, .focusable = false});
}

// The recovery key on as few lines as its box allows, broken only after a group's "-": a key cut
// inside a group would be read wrong.
orvel::View key_lines(Ctx& ctx, std::string_view key, float size, const orvel::Color& colour, float width) {
    std::vector<orvel::View> lines;
    size_t start = 0;
    while (start < key.size()) {
        size_t end = key.size();
        while (ctx.renderer && end - start > 1 &&
               orvel::measure_text(*ctx.renderer, key.substr(start, end - start), 0, size).width > width) {
            const size_t dash = key.rfind('-', end - 2);
            if (dash == std::string_view::npos || dash < start) break;
            end = dash + 1;
        }
        lines.push_back(text_view(key.substr(start, end - start), size, colour));
        start = end;
    }
    if (lines.size() == 1) return lines[0];
    return orvel::col(lines, {.cross_align = orvel::Cross_Align::Center});
}

}  // namespace

int progress_percent(float progress) {
    return static_cast<int>(std::floor(static_cast<double>(progress) * 100 + 0.5));
}

orvel::View page_failed(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    return orvel::col(
        {
            title(ctx, "Installation failed"),
            gap(th.space_sm),
            lead(ctx, "Something went wrong. The log below has the details; nothing was left mounted."),
            gap(th.space_md),
            log_area(s, ctx, "failure-log", {640, 260}, th.foreground),
            gap(th.space_md),
            orvel::row({page_button(ctx, "Copy log", Copy_Log{}, {.look = Look::Secondary}),
                        page_button(ctx, "Try again", Retry{}, {.look = Look::Accent}),
                        page_button(ctx, "Close", Quit{}, {.look = Look::Quiet})},
                       {.spacing = th.space_md, .cross_align = orvel::Cross_Align::Center}),
        },
        {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_installing(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View details_switch = keyed_zone(ctx, "details-switch", Toggle_Log{}, [&](bool focused) {
        return orvel::col(
            {text_view(s.show_log ? "Hide details" : "Show details", th.font_size_xs, th.foreground_muted)},
            {.padding = 4, .bg = focused ? th.panel : orvel::Color{0, 0, 0, 0}, .radius = th.radius_sm});
    });
    orvel::View details =
        s.show_log ? orvel::col({gap(th.space_md), log_area(s, ctx, "progress-log", {620, 200}, th.foreground_muted)},
                                {.cross_align = orvel::Cross_Align::Center})
                   : gap(0);
    return orvel::col(
        {
            orvel::spinner(ctx, 30, th.primary, 900),
            gap(th.space_lg),
            title(ctx, "Installing Tolvane OS"),
            gap(th.space_md),
            text_view(s.status, th.font_size_md, th.foreground_muted),
            gap(th.space_md),
            progress_bar(ctx, s.progress),
            gap(th.space_sm),
            text_view(
                frame_format("%d%%   ·   step %d of %d", progress_percent(s.progress), s.steps_done, s.steps_total),
                th.font_size_xs, th.foreground_muted),
            gap(th.space_md),
            details_switch,
            details,
        },
        {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_recovery_key(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    std::vector<orvel::View> items = {
        title(ctx, "Save your recovery key"),
        gap(th.space_sm),
        lead(ctx, "The ONLY way back in if you forget your disk passphrase. It is NOT stored on this computer."),
        lead(ctx, "Write it down or copy it somewhere safe before you continue."),
        gap(th.space_lg),
        orvel::col({key_lines(ctx, s.recovery_key, th.font_size_lg, th.foreground, 520 - 2 * th.space_lg)},
                   {.padding = th.space_lg,
                    .width = 520,
                    .cross_align = orvel::Cross_Align::Center,
                    .bg = th.panel,
                    .radius = th.radius_md}),
        gap(th.space_md),
        orvel::row({page_button(ctx, "Copy", Copy_Key{}, {.look = Look::Secondary}),
                    page_button(ctx, "I've saved it — continue", Ack_Key{}, {.look = Look::Accent})},
                   {.spacing = th.space_md, .cross_align = orvel::Cross_Align::Center}),
    };
    // Whether Copy reached a clipboard: without a word the user may walk away without the key.
    if (!s.copy_note.empty()) {
        items.push_back(gap(th.space_sm));
        items.push_back(text_view(s.copy_note, th.font_size_xs, s.copy_note == k_copied ? th.success : th.danger));
    }
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_finished(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    const Button_Shape big{.look = Look::Accent, .radius = th.radius_md, .padding = {th.space_xl, th.space_md}};
    if (s.live)
        return orvel::col(
            {
                title(ctx, "Tolvane OS is installed"),
                gap(th.space_sm),
                lead(ctx, "Remove the install media and restart. You'll set up your desktop on first boot."),
                gap(th.space_lg),
                page_button(ctx, "Restart now", Reboot{}, big),
            },
            {.cross_align = orvel::Cross_Align::Center});
    // A dry run installed nothing, and this machine is no live session to restart.
    return orvel::col(
        {
            title(ctx, "Dry run finished — nothing was installed"),
            gap(th.space_sm),
            lead(ctx, "This is the plan an installation would follow."),
            gap(th.space_md),
            log_area(s, ctx, "plan-log", {640, 260}, th.foreground),
            gap(th.space_lg),
            page_button(ctx, "Close", Quit{}, big),
        },
        {.cross_align = orvel::Cross_Align::Center});
}

}  // namespace wizard
