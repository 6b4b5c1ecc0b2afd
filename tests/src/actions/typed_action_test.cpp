// The serialised forms of the typed actions: text <-> value for every kind of field, and the
// exact errors of the strict reader.

#include "src/actions/typed_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orba {
namespace {

using A = OrbaAction;
using O = OrbaOperation;

// Texts that decode, what they decode to, and how the value writes back.

TEST(TypedActionJson, ActionsRoundTrip) {
  // One case for each OrbaAction alternative, paired with its exact text. Fields are written in
  // declaration order. An alternative without fields, such as CyclePreferredQuality, is written as
  // a bare string; the others as a single-key map. The SetHistoryEntry time is the largest 64-bit
  // unsigned value, which must pass through without loss.
  const std::vector<std::pair<OrbaAction, std::string>> cases = {
      {A::LikeVideo{"v"}, R"({"LikeVideo":{"video_id":"v"}})"},
      {A::SetVideoLiked{"abc", true}, R"({"SetVideoLiked":{"video_id":"abc","liked":true}})"},
      {A::AddToQueue{"v"}, R"({"AddToQueue":{"video_id":"v"}})"},
      {A::SetQueueMembership{"v", false}, R"({"SetQueueMembership":{"video_id":"v","queued":false}})"},
      {A::SetHistoryEntry{"o", "v", 18446744073709551615ULL, true, "m"},
       R"({"SetHistoryEntry":{"owner_id":"o","video_id":"v","watched_at_ms":18446744073709551615,"present":true,"mutation_id":"m"}})"},
      {A::ClearHistory{"o", 5, "c"}, R"({"ClearHistory":{"owner_id":"o","cleared_at_ms":5,"clear_id":"c"}})"},
      {A::ToggleSubscription{"c"}, R"({"ToggleSubscription":{"channel_id":"c"}})"},
      {A::SetSubscription{"c", true}, R"({"SetSubscription":{"channel_id":"c","subscribed":true}})"},
      {A::SetSetting{FeatureToggle::DeArrowThumbnails, true},
       R"({"SetSetting":{"setting":"DeArrowThumbnails","enabled":true}})"},
      {A::CyclePreferredQuality{}, R"("CyclePreferredQuality")"},
      {A::SetPreferredQuality{"720p"}, R"({"SetPreferredQuality":{"quality":"720p"}})"},
      {A::SetSponsorCategory{SegmentCategory::SelfPromo, SegmentAction::Skip},
       R"({"SetSponsorCategory":{"category":"SelfPromo","mode":"Skip"}})"},
      {A::LikeComment{"v", 3, ""}, R"({"LikeComment":{"video_id":"v","index":3,"comment_id":""}})"},
      {A::SetCommentLiked{"c", false}, R"({"SetCommentLiked":{"comment_id":"c","liked":false}})"},
      {A::ReplyToComment{"v", 0, "c", "hi"}, R"({"ReplyToComment":{"video_id":"v","index":0,"comment_id":"c","text":"hi"}})"},
      {A::SetCommentReply{"c", "r", "t\n\"q\"", false},
       R"({"SetCommentReply":{"comment_id":"c","reply_id":"r","text":"t\n\"q\"","active":false}})"},
  };
  // Ties the table to the variant, so an alternative added without a case fails here.
  ASSERT_EQ(cases.size(), std::variant_size_v<OrbaAction::Value>);
  for (const auto& [action, text] : cases) {
    SCOPED_TRACE(text);
    // Both writers must agree: the direct text, and the JSON value tree turned into a string.
    EXPECT_EQ(action.to_json(), text);
    EXPECT_EQ(json::to_string(action.to_json_value()), text);
    // Reading each text must give back a value equal to the one that wrote it.
    auto back = OrbaAction::from_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, action);
  }
  // A subscription change with its time writes it; one without reads and writes as before.
  const OrbaAction timed = A::SetSubscription{"c", false, 1700000000};
  const std::string timed_text = R"({"SetSubscription":{"channel_id":"c","subscribed":false,"changed_at":1700000000}})";
  EXPECT_EQ(timed.to_json(), timed_text);
  EXPECT_EQ(OrbaAction::from_json(timed_text), timed);
}

