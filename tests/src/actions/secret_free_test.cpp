// A pairing invite is a secret: decoding the operation that carries it leaves no block, freed
// or still held, with a piece of the invite, and only the written form of a pairing operation
// is read.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/secret/wipe.h"
#include "src/actions/registry.h"
#include "src/actions/typed_action.h"
#include "tests/support/free_scan/free_scan.h"

namespace {

using orba::OrbaOperation;

vesk_actions::EncodedAction operation(std::string json) {
  return vesk_actions::EncodedAction(std::string(orba::kOrbaOperationKind), std::move(json));
}

TEST(PairingOperation, DecodingLeavesNoCopyOfTheInviteBehind) {
  // Long enough to live on the heap wherever it is copied.
  std::string invite = "grayjay://sync/Qm9vbXlzZWNyZXRpbnZpdGV0ZXh0dGhhdG11c3Rub3RsaW5nZXI\"tail\\end";
  std::optional<vesk_actions::EncodedAction> action =
      operation(OrbaOperation(OrbaOperation::PairDevice(invite)).to_json());
  // The part before the escapes is in the JSON text and in the decoded invite alike.
  std::string needle = invite.substr(0, invite.find('"'));
  free_scan::arm(needle);
  secret::wipe(needle);
  {
    auto decoded = orba::decode_operation(*action);
    ASSERT_TRUE(decoded && *decoded);
    const auto* pair = (*decoded)->get_if<OrbaOperation::PairDevice>();
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->invite == invite);
  }
  action.reset();
  secret::wipe(invite);
  const free_scan::Found found = free_scan::disarm();
  EXPECT_EQ(found.freed, 0u) << "a freed block still held a piece of the invite";
  EXPECT_EQ(found.live, 0u) << "a block still held holds a piece of the invite";
}

TEST(PairingOperation, OnlyTheWrittenFormIsRead) {
  const struct {
    const char* name;
    std::string json;
    std::optional<std::string> invite;  // absent: refused
  } cases[] = {
      {"compact", R"({"PairDevice":{"invite":"grayjay://pair/x"}})", "grayjay://pair/x"},
      {"spaced, escapes", "{ \"PairDevice\" :\n{ \"invite\" : \"a\\\"b\\\\c\\/\\u00e9\\ud83d\\ude00\\n\" } }",
       "a\"b\\c/\xc3\xa9\xf0\x9f\x98\x80\n"},
      {"empty invite", R"({"PairDevice":{"invite":""}})", ""},
      {"trailing text", R"({"PairDevice":{"invite":"x"}} x)", std::nullopt},
      {"another field", R"({"PairDevice":{"invite":"x","more":1}})", std::nullopt},
      {"not a string", R"({"PairDevice":{"invite":7}})", std::nullopt},
      {"unfinished", R"({"PairDevice":{"invite":"x)", std::nullopt},
      {"lone low surrogate", R"({"PairDevice":{"invite":"\udc00"}})", std::nullopt},
      {"high surrogate alone", R"({"PairDevice":{"invite":"\ud800x"}})", std::nullopt},
      {"bad escape", R"({"PairDevice":{"invite":"\q"}})", std::nullopt},
      {"raw control character", "{\"PairDevice\":{\"invite\":\"a\tb\"}}", std::nullopt},
      {"invalid UTF-8", "{\"PairDevice\":{\"invite\":\"\xff\"}}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = orba::decode_operation(operation(c.json));
    if (!c.invite) {
      EXPECT_FALSE(decoded) << c.name;
      continue;
    }
    ASSERT_TRUE(decoded && *decoded) << c.name;
    const auto* pair = (*decoded)->get_if<OrbaOperation::PairDevice>();
    ASSERT_TRUE(pair) << c.name;
    EXPECT_EQ(pair->invite, *c.invite) << c.name;
  }
  // Other operations still go through the typed reader.
  auto other = orba::decode_operation(operation(OrbaOperation(OrbaOperation::ToggleSidebar{}).to_json()));
  EXPECT_TRUE(other && *other) << (other ? "" : other.error().message);
}

}  // namespace
