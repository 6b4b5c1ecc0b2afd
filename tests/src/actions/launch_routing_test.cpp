// The launcher routes control invocations when the description leaves the hook absent.

#include <gtest/gtest.h>

#include "tests/src/actions/routing_root.h"
#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/launch.h"

namespace orba {
namespace {

// Exposes a test-owned document as the app's shared document. save_if_changed does nothing, so
// changes stay in `shared` for the final check.
struct BorrowedDocument : vesk_ui::SharedDocument {
  automerge::AutoCommit* document;
  explicit BorrowedDocument(automerge::AutoCommit* d) : document(d) {}
  automerge::AutoCommit* doc() override { return document; }
  void save_if_changed() override {}
};

TEST(LaunchRouting, WithoutTheHookInvocationsReachTheDocument) {
  // Skips the test through ORBA_MISSING when no virtual display can be started.
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();

  automerge::AutoCommit shared;
  vesk_ui::launch::LaunchDescription d;
  d.application_id = "dev.vesk.routing-test";
  // The app root starts with one queued invocation, "like" on orba.video:v1, which the launcher
  // must route to the document.
  d.make_app = [] {
    auto root = std::make_unique<orba_test::RoutingRoot>();
    root->invocations.push_back(root->invocation_of("orba.video:v1", "like"));
    return root;
  };
  d.register_actions = [](vesk_ui::App& app) {
    register_action_decoder(app.action_registry_mut(), std::string(kOrbaActionKind));
  };
  d.open_document = [&](std::string_view) -> std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> {
    return std::make_unique<BorrowedDocument>(&shared);
  };
  vesk_ui::launch::TestHook hook;
  hook.frames = 3;
  d.test_hook = hook;
  // on_control_invocation is left unset, so the liked_in check can only pass if the launcher's own
  // routing applied the invocation.
  ASSERT_FALSE(d.on_control_invocation);

  const auto ran = vesk_ui::launch::run_with(std::move(d), {"test", "--window-size", "320x240"});
  ASSERT_TRUE(ran) << ran.error().debug();
  EXPECT_TRUE(orba_test::liked_in(shared, "v1"));
}

}  // namespace
}  // namespace orba
