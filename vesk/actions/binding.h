#pragma once
// Addresses and bindings: how a control names an action of the published tree and what it
// invokes it with.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/actions/action_spec.h"
#include "vesk/actions/encoded.h"
#include "vesk/actions/error.h"

namespace vesk_actions {

// Where an action lives: a resource id and an action name.
struct ActionAddress {
  std::string resource;
  std::string action;

  // "vesk.action:" + resource + "/" + action, with "%", "/" and ":" inside either part
  // written as "%25", "%2F" and "%3A", so two different addresses never share a text.
  std::string encode() const;
  static std::optional<ActionAddress> decode(std::string_view text);
  bool operator==(const ActionAddress&) const = default;
};

inline constexpr std::string_view kActionAddressPrefix = "vesk.action:";

// A control's binding: the address, the action spec it was bound from, and the source of the
// arguments an invocation carries (asked at each invocation).
class ActionBinding {
 public:
  using ArgumentSource = std::function<ActionArgs()>;

  // The named action of `resource`, invoked without arguments.
  static std::expected<ActionBinding, ActionError> unit_for(const Resource& resource, std::string_view action);
  // The named action of `resource`, invoked with fixed arguments given as a JSON object of
  // texts. The text is wiped once it has been read.
  static std::expected<ActionBinding, ActionError> static_json(const Resource& resource, std::string_view action,
                                                              std::string json_arguments);
  // Any argument source (a text field's current content, say).
  static std::expected<ActionBinding, ActionError> with_source(const Resource& resource, std::string_view action,
                                                              ArgumentSource source);

  const ActionAddress& address() const noexcept { return address_; }
  const std::shared_ptr<const BoundActionSpec>& spec() const noexcept { return spec_; }
  ActionArgs arguments() const { return source_ && *source_ ? (*source_)() : ActionArgs{}; }

 private:
  ActionAddress address_;
  std::shared_ptr<const BoundActionSpec> spec_;
  std::shared_ptr<const ArgumentSource> source_;
};

// Asks the binding for its arguments and builds the invocation JSON with its action spec; the
// invocation keeps a handle of the action spec.
std::expected<ControlInvocation, ActionError> encode_control_invocation(const ActionBinding& binding);

// The actions of a published tree by address, built from the tree on first use (so a frame
// that resolves nothing never builds the tree). `reset` forgets the tree after something may
// have changed it.
class ResourceIndex {
 public:
  using Producer = std::function<std::vector<std::shared_ptr<Resource>>()>;
  explicit ResourceIndex(Producer producer) : producer_(std::move(producer)) {}

  std::shared_ptr<const BoundActionSpec> find(std::string_view resource, std::string_view action) const;
  void reset() noexcept;

 private:
  void build() const;

  Producer producer_;
  mutable bool built_ = false;
  mutable std::vector<std::shared_ptr<Resource>> roots_;
  mutable std::map<std::string, std::shared_ptr<const BoundActionSpec>, std::less<>> by_address_;
};

}  // namespace vesk_actions
