/*
 * Looks widgets up in a built tree through vesk_ui's lookup by identifier and its visits of the
 * whole tree, picking them by type name or by dynamic type. facts copies what a Flex shows and
 * does (identifier, label, tooltip, action, bound control's address, paints, layout style, child
 * count) into owned values a test can compare.
 */
#include "tests/support/screens/tree_inspector.h"

#include "vesk/ui/tree_walk.h"

namespace orba_test {

vesk_ui::Widget* find_widget(vesk_ui::Widget& root, std::string_view id) { return vesk_ui::find_by_id(root, id); }

orba::Flex* find_flex(vesk_ui::Widget& root, std::string_view id) {
  return dynamic_cast<orba::Flex*>(find_widget(root, id));
}

std::vector<vesk_ui::Widget*> widgets_of_type(vesk_ui::Widget& root, std::string_view type_name) {
  std::vector<vesk_ui::Widget*> found;
  vesk_ui::visit_tree_mut(root, [&](vesk_ui::Widget& w) {
    if (w.type_name() == type_name) found.push_back(&w);
  });
  return found;
}

std::vector<std::string> texts(vesk_ui::Widget& root) {
  std::vector<std::string> out;
  vesk_ui::visit_tree_mut(root, [&](vesk_ui::Widget& w) {
    // dynamic_cast matches Text and any widget derived from it.
    if (const auto* t = dynamic_cast<const vesk_ui::Text*>(&w)) out.push_back(t->text());
  });
  return out;
}

vesk_ui::Text* find_text(vesk_ui::Widget& root, std::string_view text) {
  vesk_ui::Text* found = nullptr;
  vesk_ui::visit_tree_mut(root, [&](vesk_ui::Widget& w) {
    auto* t = dynamic_cast<vesk_ui::Text*>(&w);
    // The visit cannot stop early, so the !found test keeps the first match in tree order.
    if (!found && t && t->text() == text) found = t;
  });
  return found;
}

bool has_text(vesk_ui::Widget& root, std::string_view text) { return find_text(root, text) != nullptr; }

FlexFacts facts(orba::Flex& flex) {
  FlexFacts f;
  if (auto id = flex.widget_id()) f.id = std::string(*id);
  f.label = flex.label();
  if (auto t = flex.tooltip()) f.tooltip = std::string(*t);
  f.action = flex.action();
  // Without a control both control fields stay empty.
  if (flex.control()) {
    const auto& address = flex.control()->binding().address();
    f.control_resource = address.resource;
    f.control_action = address.action;
  }
  f.paint = flex.paint_style();
  f.hover_paint = flex.hover_paint_style();
  f.style = flex.layout_style();
  f.children = flex.child_count();
  return f;
}

}  // namespace orba_test
