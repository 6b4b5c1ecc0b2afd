/*
 * Test helpers for routing: builders for bound action specs, a widget root that publishes them, an
 * in-memory shared document and a reader for liked state. `RoutingRoot::tree` builds a fresh
 * resource tree from the spec builders on every call, so flag changes show up in the next
 * publication. Invocations reach the host from the optional emitter first and from the
 * `invocations` queue second. Operations with a non-zero contract are recorded in arrival order.
 * `liked_in` reads what applied actions wrote into the Automerge document.
 */
#pragma once
// A small root for routing tests: it publishes a device resource (pairing with the invite
// schema, sync that may be unavailable) and, while `publish_video` is set, a video whose like
// action is a fixed `OrbaAction`; it hands over the invocations it is given, writes down the
// operations that reach it, and hands over the heads it is told it recorded.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/automerge/document.h"
#include "src/actions/encoded_action.h"
#include "vesk/actions/action_spec.h"
#include "vesk/actions/binding.h"
#include "vesk/actions/emitter.h"
#include "vesk/layout/tree.h"
#include "vesk/core/shared_document.h"
#include "vesk/ui/widget.h"

namespace orba_test {

// The invite must be 1 to 16384 characters long under the schema's length keywords. The non-zero
// contract lets `execute_operation` record the pairing instead of declining it.
inline vesk_actions::BoundActionSpec pairing_spec() {
  vesk_actions::BoundActionSpec b;
  b.spec.name = "pair";
  b.spec.title = "Pair using invite";
  b.spec.privileged = true;
  b.spec.input_level = 2;
  vesk_actions::ActionParameter invite;
  invite.name = "invite";
  invite.description = "Grayjay pairing invite; redacted from logs and history";
  invite.schema = {{"minLength", 1}, {"maxLength", 16384}};
  b.spec.parameters.push_back(std::move(invite));
  b.handler = orba::pair_binding(std::string(orba::kOrbaOperationKind));
  b.contract = 1;
  return b;
}

// The handler always yields the same encoded action under the action kind. No contract is set; the
// flag is derived from the action instead.
inline vesk_actions::BoundActionSpec fixed_action_spec(std::string name, const orba::OrbaAction& action) {
  vesk_actions::BoundActionSpec b;
  b.spec.name = std::move(name);
  b.spec.title = "Like video";
  b.handler = orba::static_binding({std::string(orba::kOrbaActionKind), action.to_json()});
  b.flag = orba::action_flag(action);
  return b;
}

// The title comes from the operation's own name, and the contract is derived from the operation,
// so tests exercise the real mapping.
inline vesk_actions::BoundActionSpec fixed_operation_spec(std::string name, const orba::OrbaOperation& op) {
  vesk_actions::BoundActionSpec b;
  b.spec.name = std::move(name);
  b.spec.title = std::string(op.name());
  b.handler = orba::static_binding({std::string(orba::kOrbaOperationKind), op.to_json()});
  b.contract = orba::operation_contract(op);
  return b;
}

struct RoutingRoot : vesk_ui::Widget {
  bool publish_video = true;
  bool sync_unavailable = false;
  // Drained front first, and only after the emitter has nothing to give.
  std::deque<vesk_ui::ControlInvocation> invocations;
  // Each entry pairs the contract with the encoded action, in the order they were executed.
  std::vector<std::pair<std::uint8_t, vesk_ui::EncodedAction>> operations;
  // Cleared when taken, so set heads are handed over once.
  std::optional<vesk_ui::PendingHeads> recorded;
  int pending_asked = 0;
  // Mutable because `action_resources` is const but still counts each publication.
  mutable int trees_published = 0;
  std::optional<vesk_actions::ActionEmitter> control;
  bool dirty = false;
  vesk_ui::Rect rect;

  // Built anew from `publish_video` and `sync_unavailable` on each call. The video child exists
  // only while `publish_video` is true.
  vesk_actions::Resource tree() const {
    vesk_actions::Resource app("test.app", "test.application", "Test");
    vesk_actions::Resource device("orba.device-sync", "orba.device-sync", "Grayjay device sync");
    device.with_action(pairing_spec());
    auto sync = fixed_operation_spec("sync", orba::OrbaOperation::SyncDevices{});
    // The action stays in the tree but carries a reason code and a label, so the host can report
    // it as unavailable.
    if (sync_unavailable) sync.spec.unavailable = vesk_actions::Unavailability{"grayjay_sync_unavailable", "Locked"};
    device.with_action(std::move(sync));
    app.with_child(std::move(device));
    if (publish_video) {
      app.with_child(vesk_actions::Resource("orba.video:v1", "orba.video", "Video one")
                         .with_action(fixed_action_spec("like", orba::OrbaAction::SetVideoLiked{"v1", true})));
    }
    return app;
  }