// Routes without a payload, such as Home and Settings, are written as a string. Routes with a
// payload, such as Watch and Search, are written as a single-key map. The quote in the PairDevice
// invite is escaped.
TEST(TypedActionJson, OperationsRoundTrip) {
  const std::vector<std::pair<OrbaOperation, std::string>> cases = {
      {O::TogglePlayback{}, R"("TogglePlayback")"},
      {O::ToggleSidebar{}, R"("ToggleSidebar")"},
      {O::Share{"v"}, R"({"Share":{"video_id":"v"}})"},
      {O::Navigate{Route::Home{}}, R"({"Navigate":{"route":"Home"}})"},
      {O::Navigate{Route::Watch{"abc"}}, R"({"Navigate":{"route":{"Watch":"abc"}}})"},
      {O::Navigate{Route::Search{"a b"}}, R"({"Navigate":{"route":{"Search":"a b"}}})"},
      {O::Navigate{Route::Settings{}}, R"({"Navigate":{"route":"Settings"}})"},
      {O::OpenVideo{"v"}, R"({"OpenVideo":{"video_id":"v"}})"},
      {O::OpenChannel{"c"}, R"({"OpenChannel":{"channel_id":"c"}})"},
      {O::OpenPlaylist{"p"}, R"({"OpenPlaylist":{"playlist_id":"p"}})"},
      {O::Download{"v"}, R"({"Download":{"video_id":"v"}})"},
      {O::PairDevice("in\"vite"), R"({"PairDevice":{"invite":"in\"vite"}})"},
      {O::SyncDevices{}, R"("SyncDevices")"},
      {O::ApproveDevice{"p"}, R"({"ApproveDevice":{"peer_id":"p"}})"},
      {O::RevokeDevice{"p"}, R"({"RevokeDevice":{"peer_id":"p"}})"},
      {O::RecordHistory{"v"}, R"({"RecordHistory":{"video_id":"v"}})"},
      {O::RemoveHistory{"v"}, R"({"RemoveHistory":{"video_id":"v"}})"},
      {O::ClearHistory{}, R"("ClearHistory")"},
  };
  // Operations are checked only for the direct text and the read-back, not for a value tree.
  for (const auto& [op, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(op.to_json(), text);
    auto back = OrbaOperation::from_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, op);
  }
}

// Other spellings that read as the given action, and how it writes back.
TEST(TypedActionJson, LenientSpellingsDecode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"CyclePreferredQuality":null})", R"("CyclePreferredQuality")"},
      {R"( { "SetVideoLiked" : { "liked" : false , "video_id" : "v" , "extra" : [1, {"x": null}] } } )",
       R"({"SetVideoLiked":{"video_id":"v","liked":false}})"},
      {R"({"SetVideoLiked":["v",true]})", R"({"SetVideoLiked":{"video_id":"v","liked":true}})"},
      {R"({"SetSetting":{"setting":{"Autoplay":null},"enabled":true}})",
       R"({"SetSetting":{"setting":"Autoplay","enabled":true}})"},
      {R"({"LikeComment":{"video_id":"v","index":3,"comment_id":""}})",
       R"({"LikeComment":{"video_id":"v","index":3,"comment_id":""}})"},
      {"{\"SetPreferredQuality\":{\"quality\":\"\\u00e9\"}}", "{\"SetPreferredQuality\":{\"quality\":\"\xC3\xA9\"}}"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    auto a = OrbaAction::from_json(in);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->to_json(), out);
  }
  // Operations accept the same forms: a Search route as a map, and Home as a map with a null
  // payload.
  auto nav = OrbaOperation::from_json(R"({"Navigate":{"route":{"Search":"abc"}}})");
  ASSERT_TRUE(nav);
  EXPECT_EQ(*nav, OrbaOperation(O::Navigate{Route::Search{"abc"}}));
  auto home = OrbaOperation::from_json(R"({"Navigate":{"route":{"Home":null}}})");
  ASSERT_TRUE(home);
  EXPECT_EQ(*home, OrbaOperation(O::Navigate{Route::Home{}}));
}

// A text the reader must refuse, and the error message it should give.
struct Failure {
  std::string text;
  std::string message;  // exact; empty: any message
};

