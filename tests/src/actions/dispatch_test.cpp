// Encoded actions and typed dispatch through the real executor on a real document.

#include <gtest/gtest.h>

#include "lib/automerge/document.h"
#include "src/actions/encoded_action.h"
#include "src/library/apply.h"
#include "src/actions/typed_dispatch.h"
#include "tests/support/log_capture.h"
#include "vesk/ui/typed_report.h"

namespace orba {

// A document action that writes, then fails: its write must not survive.
struct HalfWrite {
  // Root key that the HalfWrite apply writes a `true` boolean under before it refuses.
  std::string key;
};

// Gives HalfWrite the debug text, apply step, flag and JSON forms of a typed document action, so
// the tests can dispatch it through dispatch_typed_entry like an OrbaAction.
template <>
struct DocumentActionTraits<HalfWrite> {
  static std::string debug(const HalfWrite&) { return "HalfWrite"; }
  // If the put succeeds, the document holds an uncommitted write when the refusal is returned.
  // FailedApplyIsRolledBack relies on that write being discarded. If the put itself fails, the
  // document error is returned instead.
  static std::expected<void, vesk_actions::ActionError> apply(const HalfWrite& a, automerge::AutoCommit& doc) {
    if (auto r = doc.put(automerge::ROOT, a.key, automerge::ScalarValue::boolean(true)); !r) {
      return std::unexpected(vesk_actions::ActionError::document_failure(r.error()));
    }
    return std::unexpected(vesk_actions::ActionError::refused("half written"));
  }
  // Returns false, so HalfWrite does not carry the flag that AddToQueue carries.
  static bool flag(const HalfWrite&) { return false; }
  static std::string to_json(const HalfWrite&) { return R"("HalfWrite")"; }
  static json::Value to_json_value(const HalfWrite&) { return json::Value("HalfWrite"); }
};

namespace {

using A = OrbaAction;
using vesk_actions::ActionArgs;
using vesk_actions::ActionContext;
using vesk_actions::ActionHost;

// Kind string handed to the dispatch calls below; the log and last_action checks expect it to read
// "orba.action".
std::string_view kind() { return kOrbaActionKind; }

// A refusing decoder is registered for "orba.action" first, then the Orba decoder under the same
// kind. kinds() lists the kind once, and the decodes below succeed, so the later registration is
// the one that answers.
TEST(EncodedActions, OrbaActionDecoder) {
  vesk_actions::ActionRegistry registry;
  registry.register_action_decoder("orba.action", [](std::string_view) {
    return std::expected<std::unique_ptr<vesk_actions::DocumentAction>, vesk_actions::ActionError>(
        std::unexpected(vesk_actions::ActionError::refused("the first decoder")));
  });
  register_action_decoder(registry, "orba.action");
  EXPECT_EQ(registry.kinds(), std::vector<std::string>{"orba.action"});

  // SetVideoLiked decodes with the flag off and a struct-like debug text. AddToQueue decodes with
  // the flag on.
  auto liked = registry.decode({"orba.action", R"({"SetVideoLiked":{"video_id":"v","liked":true}})"});
  ASSERT_TRUE(liked) << liked.error().display();
  EXPECT_FALSE((*liked)->flag());
  EXPECT_EQ((*liked)->debug(), R"(SetVideoLiked { video_id: "v", liked: true })");
  auto queued = registry.decode({"orba.action", R"({"AddToQueue":{"video_id":"v"}})"});
  ASSERT_TRUE(queued);
  EXPECT_TRUE((*queued)->flag());

  // A truncated payload fails as a Decode error that names the action kind and carries a non-empty
  // parser message.
  auto broken = registry.decode({"orba.action", "{"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, vesk_actions::ActionErrorKind::Decode);
  EXPECT_EQ(broken.error().action_kind, "orba.action");
  EXPECT_FALSE(broken.error().message.empty());
  // Calls the decoder function directly: a SetVideoLiked payload without "liked" fails, and
  // display() prefixes the kind to the missing-field text.
  auto missing = decode_orba_action("orba.action", R"({"SetVideoLiked":{"video_id":"v"}})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "could not decode orba.action: missing field `liked`");
}

TEST(EncodedActions, Handlers) {
  // The reply action of comment abc.
  const auto reply = value_text_binding(reply_text_handler("abc"));
  // With a "value" argument the text goes into both the reply text and reply_id_for. Without it,
  // both use the empty string. `active` is true either way.
  auto with_value = reply(ActionArgs{{"value", "hi"}});
  ASSERT_TRUE(with_value);
  EXPECT_EQ(with_value->kind, "orba.action");
  EXPECT_EQ(*OrbaAction::from_json(with_value->json), OrbaAction(A::SetCommentReply{"abc", reply_id_for("abc", "hi"), "hi", true}));
  auto without = reply(ActionArgs{});
  ASSERT_TRUE(without);
  EXPECT_EQ(*OrbaAction::from_json(without->json), OrbaAction(A::SetCommentReply{"abc", reply_id_for("abc", ""), "", true}));

  // Pairing without an invite pairs with the empty text; a wrong declared type is refused.
  const auto pair = pair_binding("orba.operation");
  // With no "invite" argument the handler still succeeds and encodes PairDevice with an empty
  // invite.
  auto empty = pair(ActionArgs{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*OrbaOperation::from_json(empty->json), OrbaOperation(OrbaOperation::PairDevice("")));
  // The invite text passes into the encoded JSON unchanged.
  auto invited = pair(ActionArgs{{"invite", "grayjay://pair/x"}});
  ASSERT_TRUE(invited);
  EXPECT_EQ(invited->json, R"({"PairDevice":{"invite":"grayjay://pair/x"}})");
  // Declaring the kind "orba.action" for pairing is refused with WrongType; pairing encodes only
  // as "orba.operation".
  auto wrong = pair_action_handler("orba.action", ActionArgs{});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, vesk_actions::ActionErrorKind::WrongType);

  // A fixed binding answers the same, whatever it is given.
  const vesk_actions::EncodedAction fixed{"orba.operation", R"("SyncDevices")"};
  // static_binding ignores its arguments: empty args and unrelated "value"/"invite" args both
  // yield the stored action.
  const auto fixed_handler = static_binding(fixed);
  EXPECT_EQ(*fixed_handler(ActionArgs{}), fixed);
  EXPECT_EQ(*fixed_handler(ActionArgs{{"value", "x"}, {"invite", "y"}}), fixed);
}

TEST(TypedDispatch, ContextTitlesAndIdentifiers) {
  // Titles in this test match the variant name split into lower-case words, e.g. SetVideoLiked
  // gives "Set video liked". The value is the action's JSON, and origin stays empty.
  const ActionContext liked = action_context_for(kOrbaApplicationId, kOrbaContextLabel, OrbaAction(A::SetVideoLiked{"v", true}));
  EXPECT_EQ(liked.title, "Set video liked");
  EXPECT_EQ(liked.application_id, "org.vesk.Orba");
  EXPECT_EQ(liked.application_label, "Orba");
  ASSERT_TRUE(liked.value);
  EXPECT_EQ(json::to_string(*liked.value), R"({"SetVideoLiked":{"video_id":"v","liked":true}})");
  EXPECT_FALSE(liked.origin);
  // A different context label leaves the title derived from the action alone.
  EXPECT_EQ(action_context_for(kOrbaApplicationId, kSyncImportContextLabel, OrbaAction(A::CyclePreferredQuality{})).title,
            "Cycle preferred quality");
  // For a bare number, or an object with two members, there is no single variant name, and the
  // title falls back to "Update".
  EXPECT_EQ(context_for_value("a", "b", json::Value(5)).title, "Update");
  EXPECT_EQ(context_for_value("a", "b", json::Value(json::Members{{"x", 1}, {"y", 2}})).title, "Update");

  // action_identifier returns a string as itself and the key of a one-member object. For an array
  // it returns nullopt.
  EXPECT_EQ(action_identifier(json::Value("X")), "X");
  EXPECT_EQ(action_identifier(json::Value(json::Members{{"Y", nullptr}})), "Y");
  EXPECT_EQ(action_identifier(json::Value(json::Items{})), std::nullopt);
}

TEST(TypedDispatch, ContextCombinations) {
  // Without a base context, dispatch_context yields nothing for no caller and the caller unchanged
  // otherwise. Once a base is set, the base is used alone, or it fills the origin the caller lacks
  // while the caller's title is kept.
  ActionHost host;
  ActionContext caller;
  caller.title = "Caller";
  EXPECT_FALSE(dispatch_context(host, std::nullopt));
  EXPECT_EQ(dispatch_context(host, caller)->title, "Caller");
  ActionContext base;
  base.title = "Base";
  base.origin = "automation";
  host.set_base_context(base);
  const auto from_base = dispatch_context(host, std::nullopt);
  EXPECT_EQ(from_base->title, "Base");
  const auto enriched = dispatch_context(host, caller);
  EXPECT_EQ(enriched->title, "Caller");
  EXPECT_EQ(enriched->origin, "automation");
}

TEST(TypedDispatch, RefusedActionLogsOnceAndChangesNothing) {
  // The first dispatch succeeds and fixes a state; heads, pending heads and last action are
  // snapshotted. LikeVideo is then refused by the document. The test checks for exactly one
  // warning that carries the reason and the kind, and that all three snapshots are unchanged.
  orba_test::LogCapture log("orba::app");
  automerge::AutoCommit doc;
  ActionHost host;
  dispatch_with_context(host, doc, kind(), A::SetVideoLiked{"v", true},
                        action_context_for(kOrbaApplicationId, kOrbaContextLabel, OrbaAction(A::SetVideoLiked{"v", true})));
  const auto heads = doc.get_heads();
  const auto pending = host.pending_heads();
  const auto last = host.last_action();

  // A null context is passed here, so the refusal path needs no caller context.
  dispatch_with_context(host, doc, kind(), A::LikeVideo{"v"}, std::nullopt);
  const auto warns = log.at(spdlog::level::warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_NE(warns[0].find("action dispatch failed"), std::string::npos);
  EXPECT_NE(warns[0].find("this Orba action is not accepted by the shared document"), std::string::npos);
  EXPECT_NE(warns[0].find("kind=orba.action"), std::string::npos);
  EXPECT_EQ(doc.get_heads(), heads);
  EXPECT_EQ(host.pending_heads(), pending);
  EXPECT_EQ(host.last_action(), last);
}

TEST(TypedDispatch, FailedApplyIsRolledBack) {
  automerge::AutoCommit doc;
  ActionHost host;
  // AddToQueue succeeds first, so there is an earlier last action and a set of heads to compare
  // against after the failure.
  ASSERT_TRUE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::AddToQueue{"v"})));
  const auto heads = doc.get_heads();
  // The kind "test.half" differs from the first dispatch, so the last_action check below shows the
  // failed dispatch did not replace the recorded action.
  auto failed = dispatch_typed_entry(host, doc, "test.half", HalfWrite{"written"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "half written");
  EXPECT_EQ(doc.pending_ops(), 0u);
  // get returns a result wrapping an optional. Dereferencing it and comparing with nullopt shows
  // the key the failed apply wrote is absent.
  EXPECT_EQ(*doc.get(automerge::ROOT, "written"), std::nullopt);
  EXPECT_EQ(doc.get_heads(), heads);
  EXPECT_EQ(host.last_action()->kind, "orba.action");
}

// Pending heads are the heads from just before the first successful dispatch. They are kept across
// later successes, returned and cleared by take_pending_heads, then set again by the next success.
// A failed dispatch leaves them empty.
TEST(TypedDispatch, PendingHeadsKeptFromFirstSuccessUntilTaken) {
  automerge::AutoCommit doc;
  ActionHost host;
  const auto start = doc.get_heads();
  ASSERT_TRUE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::SetVideoLiked{"a", true})));
  const auto after_first = doc.get_heads();
  ASSERT_TRUE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::SetVideoLiked{"b", true})));
  EXPECT_EQ(host.pending_heads(), start);
  EXPECT_EQ(host.last_action()->json, R"({"SetVideoLiked":{"video_id":"b","liked":true}})");
  // The second dispatch did move the document, yet the pending heads still point at the start.
  EXPECT_NE(doc.get_heads(), after_first);

  EXPECT_EQ(host.take_pending_heads(), start);
  EXPECT_FALSE(host.pending_heads());
  const auto before_third = doc.get_heads();
  ASSERT_TRUE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::SetVideoLiked{"c", true})));
  EXPECT_EQ(host.pending_heads(), before_third);

  // A refusal leaves the pending heads alone.
  host.take_pending_heads();
  // The dispatch of CyclePreferredQuality fails, and the pending heads stay empty after the take.
  EXPECT_FALSE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::CyclePreferredQuality{})));
  EXPECT_FALSE(host.pending_heads());
}

TEST(TypedDispatch, ReportsOnlyWhileAListenerIsAttached) {
  automerge::AutoCommit doc;
  ActionHost host;
  // This dispatch happens before any listener exists, so it must not appear in reports.
  ASSERT_TRUE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::AddToQueue{"v"})));
  std::vector<vesk_ui::TypedActionReport> reports;
  {
    // The scope object attaches the callback for its lifetime. Each report carries the heads
    // before and after one dispatch.
    vesk_ui::TypedActionListenerScope listening([&](const vesk_ui::TypedActionReport& r) { reports.push_back(r); });
    const auto before = doc.get_heads();
    ASSERT_TRUE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::AddToQueue{"w"})));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].before, before);
    EXPECT_EQ(reports[0].after, doc.get_heads());
  }
  // The scope has ended, so this success adds no report and the count stays at one.
  ASSERT_TRUE(dispatch_typed_entry(host, doc, kind(), OrbaAction(A::AddToQueue{"x"})));
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace orba
