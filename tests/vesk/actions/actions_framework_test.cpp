// The action framework on its own: titles, addresses, schemas, bindings, the emitter's queue
// and the executor on a real document.

#include <gtest/gtest.h>

#include <set>

#include "lib/automerge/document.h"
#include "lib/secret/wipe.h"
#include "tests/support/log_capture.h"
#include "vesk/actions/binding.h"
#include "vesk/actions/context.h"
#include "vesk/actions/emitter.h"
#include "vesk/actions/executor.h"
#include "vesk/actions/registry.h"

namespace vesk_actions {
namespace {

// Words are split at lower-to-upper changes, underscores and hyphens, and the first letter is
// capitalised. A run of capitals such as "URL" stays whole, a digit stays with the word before it
// ("Video2 go"), and empty text stays empty.
TEST(HumanizeIdentifier, Words) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SetVideoLiked", "Set video liked"},
      {"CyclePreferredQuality", "Cycle preferred quality"},
      {"ClearHistory", "Clear history"},
      {"set_video_liked", "Set video liked"},
      {"open-URL", "Open URL"},
      {"URLPath", "URL path"},
      {"Video2Go", "Video2 go"},
      {"x", "X"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(humanize_identifier(in), out) << in;
}

TEST(ActionAddress, EncodingIsInjective) {
  // The pairs differ only in where '/', ':' or a literal "%2F" sits, so any encoding that fails to
  // escape those would make two of them collide.
  const std::vector<ActionAddress> addresses = {
      {"a/b", "c"}, {"a", "b/c"}, {"a:b", "c"}, {"a", "b:c"}, {"a%2Fb", "c"}, {"a", "b"}, {"", "a/b"}, {"a/b", ""},
      {"orba.video:x", "open"},
  };
  std::set<std::string> seen;
  for (const auto& a : addresses) {
    const std::string text = a.encode();
    EXPECT_TRUE(text.starts_with("vesk.action:"));
    EXPECT_TRUE(seen.insert(text).second) << text;
    EXPECT_EQ(ActionAddress::decode(text), a) << text;
  }
  // A ':' inside the resource part is escaped as %3A, and the single '/' separates resource from
  // action.
  EXPECT_EQ((ActionAddress{"orba.video:x", "open"}.encode()), "vesk.action:orba.video%3Ax/open");
  // An unescaped second '/' and a foreign scheme are both rejected rather than decoded.
  EXPECT_FALSE(ActionAddress::decode("vesk.action:a/b/c"));
  EXPECT_FALSE(ActionAddress::decode("other:a/b"));
}

// A spec named "pair" with a single parameter "invite" whose JSON schema comes from the caller.
ActionSpec text_spec(json::Members schema) {
  ActionSpec s;
  s.name = "pair";
  s.parameters.push_back(ActionParameter{"invite", "Invite", std::nullopt, std::nullopt, std::move(schema)});
  return s;
}

TEST(ActionSpec, BuildJsonChecksTheSchema) {
  const ActionSpec spec = text_spec({{"type", "string"}, {"minLength", 1}, {"maxLength", 4}});
  EXPECT_EQ(*spec.build_json(ActionArgs{{"invite", "abcd"}}), R"({"invite":"abcd"})");
  // Lengths are in characters, not bytes.
  EXPECT_TRUE(spec.build_json(ActionArgs{{"invite", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}}));
  // These are refused in order for being too short, missing, too long, having an undeclared extra
  // argument, and containing invalid UTF-8.
  const std::vector<ActionArgs> refused = {
      ActionArgs{{"invite", ""}},
      ActionArgs{},
      ActionArgs{{"invite", "abcde"}},
      ActionArgs{{"invite", "ab"}, {"other", "SECRETVALUE"}},
      ActionArgs{{"invite", std::string("a\xFF", 2)}},
  };
  for (const auto& args : refused) {
    auto built = spec.build_json(args);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, ActionErrorKind::Arguments);
    // Error messages must not echo argument values back.
    EXPECT_EQ(built.error().message.find("abcde"), std::string::npos);
    EXPECT_EQ(built.error().message.find("SECRETVALUE"), std::string::npos);
  }
  // A keyword the framework does not check fails every invocation instead of being ignored.
  auto unknown = text_spec({{"pattern", "^x"}}).build_json(ActionArgs{{"invite", "x"}});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("`pattern`"), std::string::npos);
  // No parameters: only no arguments.
  EXPECT_EQ(*ActionSpec{}.build_json(ActionArgs{}), "{}");
}

// The handler ignores its arguments and always returns the same encoded action.
BoundActionSpec bound(std::string name, std::string json = R"("Go")") {
  BoundActionSpec b;
  b.spec.name = std::move(name);
  b.handler = [json](const ActionArgs&) -> std::expected<EncodedAction, ActionError> {
    return EncodedAction("test.action", json);
  };
  return b;
}