TEST(TypedActionJson, ActionReaderErrors) {
  // The toggle names, in the order the reader lists them in its unknown-variant message.
  const std::string toggles =
      "`SponsorBlock`, `DeArrow`, `DeArrowTitles`, `DeArrowThumbnails`, `ReturnDislike`, `Autoplay`, `ShowComments`";
  // Name matching is case-sensitive: "dearrow", "selfpromo" and "skip" are all refused. An integer
  // of -1 is an invalid value, while 1.0 is an invalid type. 1e3 and 2^64 are refused with any
  // message. Bare "ClearHistory" fails as an action because the action has fields; as an operation
  // it has none (see below). Trailing text and empty input are refused too.
  const std::vector<Failure> cases = {
      {R"("SetVideoLiked")", "invalid type: unit variant, expected struct variant"},
      {R"({"SetVideoLiked":["v"]})", "invalid length 1, expected struct variant OrbaAction::SetVideoLiked with 2 elements"},
      {R"({"AddToQueue":[]})", "invalid length 0, expected struct variant OrbaAction::AddToQueue with 1 element"},
      {R"({"SetVideoLiked":["v",true,1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"SetVideoLiked":{"video_id":"v"}})", "missing field `liked`"},
      {R"({"SetVideoLiked":{"video_id":"v","video_id":"w","liked":true}})", "duplicate field `video_id`"},
      {R"({"LikeComment":{"video_id":"v","index":-1,"comment_id":""}})", "invalid value: integer `-1`, expected u64"},
      {R"({"LikeComment":{"video_id":"v","index":1.0,"comment_id":""}})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"LikeComment":{"video_id":"v","index":1e3,"comment_id":""}})", ""},
      {R"({"LikeComment":{"video_id":"v","index":18446744073709551616,"comment_id":""}})", ""},
      {R"({"SetSetting":{"setting":"dearrow","enabled":true}})", "unknown variant `dearrow`, expected one of " + toggles},
      {R"({"SetSponsorCategory":{"category":"selfpromo","mode":"skip"}})",
       "unknown variant `selfpromo`, expected one of `Sponsor`, `SelfPromo`, `Interaction`, `Intro`, `Outro`, "
       "`Preview`, `MusicOfftopic`, `Filler`"},
      {R"({"SetSponsorCategory":{"category":"Sponsor","mode":"skip"}})",
       "unknown variant `skip`, expected one of `Skip`, `Show`, `Disabled`"},
      {R"({"SetSetting":{"setting":{"Autoplay":1},"enabled":true}})", "invalid type: integer `1`, expected unit variant"},
      {R"("ClearHistory")", "invalid type: unit variant, expected struct variant"},
      {R"("Unknown")", ""},
      {R"({"CyclePreferredQuality":{}})", "invalid type: map, expected unit variant"},
      {R"({"SetVideoLiked":{"video_id":"v","liked":"yes"}})", "invalid type: string, expected a boolean"},
      {R"({"SetVideoLiked":{"video_id":"v","liked":true},"AddToQueue":{"video_id":"v"}})",
       "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(5)", "invalid type: integer `5`, expected string or map"},
      {R"([])", "invalid type: sequence, expected string or map"},
      {R"("CyclePreferredQuality" x)", ""},
      {R"({"SetVideoLiked":{"video_id":"v","liked":true}} {})", ""},
      {"", ""},
  };
  // Every case must fail; the message is compared only when the case gives one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = OrbaAction::from_json(c.text);
    ASSERT_FALSE(a);
    if (!c.message.empty()) {
      EXPECT_EQ(a.error().message, c.message);
    }
  }
  // The unknown-variant wording lists every name of the type in order.
  auto unknown = OrbaAction::from_json(R"("Unknown")");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message.starts_with("unknown variant `Unknown`, expected one of `LikeVideo`, `SetVideoLiked`"));
  EXPECT_TRUE(unknown.error().message.ends_with("`SetCommentReply`"));
}

TEST(TypedActionJson, OperationReaderErrors) {
  const std::vector<Failure> cases = {
      {R"({"Navigate":[]})", "invalid length 0, expected struct variant OrbaOperation::Navigate with 1 element"},
      {R"({"Navigate":{"route":"Watch"}})", "invalid type: unit variant, expected newtype variant"},
      {R"({"Navigate":{"route":{"Watch":5}}})", "invalid type: integer `5`, expected a string"},
      {R"({"Navigate":{"route":"home"}})", ""},
      {R"({"TogglePlayback":true})", "invalid type: boolean `true`, expected unit variant"},
      {R"({"PairDevice":"SECRET-INVITE"})", "invalid type: string, expected struct variant OrbaOperation::PairDevice"},
      {R"({"PairDevice":{"invite":["SECRET-INVITE"]}})", "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto o = OrbaOperation::from_json(c.text);
    ASSERT_FALSE(o);
    if (!c.message.empty()) {
      EXPECT_EQ(o.error().message, c.message);
    }
    // No message may contain "SECRET", so refusals of the PairDevice payload never repeat the text
    // they were given. A string payload is reported only by its type.
    EXPECT_EQ(o.error().message.find("SECRET"), std::string::npos);
  }
  // The operation ClearHistory has no fields, unlike the action of the same name, so the bare
  // string is read.
  auto clear = OrbaOperation::from_json(R"("ClearHistory")");
  ASSERT_TRUE(clear);
  EXPECT_TRUE(clear->get_if<O::ClearHistory>());
}

// The depth limit counts every level, including values that are skipped. nested(127) gives the
// outer object and the fields object plus 125 brackets, and is accepted. nested(128) is one level
// deeper and is refused.
TEST(TypedActionJson, NestingCountsSkippedValues) {
  auto nested = [](int levels) {
    // The outer object and the fields object are two levels; the skipped value holds the rest.
    std::string skipped;
    for (int i = 0; i < levels - 2; ++i) skipped += "[";
    for (int i = 0; i < levels - 2; ++i) skipped += "]";
    return R"({"AddToQueue":{"video_id":"v","skip":)" + skipped + "}}";
  };
  // Exactly at the limit: accepted.
  EXPECT_TRUE(OrbaAction::from_json(nested(127)));
  EXPECT_FALSE(OrbaAction::from_json(nested(128)));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(OrbaAction::from_json(R"({"AddToQueue":{"video_id":")" + std::string(300, '[') + "\"}}"));
}

