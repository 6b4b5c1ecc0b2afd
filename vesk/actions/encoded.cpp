/*
 * Copy and move operations that, for argument sets, encoded actions and control invocations, wipe
 * the secret-bearing strings before overwriting them and take moved ones through secret::take.
 */
#include "vesk/actions/encoded.h"

namespace vesk_actions {

// The self-check matters: without it the values would be wiped before being copied from
// themselves.
ActionArgs& ActionArgs::operator=(const ActionArgs& o) {
  if (this != &o) {
    wipe();
    values_ = o.values_;
  }
  return *this;
}

ActionArgs& ActionArgs::operator=(ActionArgs&& o) noexcept {
  if (this != &o) {
    wipe();
    values_ = std::move(o.values_);
  }
  return *this;
}

// The view points into the stored value and lasts only until set, wipe or assignment changes it.
std::optional<std::string_view> ActionArgs::text(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return std::string_view(it->second);
}

void ActionArgs::set(std::string name, std::string value) {
  // A new name gets an empty value to fill; an existing value is wiped before it is replaced.
  auto [it, inserted] = values_.try_emplace(std::move(name));
  if (!inserted) secret::wipe(it->second);
  it->second = secret::take(value);
}

void ActionArgs::wipe() noexcept {
  // Only values are wiped; names are plain and simply cleared.
  for (auto& [_, v] : values_) secret::wipe(v);
  values_.clear();
}

EncodedAction::EncodedAction(EncodedAction&& o) noexcept : kind(std::move(o.kind)), json(secret::take(o.json)) {}

// kind is copied plainly; only json is wiped before being overwritten.
EncodedAction& EncodedAction::operator=(const EncodedAction& o) {
  if (this != &o) {
    kind = o.kind;
    secret::wipe(json);
    json = o.json;
  }
  return *this;
}

EncodedAction& EncodedAction::operator=(EncodedAction&& o) noexcept {
  if (this != &o) {
    kind = std::move(o.kind);
    secret::wipe(json);
    json = secret::take(o.json);
  }
  return *this;
}

// arguments moves with ActionArgs' own move, and json is taken through secret::take rather than
// plainly moved.
ControlInvocation::ControlInvocation(ControlInvocation&& o) noexcept
    : resource(std::move(o.resource)),
      action(std::move(o.action)),
      arguments(std::move(o.arguments)),
      json(secret::take(o.json)),
      spec(std::move(o.spec)) {}

ControlInvocation& ControlInvocation::operator=(const ControlInvocation& o) {
  if (this != &o) {
    resource = o.resource;
    action = o.action;
    arguments = o.arguments;
    secret::wipe(json);
    json = o.json;
    spec = o.spec;
  }
  return *this;
}

ControlInvocation& ControlInvocation::operator=(ControlInvocation&& o) noexcept {
  if (this != &o) {
    resource = std::move(o.resource);
    action = std::move(o.action);
    arguments = std::move(o.arguments);
    secret::wipe(json);
    json = secret::take(o.json);
    spec = std::move(o.spec);
  }
  return *this;
}

}  // namespace vesk_actions
