#include "src/modes/launch.h"

#include "vesk/persist.h"

namespace orba {

vesk_ui::launch::WindowSize initial_window_size(const vesk_ui::launch::LaunchArgs& args) {
  const bool narrow = args.has("--narrow") && !args.window_size();
  return {narrow ? kNarrowWidth : kWideWidth, kWindowHeight};
}

vesk_ui::launch::LaunchDescription launch_description() {
  vesk_ui::launch::LaunchDescription d;
  d.application_id = kApplicationId;
  d.title = kApplicationTitle;
  d.flags.assign(std::begin(kInterfaceFlags), std::end(kInterfaceFlags));
  d.value_options.assign(std::begin(kValueOptions), std::end(kValueOptions));
  d.initial_window_size = initial_window_size;
  d.open_document = vesk::persist::open;
  d.fullscreen = false;
  d.resizable = true;
  d.high_dpi = true;
  return d;
}

}  // namespace orba