// The lone 0xFF byte is written as U+FFFD (EF BF BD) rather than copied, so the output stays valid
// UTF-8.
TEST(TypedActionJson, WriterReplacesInvalidUtf8) {
  const OrbaAction a = A::AddToQueue{std::string("a\xFF", 2)};
  EXPECT_EQ(a.to_json(), "{\"AddToQueue\":{\"video_id\":\"a\xEF\xBF\xBD\"}}");
}

// debug() lists fields in declaration order. Strings are quoted and escaped, enum values are bare,
// and a fieldless alternative is its name alone. The PairDevice invite is shown only as
// <redacted>.
TEST(TypedActionDebug, FieldsInOrderAndSecretsHidden) {
  EXPECT_EQ(OrbaAction(A::SetVideoLiked{"abc", true}).debug(), R"(SetVideoLiked { video_id: "abc", liked: true })");
  EXPECT_EQ(OrbaAction(A::CyclePreferredQuality{}).debug(), "CyclePreferredQuality");
  EXPECT_EQ(OrbaAction(A::SetSponsorCategory{SegmentCategory::Filler, SegmentAction::Show}).debug(),
            "SetSponsorCategory { category: Filler, mode: Show }");
  EXPECT_EQ(OrbaAction(A::LikeComment{"v\"", 3, ""}).debug(), R"(LikeComment { video_id: "v\"", index: 3, comment_id: "" })");
  EXPECT_EQ(OrbaOperation(O::Navigate{Route::Watch{"x"}}).debug(), R"(Navigate { route: Watch("x") })");
  EXPECT_EQ(OrbaOperation(O::PairDevice("secret")).debug(), "PairDevice { invite: <redacted> }");
}

TEST(TypedActionTables, ContractsAndFlags) {
  const std::vector<std::pair<OrbaOperation, int>> contracts = {
      {O::TogglePlayback{}, 2}, {O::ToggleSidebar{}, 2}, {O::Share{}, 1},          {O::Navigate{}, 2},
      {O::OpenVideo{}, 2},      {O::OpenChannel{}, 2},   {O::OpenPlaylist{}, 2},   {O::Download{}, 1},
      {O::PairDevice{}, 1},     {O::SyncDevices{}, 1},   {O::ApproveDevice{}, 1},  {O::RevokeDevice{}, 1},
      {O::RecordHistory{}, 1},  {O::RemoveHistory{}, 1}, {O::ClearHistory{}, 1},
  };
  // Like the round-trip table, this fails if an operation alternative has no row.
  ASSERT_EQ(contracts.size(), std::variant_size_v<OrbaOperation::Value>);
  for (const auto& [op, contract] : contracts) EXPECT_EQ(operation_contract(op), contract) << op.name();

  for (std::size_t i = 0; i < std::variant_size_v<OrbaAction::Value>; ++i) {
    OrbaAction a;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((i == I ? (a.value.emplace<I>(), 0) : 0), ...);
    }(std::make_index_sequence<std::variant_size_v<OrbaAction::Value>>{});
    // Only these four alternatives are expected to carry the flag; every other alternative must
    // not.
    const bool expected = a.name() == "AddToQueue" || a.name() == "SetQueueMembership" ||
                          a.name() == "ReplyToComment" || a.name() == "SetCommentReply";
    EXPECT_EQ(action_flag(a), expected) << a.name();
  }
}

}  // namespace
}  // namespace orba
