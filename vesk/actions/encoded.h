#pragma once
// What crosses the boundary of the action framework: encoded actions (a kind and the JSON text
// of the action), the arguments a control is invoked with, and the control invocation itself.
//
// Any of these may carry a secret (a pasted pairing invite travels as an argument, inside the
// built JSON and inside the encoded operation), so each wipes its texts when it lets go of
// them: on destruction, on assignment over an old value, and in the source of a move.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/secret/wipe.h"

namespace vesk_actions {

struct BoundActionSpec;

// Named text arguments of an invocation. Only texts exist; a missing name is not an empty
// text (callers decide what an absent argument means).
class ActionArgs {
 public:
  ActionArgs() = default;
  ActionArgs(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
  ActionArgs(const ActionArgs&) = default;
  ActionArgs(ActionArgs&& o) noexcept : values_(std::move(o.values_)) {}
  ActionArgs& operator=(const ActionArgs& o);
  ActionArgs& operator=(ActionArgs&& o) noexcept;
  ~ActionArgs() { wipe(); }

  // The text of the named argument, while this object lives.
  std::optional<std::string_view> text(std::string_view name) const;
  void set(std::string name, std::string value);
  bool empty() const noexcept { return values_.empty(); }
  std::size_t size() const noexcept { return values_.size(); }
  const std::map<std::string, std::string, std::less<>>& values() const noexcept { return values_; }

  bool operator==(const ActionArgs&) const = default;

 private:
  void wipe() noexcept;
  std::map<std::string, std::string, std::less<>> values_;
};

// An action as the action framework knows it: its kind ("orba.action") and its JSON text.
struct EncodedAction {
  std::string kind;
  std::string json;

  EncodedAction() = default;
  EncodedAction(std::string k, std::string j) : kind(std::move(k)), json(std::move(j)) {}
  EncodedAction(const EncodedAction&) = default;
  EncodedAction(EncodedAction&& o) noexcept;
  EncodedAction& operator=(const EncodedAction& o);
  EncodedAction& operator=(EncodedAction&& o) noexcept;
  ~EncodedAction() { secret::wipe(json); }

  bool operator==(const EncodedAction&) const = default;
};

// One activation of a bound control: where the action lives (resource id and action name),
// the arguments it was invoked with, the JSON the action spec built from them, and that action
// spec itself, so the invocation can still be run when its resource has left the published tree.
struct ControlInvocation {
  std::string resource;
  std::string action;
  ActionArgs arguments;
  std::string json;
  std::shared_ptr<const BoundActionSpec> spec;

  ControlInvocation() = default;
  ControlInvocation(std::string r, std::string a, ActionArgs args, std::string j,
                    std::shared_ptr<const BoundActionSpec> s = nullptr)
      : resource(std::move(r)), action(std::move(a)), arguments(std::move(args)), json(std::move(j)),
        spec(std::move(s)) {}
  ControlInvocation(const ControlInvocation&) = default;
  ControlInvocation(ControlInvocation&& o) noexcept;
  ControlInvocation& operator=(const ControlInvocation& o);
  ControlInvocation& operator=(ControlInvocation&& o) noexcept;
  ~ControlInvocation() { secret::wipe(json); }

  // Equal when they name the same action with the same arguments and JSON (the action-spec
  // handle is not compared).
  bool operator==(const ControlInvocation& o) const {
    return resource == o.resource && action == o.action && arguments == o.arguments && json == o.json;
  }
};

}  // namespace vesk_actions
