#pragma once
// Reading a built screen tree in tests: widgets by identifier, the texts in tree order, and
// what a Flex is made of (size, paints, label, tooltip, action, control).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/app_action.h"
#include "src/widgets/mod.h"
#include "vesk/actions/binding.h"
#include "vesk/ui/widget.h"
#include "vesk/ui/widgets/text.h"

namespace orba_test {

// The first widget (tree order) with the identifier; null when there is none.
vesk_ui::Widget* find_widget(vesk_ui::Widget& root, std::string_view id);
// The same when it is a Flex; null otherwise.
orba::Flex* find_flex(vesk_ui::Widget& root, std::string_view id);
// Every widget of a type name ("Text", "Thumbnail", "Switch", ...), in tree order.
std::vector<vesk_ui::Widget*> widgets_of_type(vesk_ui::Widget& root, std::string_view type_name);
// The texts of every Text in tree order.
std::vector<std::string> texts(vesk_ui::Widget& root);
// The first Text showing exactly `text`; null when none does.
vesk_ui::Text* find_text(vesk_ui::Widget& root, std::string_view text);
// Whether any Text shows exactly `text`.
bool has_text(vesk_ui::Widget& root, std::string_view text);

// What a Flex shows and does, for table checks.
struct FlexFacts {
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::optional<std::string> tooltip;
  std::optional<orba::AppAction> action;
  // The bound control's resource and action name, when there is a control.
  std::optional<std::string> control_resource;
  std::optional<std::string> control_action;
  std::optional<orba::Paint> paint;
  std::optional<orba::Paint> hover_paint;
  layout::Style style;
  std::size_t children = 0;
};
FlexFacts facts(orba::Flex& flex);

}  // namespace orba_test
