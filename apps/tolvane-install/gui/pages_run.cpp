// The pages of the run and after it: installing, failed, the recovery key, finished.
#include <algorithm>
#include <cmath>
#include <vector>

#include "frame.h"
#include "pages.h"
#include "text.h"
#include "view_builders.h"

namespace wizard {

namespace {

// The engine's log in a scroll area of its own, as the failed page and the dry run's end show it.
// Long lines wrap inside it, so that every character can be read; it is never wider than the page.
orvel::View log_area(const State& s, Ctx& ctx, std::string_view id, orvel::Vec2 size, const orvel::Color& colour) {
    const orvel::Theme& th = *ctx.theme;
    // `size` is this function's own copy, so callers can ask for a fixed 640 and get less on a
    // narrow window: with a page 500 wide the area is 500.
    size[0] = std::min(size[0], page_width(ctx));
    // Padding on both sides and the scroll bar's room are taken off, so that no line ends under
    // the bar. The floor of 1 keeps the width positive on a tiny page: 20 wide with a padding of
    // 12 would otherwise give less than zero.
    const float wrap = std::max(1.0f, size[0] - 2 * th.space_md - orvel::scroll_bar_room);
    std::vector<orvel::View> lines;
    // The wizard keeps the log's end only; the whole of it stays in its file.
    if (s.log.tail_cut) {
        orvel::View_Text note = std::get<orvel::View_Text>(
            text_view(frame_format("(Earlier lines are left out here; the whole log is %s/tn_log.)",
                                   s.run_dir.empty() ? "in the installer's folder" : s.run_dir.c_str()),
                      th.font_size_xs, th.foreground_muted)
                .v);
        note.max_width = wrap;
        lines.push_back(note);
    }
    // The text is taken out of its View to set max_width by hand; text_view always makes a
    // View_Text, so the std::get holds. Unlike wrapped_text this sets the width without measuring
    // first, which would mean measuring the whole log each time the view is built.
    orvel::View_Text text = std::get<orvel::View_Text>(text_view(s.log_text, th.font_size_xs, colour).v);
    text.max_width = wrap;
    lines.push_back(text);
    orvel::View content = orvel::col(lines, {.padding = th.space_md, .bg = th.panel});
    // Each caller passes a different id, which keeps the logs of the unknown, failed, installing
    // and finished pages apart as widgets.
    return orvel::scroll(ctx, size, content, orvel::hash_id(id), {.wheel_step = 40, .focusable = false});
}

// Whether Copy reached a clipboard: without a word the user may walk away without the key.
void add_copy_note(std::vector<orvel::View>& items, const State& s, Ctx& ctx) {
    if (s.copy_note.empty()) return;
    const orvel::Theme& th = *ctx.theme;
    items.push_back(gap(th.space_sm));
    // The colour hangs on the exact text: only k_copied counts as a success, and any other wording
    // is shown as a failure. A second success text would need its own test here.
    items.push_back(text_view(s.copy_note, th.font_size_xs, s.copy_note == k_copied ? th.success : th.danger));
}

// The recovery key on as few lines as its box allows, broken only after a group's "-": a key cut
// inside a group would be read wrong.
orvel::View key_lines(Ctx& ctx, std::string_view key, float size, const orvel::Color& colour, float width) {
    // Each line starts as the whole rest of the key and is cut back group by group until it fits.
    // With room for ten characters, "ABCD-EFGH-JKLM" is too wide at 14, is cut after the second
    // dash to "ABCD-EFGH-", and leaves "JKLM" for the next line.
    std::vector<orvel::View> lines;
    size_t start = 0;
    while (start < key.size()) {
        size_t end = key.size();
        // Without a renderer nothing is measured and the key stays on one line. The test for more
        // than one character also keeps `end - 2` below from wrapping round under zero.
        while (ctx.renderer && end - start > 1 &&
               orvel::measure_text(*ctx.renderer, key.substr(start, end - start), 0, size).width > width) {
            // The search starts at end - 2 to step over the last character, which after a first
            // cut is the dash just kept. Starting at end - 1 would find that same dash again, and
            // the loop would never end.
            const size_t dash = key.rfind('-', end - 2);
            // A dash before `start` belongs to a line already made. With none left in this line a
            // single group is too wide, and it is kept whole even though it runs over, rather than
            // cut inside.
            if (dash == std::string_view::npos || dash < start) break;
            end = dash + 1;
        }
        lines.push_back(text_view(key.substr(start, end - start), size, colour));
        // `end` is either the key's end or one past a dash at or after `start`, so each round
        // moves forward and the outer loop ends.
        start = end;
    }
    // One line needs no column around it. An empty key makes no lines at all and gives an empty
    // column.
    if (lines.size() == 1) return lines[0];
    return orvel::col(lines, {.cross_align = orvel::Cross_Align::Center});
}

// The recovery key in its box, as the key page and an unknown outcome show it.
orvel::View key_box(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // The width given to key_lines is the box's 520 less its padding on both sides, 472 with a
    // space_lg of 24. The two 520s and the padding have to change together, or the lines break too
    // early or too late.
    return orvel::col({key_lines(ctx, s.recovery_key, th.font_size_lg, th.foreground, 520 - 2 * th.space_lg)},
                      {.padding = th.space_lg,
                       .width = 520,
                       .cross_align = orvel::Cross_Align::Center,
                       .bg = th.panel,
                       .radius = th.radius_md});
}

// The question above a run: closing the window, or stopping a run that seems stuck. The safe
// answer comes first, where Tab lands.
orvel::View run_dialog(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // There are only two wordings, and whatever is not Close reads as the question about stopping.
    // The caller must therefore leave the dialog out for Dialog::None.
    const bool closing = s.dialog == Dialog::Close;
    // Both questions send the same two messages, so which one was answered is known only from
    // s.dialog. It has to keep its value until the answer has been handled.
    orvel::View body = orvel::col(
        {
            text_view(closing ? "Close the window?" : "Stop the installation?", th.font_size_lg, th.foreground),
            gap(th.space_sm),
            lead(ctx, closing ? "The installation goes on without the window."
                              : "The installer is asked to stop. The disk is left unusable until you install again."),
            lead(ctx, closing ? "Open the installer again to follow it to the end."
                              : "It may still be working: stop it only if it is really stuck."),
            gap(th.space_lg),
            orvel::row({page_button(ctx, closing ? "Keep the window open" : "Keep waiting", Dismiss_Dialog{},
                                    {.look = Look::Secondary, .id = orvel::hash_id("dialog-keep")}),
                        page_button(ctx, closing ? "Close the window" : "Stop installation", Confirm_Dialog{},
                                    {.look = Look::Quiet, .id = orvel::hash_id("dialog-go")})},
                       {.spacing = th.space_md, .cross_align = orvel::Cross_Align::Center}),
        },
        {.cross_align = orvel::Cross_Align::Center});
    // `body` ends with this function, so the child is a copy made with frame_new. `open` is always
    // true: the dialog goes away because page_installing no longer adds it, not because a flag is
    // turned off here.
    return orvel::View_Dialog{.id = orvel::hash_id("run-dialog"),
                              .open = true,
                              .child = orvel::frame_new(body),
                              .color_scrim = {0, 0, 0, 0.55f},
                              .color_bg = th.panel_raised,
                              .color_border = th.border,
                              .radius = th.radius_md,
                              .padding = th.space_xl};
}

// A run that ended without a status the wizard could read: it may well have installed.
orvel::View page_unknown(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // The wording and the warning colour leave both outcomes open, unlike the failed page. It also
    // offers no Try again, since the disk may already hold a finished system.
    std::vector<orvel::View> items = {
        title(ctx, "The installation's result is unknown"),
        gap(th.space_sm),
        lead(ctx, "The installer ended, but how it ended could not be read. It may have finished."),
        page_text(ctx, s.end_note, th.font_size_sm, th.warning),
        gap(th.space_md),
    };
    // A key exists only for some runs. When there is one it is shown here too, because this page
    // replaces the installing page and the disk may already be locked with that key.
    if (!s.recovery_key.empty()) {
        items.push_back(lead(ctx, "Save the recovery key in case it did:"));
        items.push_back(gap(th.space_sm));
        items.push_back(key_box(s, ctx));
        items.push_back(page_text(ctx, frame_format("It is kept in %s.", s.key_path.c_str()), th.font_size_xs,
                                  th.foreground_muted));
        items.push_back(gap(th.space_md));
    }
    // The log gives up 100 of its height, 240 down to 140, when the key box above needs the room.
    // Its width is cut to the page's in log_area.
    items.push_back(log_area(s, ctx, "unknown-log", {640, s.recovery_key.empty() ? 240.0f : 140.0f}, th.foreground));
    items.push_back(gap(th.space_md));
    std::vector<orvel::View> buttons;
    // Copy key appears under the same condition as the key box, so there is never a button for a
    // key that is not on the page.
    if (!s.recovery_key.empty()) buttons.push_back(page_button(ctx, "Copy key", Copy_Key{}, {.look = Look::Secondary}));
    buttons.push_back(page_button(ctx, "Copy log", Copy_Log{}, {.look = Look::Secondary}));
    buttons.push_back(page_button(ctx, "Close", Quit{}, {.look = Look::Quiet}));
    items.push_back(orvel::row(buttons, {.spacing = th.space_md, .cross_align = orvel::Cross_Align::Center}));
    add_copy_note(items, s, ctx);
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

}  // namespace

// The half is added before rounding down: 0.125 gives 12.5 + 0.5 = 13, and 0.994 gives 99.9, so
// 99. From about 0.995 on the page already says 100 while the run may still be going. Nothing is
// clamped, so a progress above 1 would show more than 100.
int progress_percent(float progress) {
    return static_cast<int>(std::floor(static_cast<double>(progress) * 100 + 0.5));
}

orvel::View page_failed(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // A dry run installs nothing: its failure is not an installation's.
    std::vector<orvel::View> items = {
        title(ctx, s.live ? "Installation failed" : "Dry run failed"),
        gap(th.space_sm),
        lead(ctx, "Something went wrong. The log below has the details; nothing was left mounted."),
    };
    // Why, when the engine could not say it: stopped, or cancelled.
    if (!s.end_note.empty()) items.push_back(page_text(ctx, s.end_note, th.font_size_sm, th.danger));
    return orvel::col(
        {
            orvel::col(items, {.cross_align = orvel::Cross_Align::Center}),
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
    // This comes first: a run that has ended without a readable result stays on this page of the
    // wizard, and a spinner would claim it still works. While s.running is set, run_end is not
    // looked at.
    if (!s.running && s.run_end == Run_End::Unknown) return page_unknown(s, ctx);
    const orvel::Theme& th = *ctx.theme;
    // The zone sends the same message whether the log is shown or not, and the label alone follows
    // s.show_log. The focus shows as a background behind the text; the padding is there either
    // way, so nothing moves.
    orvel::View details_switch = keyed_zone(ctx, "details-switch", Toggle_Log{}, [&](bool focused) {
        return orvel::col(
            {text_view(s.show_log ? "Hide details" : "Show details", th.font_size_xs, th.foreground_muted)},
            {.padding = 4, .bg = focused ? th.panel : orvel::Color{0, 0, 0, 0}, .radius = th.radius_sm});
    });
    // The percent and the step count come from separate fields and need not agree: a progress of
    // 0.4 with 3 of 7 steps done reads "40%   ·   step 3 of 7".
    std::vector<orvel::View> items = {
        orvel::spinner(ctx, 30, th.primary, 900),
        gap(th.space_lg),
        title(ctx, "Installing Tolvane OS"),
        gap(th.space_md),
        text_view(s.status, th.font_size_md, th.foreground_muted),
        gap(th.space_md),
        progress_bar(ctx, s.progress),
        gap(th.space_sm),
        text_view(frame_format("%d%%   ·   step %d of %d", progress_percent(s.progress), s.steps_done, s.steps_total),
                  th.font_size_xs, th.foreground_muted),
    };
    // A run with no new output for long may be stuck: only then is Cancel offered.
    if (s.cancelled) {
        // Cancelled is tested before stalled, because a stuck run that is being stopped can be
        // both. The user then sees that the stop is under way and is not offered Cancel a second
        // time.
        items.push_back(gap(th.space_md));
        items.push_back(text_view("Stopping the installation…", th.font_size_sm, th.warning));
    } else if (s.stalled) {
        items.push_back(gap(th.space_md));
        // The 10 minutes are only words here. The page goes by s.stalled, so a different waiting
        // time must be changed in this text as well.
        items.push_back(
            page_text(ctx, "No new output for 10 minutes — the installer may be stuck.", th.font_size_sm, th.warning));
        items.push_back(gap(th.space_sm));
        // Ask_Cancel only asks. The message that confirms a stop comes from the dialog's own
        // button, so one stray click here does not end a run.
        items.push_back(
            page_button(ctx, "Cancel", Ask_Cancel{}, {.look = Look::Secondary, .id = orvel::hash_id("cancel")}));
    }
    items.push_back(gap(th.space_md));
    items.push_back(details_switch);
    items.push_back(
        s.show_log ? orvel::col({gap(th.space_md), log_area(s, ctx, "progress-log", {620, 200}, th.foreground_muted)},
                                {.cross_align = orvel::Cross_Align::Center})
                   : gap(0));
    // The question is added to the normal page instead of replacing it, so status, progress and
    // log go on being updated behind it.
    if (s.dialog != Dialog::None) items.push_back(run_dialog(s, ctx));
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

// Going on takes a click on the button that says the key is saved. Copy is not a condition for it,
// since the key may have been written down by hand.
orvel::View page_recovery_key(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    std::vector<orvel::View> items = {
        title(ctx, "Save your recovery key"),
        gap(th.space_sm),
        lead(ctx, "The ONLY way back in if you forget your disk passphrase. It is NOT stored on this computer."),
        lead(ctx, "Write it down or copy it somewhere safe before you continue."),
        gap(th.space_lg),
        key_box(s, ctx),
        gap(th.space_md),
        orvel::row({page_button(ctx, "Copy", Copy_Key{}, {.look = Look::Secondary}),
                    page_button(ctx, "I've saved it — continue", Ack_Key{}, {.look = Look::Accent})},
                   {.spacing = th.space_md, .cross_align = orvel::Cross_Align::Center}),
    };
    // The note comes below the buttons, so its arrival does not push them away from the pointer.
    add_copy_note(items, s, ctx);
    return orvel::col(items, {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_finished(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // The look, radius and padding for the single button that ends either kind of run. The id is
    // left at 0, the automatic one.
    const Button_Shape big{.look = Look::Accent, .radius = th.radius_md, .padding = {th.space_xl, th.space_md}};
    // Restart is offered only in a live session. In a dry run the same place has Close, and the
    // engine's log is shown as the plan, through the same log_area as a failure.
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