TEST(ActionBinding, BindsByResourceAndName) {
  Resource r = Resource("res", "kind", "Title").with_action(bound("go")).with_child(Resource("kid", "k", "Kid"));
  auto unit = ActionBinding::unit_for(r, "go");
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->address(), (ActionAddress{"res", "go"}));
  auto inv = encode_control_invocation(*unit);
  ASSERT_TRUE(inv);
  // A unit binding of a spec without parameters encodes its arguments as "{}".
  EXPECT_EQ(inv->json, "{}");
  // The invocation refers to the very spec object stored in the resource, not a copy.
  EXPECT_EQ(inv->spec.get(), r.actions[0].get());
  EXPECT_FALSE(ActionBinding::unit_for(r, "missing"));
  EXPECT_EQ(r.find("kid")->title, "Kid");

  Resource p("dev", "kind", "Device");
  p.with_action(BoundActionSpec{text_spec({{"minLength", 1}}), nullptr, false, 1});
  auto fixed = ActionBinding::static_json(p, "pair", R"({"invite":"abc"})");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->arguments().text("invite"), "abc");
  EXPECT_EQ(encode_control_invocation(*fixed)->json, R"({"invite":"abc"})");
  // A number for "invite" and a top-level array are both rejected, so the fixed JSON must be an
  // object.
  EXPECT_FALSE(ActionBinding::static_json(p, "pair", R"({"invite":5})"));
  EXPECT_FALSE(ActionBinding::static_json(p, "pair", R"(["abc"])"));
}

TEST(ActionEmitter, KeepsTheNewest64AndWarnsForEachEviction) {
  orba_test::LogCapture log("vesk::actions");
  Resource r = Resource("res", "kind", "Title").with_action(bound("go"));
  ActionEmitter emitter(*ActionBinding::unit_for(r, "go"));
  EXPECT_TRUE(emitter.available());
  // 70 emits into a queue that holds 64: the first 6 evictions each log one warning.
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(emitter.emit());
  EXPECT_EQ(emitter.pending(), 64u);
  EXPECT_EQ(log.count(spdlog::level::warn, "control invocation backlog full; evicting oldest intent"), 6u);
  EXPECT_TRUE(pop_control_invocation(&emitter));
  EXPECT_EQ(emitter.pending(), 63u);
  // A null emitter yields no invocation.
  EXPECT_FALSE(pop_control_invocation(nullptr));
}

// Each press carries its number: a full queue lets the oldest presses go, keeps the newest in
// order, and the press that overflowed it is among them.
TEST(ActionEmitter, AFullQueueDropsTheOldestPresses) {
  orba_test::LogCapture log("vesk::actions");
  Resource r("dev", "kind", "Device");
  r.with_action(BoundActionSpec{text_spec({{"type", "string"}}), nullptr, false, 1});
  int press = 0;
  // The source reads `press` by reference at every emit, so each queued invocation carries the
  // press number current when it was emitted.
  auto binding = ActionBinding::with_source(r, "pair", [&] { return ActionArgs{{"invite", std::to_string(press)}}; });
  ASSERT_TRUE(binding);
  ActionEmitter emitter(*binding);
  for (press = 0; press < 70; ++press) ASSERT_TRUE(emitter.emit());
  std::vector<std::string> popped;
  while (auto invocation = pop_control_invocation(&emitter))
    popped.emplace_back(invocation->arguments.text("invite").value_or("(none)"));
  std::vector<std::string> newest;
  // Presses 0 to 5 were evicted, and the 64 that remain are 6 to 69, oldest first.
  for (int i = 6; i < 70; ++i) newest.push_back(std::to_string(i));
  EXPECT_EQ(popped, newest);
}

TEST(ActionEmitter, AvailabilityFollowsThePublishedTree) {
  Resource r = Resource("res", "kind", "Title").with_action(bound("go"));
  ActionEmitter emitter(*ActionBinding::unit_for(r, "go"));
  ASSERT_TRUE(emitter.emit());

  // The tree now marks the action unavailable: the waiting invocation goes, and emitting
  // succeeds without queueing.
  bool unavailable = true;
  // The factory reads `unavailable` by reference; `reset` below clears the index before the second
  // refresh so the changed flag is seen.
  ResourceIndex index([&] {
    BoundActionSpec b = bound("go");
    if (unavailable) b.spec.unavailable = Unavailability{"reason", "Not now"};
    return std::vector{std::make_shared<Resource>(Resource("res", "kind", "Title").with_action(std::move(b)))};
  });
  emitter.refresh_control_availability(AvailabilityScope{1, nullptr, &index});
  EXPECT_FALSE(emitter.available());
  EXPECT_EQ(emitter.pending(), 0u);
  // While the action is unavailable, `emit` still returns true but queues nothing.
  EXPECT_TRUE(emitter.emit());
  EXPECT_EQ(emitter.pending(), 0u);

  unavailable = false;
  index.reset();
  emitter.refresh_control_availability(AvailabilityScope{2, nullptr, &index});
  EXPECT_TRUE(emitter.available());
  // Out of the tree, the action spec the emitter was bound from decides.
  ResourceIndex empty([] { return std::vector<std::shared_ptr<Resource>>{}; });
  emitter.refresh_control_availability(AvailabilityScope{3, nullptr, &empty});
  EXPECT_TRUE(emitter.available());

  // A binding whose invocation cannot be built reports it and queues nothing.
  Resource p("dev", "kind", "Device");
  p.with_action(BoundActionSpec{text_spec({{"minLength", 1}}), nullptr, false, 1});
  // The spec requires "invite", but a unit binding supplies no arguments, so every build fails.
  ActionEmitter failing(*ActionBinding::unit_for(p, "pair"));
  EXPECT_FALSE(failing.emit());
  EXPECT_EQ(failing.pending(), 0u);
}

