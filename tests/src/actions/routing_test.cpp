// Control invocations routed by a real frame loop: resolved in the root's published tree,
// refused when unavailable or when the arguments break the schema, operations to the root,
// document actions through the registry's decoder into the executor.

#include <gtest/gtest.h>

#include "src/actions/encoded_action.h"
#include "tests/src/actions/routing_root.h"
#include "tests/support/log_capture.h"
#include "vesk/actions/registry.h"
#include "vesk/core/clock.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/typed_report.h"

namespace orba {
namespace {

using orba_test::RoutingRoot;
using vesk_actions::ActionArgs;

// Each test builds its own loop around a RoutingRoot. The raw `root` pointer is handed to `loop`,
// which owns it through the unique_ptr, so `root` stays usable only while `loop` lives. Members
// are constructed in declaration order, so `clock`, `document`, `registry` and `root` all exist
// before `loop` takes them.
struct Routed {
  vesk::ManualClock clock;
  orba_test::MemoryDocument document;
  vesk_actions::ActionRegistry registry;
  RoutingRoot* root = new RoutingRoot;
  vesk_ui::FrameLoop loop{std::unique_ptr<vesk_ui::Widget>(root), clock};
  // Collects what the "vesk::actions" logger writes, so tests can count refusals and read their
  // text.
  orba_test::LogCapture warnings{"vesk::actions"};

