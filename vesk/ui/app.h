#pragma once
// The application object the launcher hands to the description's callbacks: its identifier
// and its action registry.

#include <string>
#include <utility>

#include "vesk/actions/registry.h"

namespace vesk_ui {

class App {
 public:
  explicit App(std::string application_id) : id_(std::move(application_id)) {}
  const std::string& application_id() const noexcept { return id_; }
  vesk_actions::ActionRegistry& action_registry_mut() noexcept { return registry_; }
  const vesk_actions::ActionRegistry& action_registry() const noexcept { return registry_; }

 private:
  std::string id_;
  vesk_actions::ActionRegistry registry_;
};

}  // namespace vesk_ui
