#pragma once
// The window-size rules of the application's layout: when it is narrow, how wide the sidebar
// is, the compact top bar, the smallest window; the screen's title that the root's accessible
// name reads; and the problems the top bar shows. Read by the app's layout files, the launch and
// their tests.

#include <cstdint>
#include <string>
#include <vector>

namespace orba {

struct AppModel;
struct ProblemNotice;

// Window widths below which the layout is narrow (logical units; the second at scale >= 1.5).
inline constexpr double kNarrowBreakpoint = 760;
inline constexpr double kNarrowBreakpointLargeScale = 1760;
inline constexpr float kLargeScale = 1.5f;
// Sidebar widths: at normal scale, and at large scale in a window wider than the compact width
// (at most that wide, the sidebar takes the whole window and the top bar its compact form).
inline constexpr double kSidebarWidth = 86;
inline constexpr double kSidebarWidthLargeScale = 264;
inline constexpr double kCompactWidth = 480;
// The scroll bar of a page.
inline constexpr float kPageScrollbarWidth = 14.0f;
// The smallest window every page, the top bar and the action search fit whole in (logical
// units, at any interface scale): the window cannot be made smaller.
inline constexpr std::uint32_t kMinimumWindowWidth = 480;
inline constexpr std::uint32_t kMinimumWindowHeight = 680;

// The screen's title as the accessible name reads it ("Home", the watched video's title, ...).
std::string screen_title(const AppModel& model);
// The problems that hold, for the top bar: the library's changes not saved, then the history's.
std::vector<ProblemNotice> problem_notices(const AppModel& model);

}  // namespace orba