// Writes `key` = true, or fails after writing it.
struct PutAction final : DocumentAction {
  std::string key;
  bool fail = false;
  std::string debug() const override { return "Put"; }
  std::expected<void, ActionError> apply(automerge::AutoCommit& doc) const override {
    // The write happens before the failure check, so a failing action has already changed the
    // document when it returns the error.
    if (auto r = doc.put(automerge::ROOT, key, automerge::ScalarValue::boolean(true)); !r) {
      return std::unexpected(ActionError::document_failure(r.error()));
    }
    if (fail) return std::unexpected(ActionError::refused("no"));
    return {};
  }
  bool flag() const override { return true; }
};

TEST(Executor, CommitsOrRollsBackAndReplicates) {
  automerge::AutoCommit doc;
  LocalTransport transport;
  PutAction put;
  put.key = "a";
  // The two bytes are the actor recorded with the replicated change.
  auto done = executor::dispatch_by(doc, put, EncodedAction("k", "{}"), transport, {1, 2});
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->change);
  // A single committed change becomes the document's only head.
  EXPECT_EQ(doc.get_heads(), std::vector{*done->change});
  ASSERT_EQ(transport.records().size(), 1u);
  EXPECT_FALSE(transport.records()[0].context);
  EXPECT_TRUE(transport.records()[0].flag);
  EXPECT_EQ(transport.records()[0].actor, (std::vector<std::uint8_t>{1, 2}));

  ActionContext ctx;
  ctx.title = "Put a";
  put.key = "b";
  ASSERT_TRUE(executor::dispatch_by_with_context(doc, put, EncodedAction("k", "{}"), transport, {}, ctx));
  ASSERT_EQ(transport.records().size(), 2u);
  EXPECT_EQ(transport.records()[1].context->title, "Put a");

  // Someone's open write survives a failing action; the action's own write does not.
  ASSERT_TRUE(doc.put(automerge::ROOT, "open", automerge::ScalarValue::boolean(true)));
  PutAction failing;
  failing.key = "c";
  failing.fail = true;
  auto refused = executor::dispatch_by(doc, failing, EncodedAction("k", "{}"), transport, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no");
  EXPECT_TRUE(*doc.get(automerge::ROOT, "open"));
  EXPECT_FALSE(*doc.get(automerge::ROOT, "c"));
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_EQ(transport.records().size(), 2u);
}

TEST(ActionRegistry, DecodeAndCheck) {
  ActionRegistry registry;
  // A registered kind with a null decoder passes `check` for any text but fails `decode` with
  // Decode; an unregistered kind gives NotFound.
  registry.register_action_decoder("test.none", nullptr);
  EXPECT_TRUE(registry.check(EncodedAction("test.none", "anything")));
  EXPECT_FALSE(registry.check(EncodedAction("test.other", "{}")));
  auto none = registry.decode(EncodedAction("test.none", "{}"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ActionErrorKind::Decode);
  EXPECT_EQ(registry.decode(EncodedAction("test.other", "{}")).error().kind, ActionErrorKind::NotFound);
}

TEST(SecretTexts, WipedAndEmptiedWhenLetGo) {
  // The text is longer than a typical small-string buffer, so the wipe works on heap storage.
  std::string s = "secret that is longer than the inline buffer";
  secret::wipe(s);
  EXPECT_TRUE(s.empty());
  EncodedAction a("k", "short");
  EncodedAction b = std::move(a);
  // A moved-from action is left with empty JSON text.
  EXPECT_TRUE(a.json.empty());  // NOLINT: checking the moved-from state on purpose
  EXPECT_EQ(b.json, "short");
  ControlInvocation inv("r", "a", ActionArgs{{"invite", "x"}}, R"({"invite":"x"})");
  ControlInvocation moved = std::move(inv);
  EXPECT_TRUE(inv.json.empty());  // NOLINT
  EXPECT_EQ(moved.arguments.text("invite"), "x");
}

}  // namespace
}  // namespace vesk_actions
