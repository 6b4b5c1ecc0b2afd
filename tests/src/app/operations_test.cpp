// Operations as the platform hands them to the root: (encoded action, declared contract) →
// the answer, and what running it did.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/actions/registry.h"
#include "src/app/texts.h"
#include "src/history/document.h"
#include "tests/src/app/root_fixture.h"

namespace orba_test {
namespace {

using orba::OrbaOperation;
using orba::Route;
using vesk_ui::EncodedAction;
using vesk_ui::OperationAnswer;

// Wraps an operation under the operation kind, with its JSON as the payload. Every table row and
// later test builds its action this way, except the undecodable text and the recorded action.
EncodedAction op(const OrbaOperation& operation) {
  return EncodedAction(std::string(orba::kOrbaOperationKind), operation.to_json());
}

// One table row. `contract` goes to execute_operation as the declared contract, and `answer` must
// equal what comes back. `check` runs afterwards unless it is null. `notices` must equal the
// model's notices exactly, in order, and an empty list means none.
struct OperationCase {
  std::string name;
  EncodedAction action;
  std::uint8_t contract;
  OperationAnswer answer;
  std::function<void(orba::OrbaApp&)> check;
  std::vector<std::string> notices;
};

TEST(RootOperations, Table) {
  const OperationAnswer ok = OperationAnswer::ok();
  const OperationAnswer not_handled = OperationAnswer::not_handled();
  // The payload ends after the key, so decoding fails. The expected failure message is then read
  // from decode_operation itself, so the row follows whatever that decoder reports instead of
  // fixing its text here.
  const EncodedAction bad_json(std::string(orba::kOrbaOperationKind), "{\"Navigate\":");
  const auto decoder_message = orba::decode_operation(bad_json).error().message;
  // The fixture model starts on Home, so an unchanged route shows that an operation did not
  // navigate.
  const auto stays_home = [](orba::OrbaApp& app) { EXPECT_EQ(app.model().route, Route::Home{}); };

  // Contract 0 answers not_handled, and navigation under contract 1 fails with kContractMismatch.
  // An id the model does not hold ("gone") still answers ok, but leaves the route alone and adds
  // the matching notice.
  const std::vector<OperationCase> cases = {
      {"contract 0 is never ours", op(OrbaOperation::Navigate{Route::Trending{}}), 0, not_handled, stays_home, {}},
      {"navigation declared as contract 1", op(OrbaOperation::Navigate{Route::Trending{}}), 1,
       OperationAnswer::failed(std::string(orba::kContractMismatch)), stays_home, {}},
      {"navigation", op(OrbaOperation::Navigate{Route::Trending{}}), 2, ok,
       [](orba::OrbaApp& app) {
         // Navigation also marks the structure dirty, so the next frame rebuilds for the new page.
         EXPECT_EQ(app.model().route, Route::Trending{});
         EXPECT_TRUE(app.structure_dirty());
       },
       {}},
      {"text that does not decode", bad_json, 2, OperationAnswer::failed(decoder_message), stays_home, {}},
      {"a recorded action is not an operation",
       EncodedAction(std::string(orba::kOrbaActionKind), orba::OrbaAction(orba::OrbaAction::AddToQueue{"v1"}).to_json()),
       1, not_handled, [](orba::OrbaApp& app) { EXPECT_TRUE(app.model().queue.empty()); }, {}},
      {"a video the model lost", op(OrbaOperation::OpenVideo{"gone"}), 2, ok,
       [](orba::OrbaApp& app) {
         EXPECT_EQ(app.model().route, Route::Home{});
         EXPECT_TRUE(app.model().history.empty());
       },
       {std::string(orba::kVideoGoneNotice)}},
      {"a known video", op(OrbaOperation::OpenVideo{"v2"}), 2, ok,
       [](orba::OrbaApp& app) { EXPECT_EQ(app.model().route, Route::Watch{"v2"}); }, {}},
      {"a creator the model lost", op(OrbaOperation::OpenChannel{"gone"}), 2, ok, stays_home,
       {std::string(orba::kCreatorGoneNotice)}},
      {"a known creator", op(OrbaOperation::OpenChannel{"ch_b"}), 2, ok,
       [](orba::OrbaApp& app) { EXPECT_EQ(app.model().route, Route::Channel{"ch_b"}); }, {}},
      {"a playlist the model lost", op(OrbaOperation::OpenPlaylist{"gone"}), 2, ok, stays_home,
       {std::string(orba::kPlaylistGoneNotice)}},
      {"a known playlist", op(OrbaOperation::OpenPlaylist{"pl1"}), 2, ok,
       [](orba::OrbaApp& app) { EXPECT_EQ(app.model().route, Route::Playlist{"pl1"}); }, {}},
      {"share", op(OrbaOperation::Share{"v1"}), 1, ok,
       [](orba::OrbaApp& app) { EXPECT_EQ(app.clipboard().text(), "https://youtu.be/v1"); },
       {"Link copied: https://youtu.be/v1"}},
      {"download only tells", op(OrbaOperation::Download{"v1"}), 1, ok, stays_home,
       {"Downloads are unavailable for v1: no storage capability"}},
      {"pairing without a worker", op(OrbaOperation::PairDevice("grayjay://pair/abc")), 1, ok, nullptr,
       {std::string(orba::kPairingBusyNotice)}},
      {"sync without a worker", op(OrbaOperation::SyncDevices{}), 1, ok, nullptr, {std::string(orba::kSyncBusyNotice)}},
      {"approval without a worker", op(OrbaOperation::ApproveDevice{"d"}), 1, ok, nullptr,
       {std::string(orba::kApprovalNotQueuedNotice)}},
      {"revocation without a worker", op(OrbaOperation::RevokeDevice{"d"}), 1, ok, nullptr,
       {std::string(orba::kRevocationNotQueuedNotice)}},
      {"record history", op(OrbaOperation::RecordHistory{"v3"}), 1, ok,
       [](orba::OrbaApp& app) { EXPECT_EQ(app.model().history, std::vector<std::string>{"v3"}); }, {}},
      {"clear history", op(OrbaOperation::ClearHistory{}), 1, ok,
       [](orba::OrbaApp& app) { EXPECT_TRUE(app.model().history.empty()); }, {}},
      {"hide the sidebar", op(OrbaOperation::ToggleSidebar{}), 2, ok,
       [](orba::OrbaApp& app) { EXPECT_EQ(app.window_form().sidebar_open(), false); }, {}},
  };

  // Each row gets a fresh World and a fresh 1280×800 app, so routes, history, clipboard and
  // notices never carry from one row to the next.
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    orba::OrbaApp app = with_window_size(world.offline_with(model_with_playlist()), 1280, 800);
    EXPECT_EQ(app.execute_operation(c.contract, c.action), c.answer);
    // The device rows have no check, so only their answer and notices are compared.
    if (c.check) c.check(app);
    EXPECT_EQ(app.model().notices, c.notices);
  }
}

TEST(RootOperations, RemovingHistoryWritesATombstone) {
  World world;
  // The clock reads 5 000 at recording and 6 000 at removal. The tombstone below must carry the
  // removal time, not the recording time.
  world.now_ms = 5'000;
  orba::OrbaApp app = world.offline_with(small_model());
  ASSERT_TRUE(app.execute_operation(1, op(OrbaOperation::RecordHistory{"v1"})).handled);
  world.now_ms = 6'000;
  ASSERT_TRUE(app.execute_operation(1, op(OrbaOperation::RemoveHistory{"v1"})).handled);
  EXPECT_TRUE(app.model().history.empty());

  const automerge::AutoCommit& doc = app.history_store().document;
  // The path is root, then the owner's history map, then its entries map. The dereferences assume
  // that recording v1 created both maps.
  const auto owner = *(*doc.get(automerge::ROOT, orba::kOwnerHistoryKey))->as_map();
  const auto entries = *(*doc.get(owner, orba::kEntriesKey))->as_map();
  // The resolved record for v1 is not present (false), is stamped 6 000, and has an id built from
  // the owner, "remove", the video id and that time.
  EXPECT_EQ(orba::resolve_entry_conflicts(doc, entries, "v1"),
            (orba::HistoryEntryRecord{false, 6'000, "user:test-owner:remove:v1:6000"}));
}

TEST(RootOperations, DeviceCommandsReachALinkedWorker) {
  World world;
  SyncLink link;
  orba::OrbaApp app = world.offline_with(small_model());
  // With a linked worker, the four device operations reach its command channel and add no notices.
  // The table rows without a worker answer ok too, but leave a busy or not-queued notice instead.
  app.set_device_sync(linked_sync_handle(link));
  EXPECT_EQ(app.execute_operation(1, op(OrbaOperation::PairDevice("grayjay://pair/abc"))), OperationAnswer::ok());
  EXPECT_EQ(app.execute_operation(1, op(OrbaOperation::SyncDevices{})), OperationAnswer::ok());
  EXPECT_EQ(app.execute_operation(1, op(OrbaOperation::ApproveDevice{"d1"})), OperationAnswer::ok());
  EXPECT_EQ(app.execute_operation(1, op(OrbaOperation::RevokeDevice{"d2"})), OperationAnswer::ok());
  EXPECT_TRUE(app.model().notices.empty());

  std::vector<std::string> seen;
  // Drains the channel until try_recv yields nothing. `seen` keeps the order in which the commands
  // were sent.
  while (auto command = link.commands->try_recv()) {
    std::visit(
        [&](auto& c) {
          using C = std::decay_t<decltype(c)>;
          // Only the four command types are named here, so any other command leaves `seen`
          // unchanged and makes the comparison below fail.
          if constexpr (std::is_same_v<C, orba::SyncCommand::Pair>) seen.push_back("pair " + std::string(c.invite.view()));
          if constexpr (std::is_same_v<C, orba::SyncCommand::Sync>) seen.push_back("sync");
          if constexpr (std::is_same_v<C, orba::SyncCommand::Approve>) seen.push_back("approve " + c.device_id);
          if constexpr (std::is_same_v<C, orba::SyncCommand::Revoke>) seen.push_back("revoke " + c.device_id);
        },
        command->value);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"pair grayjay://pair/abc", "sync", "approve d1", "revoke d2"}));
}

TEST(RootOperations, PlaybackFollowsThePlayer) {
  World world;
  orba::OrbaApp app = world.offline_with(small_model());
  app.playback().player()->borrow_mut()->open("https://clips.test/clip.mp4");
  // Pausing after opening fixes the starting state, so the toggle has a known state to flip.
  app.playback().player()->borrow_mut()->pause();
  const bool before = app.playback().player()->borrow()->is_playing();
  ASSERT_TRUE(app.execute_operation(2, op(OrbaOperation::TogglePlayback{})).handled);
  // The model's `playing` flag must follow the player's state, not only flip on its own.
  EXPECT_EQ(app.model().playing, app.playback().player()->borrow()->is_playing());
  EXPECT_NE(app.playback().player()->borrow()->is_playing(), before);
}

TEST(RootOperations, TheShortLinkHostIsTheSitesByDefault) {
  EXPECT_EQ(orba::ServiceOrigins{}.short_link, "https://youtu.be");
}

TEST(RootOperations, TheRootNamesItsOneKind) {
  World world;
  orba::OrbaApp app = world.offline();
  // The root reports exactly one operation kind.
  ASSERT_EQ(app.operation_kinds().size(), 1u);
  EXPECT_EQ(app.operation_kinds()[0], "orba.operation");
}

}  // namespace
}  // namespace orba_test