  // An invocation of the named action built from the current tree, as an emitter builds it.
  vesk_ui::ControlInvocation invocation_of(std::string_view resource, std::string_view action,
                                           vesk_actions::ActionArgs args = {}) const {
    const vesk_actions::Resource t = tree();
    // `find` is dereferenced directly, so `resource` must name a resource in the current tree; for
    // example "orba.video:v1" works only while `publish_video` is set. The args are captured by
    // value, so the source returns the same args every time.
    auto binding = vesk_actions::ActionBinding::with_source(*t.find(resource), action, [args] { return args; });
    return *vesk_actions::encode_control_invocation(*binding);
  }

  std::vector<std::shared_ptr<vesk_actions::Resource>> action_resources() const override {
    ++trees_published;
    return {std::make_shared<vesk_actions::Resource>(tree())};
  }
  void refresh_control_action_availability(const vesk_ui::AvailabilityCtx& ctx) override {
    if (control) control->refresh_control_availability(ctx);
  }
  // Reports true once after `dirty` is set, then false until it is set again.
  bool take_structure_dirty() override { return std::exchange(dirty, false); }
  std::optional<vesk_ui::ControlInvocation> take_control_invocation() override {
    if (control) {
      // The emitter takes priority; the queue is consulted only when `pop` yields nothing.
      if (auto i = control->pop()) return i;
    }
    if (invocations.empty()) return std::nullopt;
    auto i = std::move(invocations.front());
    invocations.pop_front();
    return i;
  }
  vesk_ui::OperationAnswer execute_operation(std::uint8_t contract, const vesk_ui::EncodedAction& action) override {
    // Contract 0 answers not handled and appends nothing; contract 1, as from the pairing spec, is
    // appended and answered ok.
    if (contract == 0) return vesk_ui::OperationAnswer::not_handled();
    operations.emplace_back(contract, action);
    return vesk_ui::OperationAnswer::ok();
  }
  std::optional<vesk_ui::PendingHeads> take_host_pending() override {
    ++pending_asked;
    // The first call after `recorded` is set returns the heads; a second call returns nullopt.
    // Both calls are counted.
    return std::exchange(recorded, std::nullopt);
  }
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override {
    layout::Style s;
    s.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
    // A single leaf sized to 100% of the parent in both axes.
    return ctx.tree.new_leaf(s);
  }
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double, double) override {
    const auto l = tree.layout(node);
    // Only the computed size is kept; the origin is fixed at zero.
    rect = {0, 0, l->size.width, l->size.height};
  }
  void draw(vesk_ui::Scene&, const vesk_ui::Theme&, vesk_ui::TextRenderer&, vesk_ui::State&,
            const vesk_ui::DrawCtx&) override {}
  std::string_view type_name() const override { return "RoutingRoot"; }
  vesk_ui::Rect bounds() const override { return rect; }
};

// A shared document in memory.
struct MemoryDocument : vesk_ui::SharedDocument {
  automerge::AutoCommit document;
  int saves = 0;
  // What the disk did with the last save, as the test says.
  vesk_ui::DocumentSaveState state = vesk_ui::DocumentSaveState::Saved;
  automerge::AutoCommit* doc() override { return &document; }
  // Counts calls only; nothing is written.
  void save_if_changed() override { ++saves; }
  vesk_ui::DocumentSaveState save_state() const noexcept override { return state; }
};

// Whether "orba" / "likes" / id holds true.
inline bool liked_in(automerge::AutoCommit& doc, std::string_view id) {
  auto orba = doc.get(automerge::ROOT, "orba");
  // A missing key, an empty value or a non-map at either level yields false.
  if (!orba || !*orba || !(*orba)->as_map()) return false;
  auto likes = doc.get(*(*orba)->as_map(), "likes");
  if (!likes || !*likes || !(*likes)->as_map()) return false;
  auto v = doc.get(*(*likes)->as_map(), id);
  // Only a stored boolean true counts; false or any other type yields false.
  return v && *v && (*v)->as_bool() == true;
}

}  // namespace orba_test
