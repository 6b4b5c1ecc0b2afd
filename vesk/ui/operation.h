#pragma once
// What travels between widgets and the action framework: encoded actions, control
// invocations, and the answers of operation execution.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/actions/encoded.h"

namespace vesk_ui {

// Encoded actions and control invocations belong to the action framework; widgets name them
// here.
using EncodedAction = vesk_actions::EncodedAction;
using ControlInvocation = vesk_actions::ControlInvocation;

// The answer of `execute_operation`: not handled (no message, flag clear), handled without
// error (flag set), or handled with an error (message present).
struct OperationAnswer {
  std::optional<std::string> error;
  bool handled = false;

  static OperationAnswer not_handled() { return {}; }
  static OperationAnswer ok() { return {std::nullopt, true}; }
  static OperationAnswer failed(std::string message) { return {std::move(message), true}; }
  bool is_handled() const noexcept { return handled || error.has_value(); }
  bool operator==(const OperationAnswer&) const = default;
};

// A decided operation: the list of results it produced and an optional value.
struct Completion {
  std::vector<std::string> items;
  std::optional<std::string> value;
  bool operator==(const Completion&) const = default;
};

struct OperationOutcome {
  struct NotHandled {
    bool operator==(const NotHandled&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct Decided {
    Completion completion;
    bool operator==(const Decided&) const = default;
  };
  std::variant<NotHandled, Failed, Decided> value;

  static OperationOutcome not_handled() { return {NotHandled{}}; }
  static OperationOutcome failed(std::string message) { return {Failed{std::move(message)}}; }
  static OperationOutcome decided(Completion c = {}) { return {Decided{std::move(c)}}; }
  bool is_not_handled() const noexcept { return std::holds_alternative<NotHandled>(value); }
  bool operator==(const OperationOutcome&) const = default;
};

}  // namespace vesk_ui
