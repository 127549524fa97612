// The wizard on screen: the view of one frame, built from the state alone, and the pages and
// style vocabulary it is made of.
//
//   view ............. the root: the page, or the Secure Boot stop, and the navigation row
//   style ............ text roles, gaps, the three button looks (view.cpp)
//   pages ............ one builder per page (view.cpp, pages_choose.cpp, pages_run.cpp)
#pragma once

#include <string_view>

#include "model.h"
#include "pieces.h"

namespace wizard {

// ---- view ---------------------------------------------------------------------------------------

// The Secure Boot stop page, or the state's page with the navigation row under pages 0-4.
orvel::View view(const State& s, Ctx& ctx);

// ---- style --------------------------------------------------------------------------------------

// The widest a page's texts and logs are: the window inside its padding and the scroll bar's
// room on both sides, and at most 640 (a line that can still be read in one go).
float page_width(Ctx& ctx);
// A text of the page: wrapped at the page's width, each line centred as the page is.
orvel::View page_text(Ctx& ctx, std::string_view str, float size, const orvel::Color& colour);
orvel::View title(Ctx& ctx, std::string_view str);
orvel::View lead(Ctx& ctx, std::string_view str);
orvel::View gap(float size);

enum class Look { Accent, Secondary, Quiet };
struct Button_Shape {
    Look look = Look::Secondary;
    orvel::Widget_ID id = 0;  // 0: automatic
    float radius = 0;         // 0: radius_sm
    orvel::Vec2 padding{};    // zero: (space_lg, space_sm)
};
orvel::View page_button(Ctx& ctx, std::string_view label, const Msg& msg, const Button_Shape& shape);
// `button` with an outline in the border colour when its `fill` cannot be told from the
// background and the border can (the high-contrast theme); else `button` itself.
orvel::View outlined(Ctx& ctx, const orvel::View& button, const orvel::Color& fill, float radius);

// printf into the frame's memory: the text lives until the end of the iteration.
std::string_view frame_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- pages --------------------------------------------------------------------------------------

orvel::View page_secure_boot(Ctx& ctx);
orvel::View page_welcome(const State& s, Ctx& ctx);
orvel::View page_region(const State& s, Ctx& ctx);
orvel::View page_disk(const State& s, Ctx& ctx);
orvel::View page_account(const State& s, Ctx& ctx);
orvel::View page_summary(const State& s, Ctx& ctx);
orvel::View page_failed(const State& s, Ctx& ctx);
orvel::View page_installing(const State& s, Ctx& ctx);
orvel::View page_recovery_key(const State& s, Ctx& ctx);
orvel::View page_finished(const State& s, Ctx& ctx);

// The percent the installing page shows for a progress of 0 to 1, rounded half up.
int progress_percent(float progress);

}  // namespace wizard
