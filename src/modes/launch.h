#pragma once
// What the entry point hands to the platform's launcher when no diagnostic switch is given: the
// application's identifier, the interface flags and value options the launcher accepts, the
// factories that build the root widget, the action registration, the window size and the
// openers of the shared library document (the user's, and the offline sample's own).

#include <memory>

#include "src/app/app.h"
#include "vesk/ui/launch.h"

namespace vesk_ui {
class App;
class Widget;
}  // namespace vesk_ui

namespace orba {

inline constexpr std::string_view kApplicationId = "dev.vesk.orba";
// The window's title, also the name the launcher's messages give the program.
inline constexpr std::string_view kApplicationTitle = "Orba";
inline constexpr std::uint32_t kNarrowWidth = 560;
inline constexpr std::uint32_t kWideWidth = 1280;
inline constexpr std::uint32_t kWindowHeight = 800;

// The declared order; the presets are tried in an order of their own (presets.h).
inline constexpr std::string_view kInterfaceFlags[] = {"--narrow", "--palette", "--play-demo",
                                                       "--empty",  "--loading", "--device-sync"};
inline constexpr std::string_view kValueOptions[] = {"--route", "--palette-query"};

// The application factory: the live application (fetch worker on demand, device sync, image
// store). Its history comes from `preload` when one is given.
std::unique_ptr<vesk_ui::Widget> make_app(std::shared_ptr<HistoryPreload> preload = nullptr);
// The launch factory: the offline application sized from the arguments (else 1280 by 800), with
// at most one interface preset. Never fails; never makes the application live. Its history is
// kept in the sample's own folder (kSampleStateFolder), as its library document is
// (`open_sample_document`).
std::expected<std::unique_ptr<vesk_ui::Widget>, std::string> make_launched_app(
    const vesk_ui::launch::LaunchArgs& args, std::shared_ptr<HistoryPreload> preload = nullptr);
// The fetch worker of the launch factory's application: it takes every request and answers
// none, so the offline application never reaches the network (a search or an opened video
// would otherwise start the live backends and ask the enrichment services). The search page
// then shows the model's own matches.
FetchWorkerBody offline_fetch_worker();

// The launcher's opener for the launch factory's starts: the library document in the sample's
// own folder, <data home>/vesk/orba/sample/library.automerge, apart from the user's.
std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> open_sample_document(
    std::string_view application_id);

// Registers the program's action kinds in the launcher's registry.
void register_actions(vesk_ui::App& app);

// 560 wide for "--narrow" when the launcher was given no window size; else 1280. 800 high.
vesk_ui::launch::WindowSize initial_window_size(const vesk_ui::launch::LaunchArgs& args);

// The program's launch. With `preload`, both factories take the owner id from it, and the
// application factory the owner's history too (the launch factory opens the sample's).
vesk_ui::launch::LaunchDescription launch_description(std::shared_ptr<HistoryPreload> preload = nullptr);

}  // namespace orba