  // The action decoder for kOrbaActionKind is registered before any frame runs, so document
  // actions can be decoded into the executor. One frame runs before the first `run`.
  Routed() {
    register_action_decoder(registry, std::string(kOrbaActionKind));
    loop.set_registry(&registry);
    loop.set_document(&document);
    loop.set_viewport(400, 300, 1.0);
    loop.run_frame();
  }
  // The invocation is queued on the root and handled within that frame. Its effect shows as an
  // entry in `root->operations`, a change in `document`, or a warning.
  void run(vesk_ui::ControlInvocation inv) {
    root->invocations.push_back(std::move(inv));
    loop.run_frame();
  }
  // Only warn-level lines are counted; other levels in the capture are ignored.
  std::size_t warned() const { return warnings.at(spdlog::level::warn).size(); }
};

// An empty invite, a 16385-character invite and a missing invite are each refused with one
// warning. A well-formed invite then goes through as a PairDevice operation.
TEST(InvocationRouting, InviteIsCheckedAgainstTheSchema) {
  Routed r;
  const std::string long_invite(16385, 'x');
  for (const std::string& invite : {std::string(), long_invite}) {
    // These invocations are built by hand with "{}" as the last argument, so the arguments are
    // what gets checked.
    r.run(vesk_ui::ControlInvocation("orba.device-sync", "pair", ActionArgs{{"invite", invite}}, "{}"));
  }
  r.run(vesk_ui::ControlInvocation("orba.device-sync", "pair", ActionArgs{}, "{}"));
  EXPECT_TRUE(r.root->operations.empty());
  const auto warns = r.warnings.at(spdlog::level::warn);
  ASSERT_EQ(warns.size(), 3u);
  for (const auto& w : warns) {
    EXPECT_NE(w.find("resource=orba.device-sync"), std::string::npos) << w;
    EXPECT_NE(w.find("action=pair"), std::string::npos) << w;
    // No warning may repeat the long invite's text.
    EXPECT_EQ(w.find("xxxx"), std::string::npos) << w;
  }

  const std::string invite = "grayjay://pair/SECRET";
  r.run(r.root->invocation_of("orba.device-sync", "pair", ActionArgs{{"invite", invite}}));
  ASSERT_EQ(r.root->operations.size(), 1u);
  EXPECT_EQ(r.root->operations[0].first, 1);
  EXPECT_EQ(r.root->operations[0].second, vesk_ui::EncodedAction("orba.operation", OrbaOperation(OrbaOperation::PairDevice(invite)).to_json()));
  // Still three: the accepted invocation logs nothing.
  EXPECT_EQ(r.warned(), 3u);
}

TEST(InvocationRouting, UnavailableActionsAreRefused) {
  Routed r;
  // The invocation is built while sync is available and run after it becomes unavailable, so
  // availability is decided when it is routed, not when it is built.
  auto sync = r.root->invocation_of("orba.device-sync", "sync");
  r.root->sync_unavailable = true;
  r.run(std::move(sync));
  EXPECT_TRUE(r.root->operations.empty());
  ASSERT_EQ(r.warned(), 1u);
  EXPECT_NE(r.warnings.at(spdlog::level::warn)[0].find("grayjay_sync_unavailable"), std::string::npos);

  r.root->sync_unavailable = false;
  r.run(r.root->invocation_of("orba.device-sync", "sync"));
  ASSERT_EQ(r.root->operations.size(), 1u);
  // SyncDevices has no fields, so it is written as a bare string.
  EXPECT_EQ(r.root->operations[0].second.json, R"("SyncDevices")");
}

TEST(InvocationRouting, DocumentActionsChangeTheDocument) {
  Routed r;
  r.run(r.root->invocation_of("orba.video:v1", "like"));
  EXPECT_TRUE(orba_test::liked_in(r.document.document, "v1"));
  EXPECT_EQ(r.document.document.pending_ops(), 0u);
  EXPECT_EQ(r.warned(), 0u);
  EXPECT_TRUE(r.root->operations.empty());
}

// The invocation for v1 is built while v1 is published and still runs after v1 leaves the tree. A
// hand-built invocation for v2 is refused with one warning.
TEST(InvocationRouting, AnAddressOutsideTheTreeStillRuns) {
  Routed r;
  auto like = r.root->invocation_of("orba.video:v1", "like");
  r.root->publish_video = false;  // the 101st video: bound, but not published
  r.run(std::move(like));
  EXPECT_TRUE(orba_test::liked_in(r.document.document, "v1"));
  // Without the action spec it was built from, an unknown address is refused.
  r.run(vesk_ui::ControlInvocation("orba.video:v2", "like", {}, "{}"));
  EXPECT_EQ(r.warned(), 1u);
}

// After the control is bound, further frames must not publish the tree again; `trees_published` is
// unchanged over five frames.
TEST(InvocationRouting, ControlsSeeThePublishedTreeWithoutRebuildingItEveryFrame) {
  Routed r;
  const auto t = r.root->tree();
  // The control is bound to the "sync" action of the device-sync resource in the tree the root
  // builds.
  r.root->control.emplace(*vesk_actions::ActionBinding::unit_for(*t.find("orba.device-sync"), "sync"));
  r.loop.run_frame();
  const int published = r.root->trees_published;
  EXPECT_GE(published, 1);
  for (int i = 0; i < 5; ++i) r.loop.run_frame();
  EXPECT_EQ(r.root->trees_published, published);

  // The tree changes with a rebuild: the control becomes unavailable and queues nothing.
  r.root->sync_unavailable = true;
  // `dirty` forces a rebuild; without it the control would keep seeing the earlier tree and stay
  // available.
  r.root->dirty = true;
  r.loop.run_frame();
  EXPECT_FALSE(r.root->control->available());
  // Emitting still succeeds, but an unavailable control queues nothing.
  ASSERT_TRUE(r.root->control->emit());
  EXPECT_EQ(r.root->control->pending(), 0u);

  r.root->sync_unavailable = false;
  r.root->dirty = true;
  r.loop.run_frame();
  ASSERT_TRUE(r.root->control->emit());
  // The queued emission is routed on the next frame, not on the one that emitted it.
  r.loop.run_frame();
  ASSERT_EQ(r.root->operations.size(), 1u);
  EXPECT_EQ(r.root->operations[0].second.json, R"("SyncDevices")");
}

TEST(InvocationRouting, RecordedHeadsGoToAnAttachedListener) {
  Routed r;
  std::vector<vesk_ui::TypedActionReport> reports;
  const auto heads = r.document.document.get_heads();
  r.root->recorded = vesk_ui::to_pending_heads(heads);
  r.run(r.root->invocation_of("orba.device-sync", "sync"));
  // With no listener attached, the recorded heads are still taken from the root and then dropped.
  EXPECT_FALSE(r.root->recorded);  // taken and dropped: nobody listens

  vesk_ui::TypedActionListenerScope listening([&](const vesk_ui::TypedActionReport& rep) { reports.push_back(rep); });
  r.root->recorded = vesk_ui::to_pending_heads(heads);
  r.run(r.root->invocation_of("orba.video:v1", "like"));
  // One report from the routed document action itself, one with the root's recorded heads.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].before, heads);
  EXPECT_EQ(reports[0].after, r.document.document.get_heads());
  EXPECT_EQ(reports[1].before, heads);
  EXPECT_EQ(reports[1].after, r.document.document.get_heads());
}

}  // namespace
}  // namespace orba
