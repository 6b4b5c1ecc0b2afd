#pragma once
// Shared pieces of the route-screen tests: a small hand-made model, the controls of a built tree
// (identifier, label, tooltip, action) in tree order, activation by identifier through a real
// pointer click, and a readable form of an `AppAction` for failure messages.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/app_action.h"
#include "src/model/model.h"
#include "src/widgets/controls.h"
#include "src/widgets/mod.h"
#include "tests/support/screens/offscreen_driver.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/tree_walk.h"
#include "vesk/ui/widgets/icon_widget.h"
#include "vesk/ui/widgets/scrollable.h"

namespace orba {

// "Open video(v1)", "Toggle result type(1)", ...
inline void PrintTo(const AppAction& action, std::ostream* os) {
  *os << action_title(action);
  std::visit(
      [os](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (requires { a.video_id; }) *os << "(" << a.video_id << ")";
        if constexpr (requires { a.channel_id; }) *os << "(" << a.channel_id << ")";
        if constexpr (requires { a.playlist_id; }) *os << "(" << a.playlist_id << ")";
        if constexpr (requires { a.peer_id; }) *os << "(" << a.peer_id << ")";
        if constexpr (requires { a.link; }) *os << "(" << a.link << ")";
        if constexpr (requires { a.quality; }) *os << "(" << a.quality << ")";
        if constexpr (std::is_same_v<T, AppAction::ToggleResultType>) *os << "(" << int(a.kind) << ")";
        if constexpr (std::is_same_v<T, AppAction::CycleSegmentAction>) *os << "(" << int(a.category) << ")";
        if constexpr (std::is_same_v<T, AppAction::ToggleSetting>) *os << "(" << int(a.setting) << ")";
        if constexpr (std::is_same_v<T, AppAction::Navigate>) *os << "(" << a.route.debug() << ")";
      },
      action.value);
}

}  // namespace orba

namespace orba_test {

// What a control shows and does.
struct Control {
  std::string id;  // empty when it has none
  std::string label;
  std::string tooltip;
  orba::AppAction action;

  bool operator==(const Control&) const = default;
  friend void PrintTo(const Control& c, std::ostream* os) {
    *os << "{" << (c.id.empty() ? "-" : c.id) << ", \"" << c.label << "\", \"" << c.tooltip << "\", ";
    orba::PrintTo(c.action, os);
    *os << "}";
  }
};

// Every Flex and Switch carrying an action, in tree order.
inline std::vector<Control> controls(vesk_ui::Widget& root) {
  std::vector<Control> out;
  vesk_ui::visit_tree_mut(root, [&](vesk_ui::Widget& w) {
    std::optional<orba::AppAction> action;
    if (auto* flex = dynamic_cast<orba::Flex*>(&w)) {
      if (flex->action()) action = *flex->action();
    } else if (auto* toggle = dynamic_cast<orba::Switch*>(&w)) {
      action = toggle->action();
    }
    if (!action) return;
    Control c;
    c.id = std::string(w.widget_id().value_or(""));
    if (auto node = w.accessibility()) c.label = node->name.value_or("");
    c.tooltip = std::string(w.tooltip().value_or(""));
    c.action = *action;
    out.push_back(std::move(c));
  });
  return out;
}

// The control with the identifier; fails the test when there is none.
inline Control control(vesk_ui::Widget& root, std::string_view id) {
  for (Control& c : controls(root)) {
    if (c.id == id) return c;
  }
  ADD_FAILURE() << "no control " << id;
  return {};
}

// Lays the tree out in a tall space, clicks the centre of the widget with the identifier and
// answers what the click queued.
inline std::vector<orba::AppAction> activate(vesk_ui::Widget& root, const orba::ActionQueue& queue, std::string_view id,
                                             const vesk_ui::Theme& theme = vesk_ui::Theme::dark(),
                                             float width = 1280, float height = 4000) {
  (void)orba::take_app_actions(queue);
  TreeDriver driver(width, height, theme);
  driver.lay_out(root);
  if (!driver.click_center(root, id)) ADD_FAILURE() << "nothing to click: " << id;
  return orba::take_app_actions(queue);
}

// The page column inside a screen's scroll view.
inline orba::Flex& page_of(vesk_ui::Scrollable& scroll) {
  return dynamic_cast<orba::Flex&>(*scroll.children_mut().at(0));
}

inline orba::Video test_video(std::string id, std::string title, std::string channel_id, std::string channel_name) {
  orba::Video v;
  v.id = std::move(id);
  v.title = std::move(title);
  v.channel_id = std::move(channel_id);
  v.channel_name = std::move(channel_name);
  v.channel_seed = v.channel_id;
  v.views = 1'500;
  v.published = "3 days ago";
  v.duration = 245;
  v.seed = v.id;
  v.category = "Science";
  return v;
}

inline orba::Channel test_channel(std::string id, std::string name, std::string handle, std::uint64_t subscribers) {
  orba::Channel c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.handle = std::move(handle);
  c.subscribers = subscribers;
  c.seed = c.id;
  c.description = "About " + c.name;
  return c;
}

// Two channels (the first verified), three videos, no playlists, queue, history or
// subscriptions.
inline orba::AppModel two_channel_model() {
  orba::AppModel m;
  m.channels = {test_channel("UCa", "Alpha", "@alpha", 12'000), test_channel("UCb", "Beta", "@beta", 0)};
  m.channels[0].verified = true;
  m.videos = {test_video("va1", "First", "UCa", "Alpha"), test_video("vb1", "Second", "UCb", "Beta"),
              test_video("va2", "Third", "UCa", "Alpha")};
  return m;
}

inline orba::PlaylistRecord test_playlist(std::string id, std::vector<std::string> video_ids, std::uint64_t count) {
  orba::PlaylistRecord p;
  p.id = std::move(id);
  p.title = "Mix " + p.id;
  p.channel_id = "UCa";
  p.channel_name = "Alpha";
  p.seed = p.id;
  p.video_ids = std::move(video_ids);
  p.video_count = count;
  return p;
}

// The glyph numbers of every icon, in tree order.
inline std::vector<std::uint32_t> glyphs(vesk_ui::Widget& root) {
  std::vector<std::uint32_t> out;
  for (vesk_ui::Widget* w : widgets_of_type(root, "IconWidget")) {
    out.push_back(static_cast<vesk_ui::IconWidget*>(w)->glyph());
  }
  return out;
}

// Every text a drawn scene shows, in drawing order.
inline std::vector<std::string> drawn_texts(const vesk_ui::Scene& scene) {
  std::vector<std::string> out;
  for (const vesk_ui::Command& c : scene.commands()) {
    if (const auto* t = std::get_if<vesk_ui::cmd::Text>(&c)) out.push_back(t->layout->text());
  }
  return out;
}

// The identifiers of a Flex's children that have one, in order.
inline std::vector<std::string> child_ids(orba::Flex& flex) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < flex.child_count(); ++i) {
    if (auto id = flex.child(i).widget_id()) ids.emplace_back(*id);
  }
  return ids;
}

}  // namespace orba_test
