// quarnet-map run as a real subprocess on recorded replies and on files it must refuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "lib/json/read.h"
#include "tests/support/paths.h"
#include "vesk/net/subprocess.h"

namespace {

namespace fs = std::filesystem;

// Launches the built quarnet-map binary as a child process with the given arguments, bounded by 16
// << 20 = 16,777,216 for the first RunBounds value and 30 seconds for the second. Any outcome
// other than RunFinished records a non-fatal failure and returns a default RunFinished, so the
// calling test goes on and its status and output expectations fail visibly instead of crashing.
vesk::RunFinished run_tool(std::vector<std::string> args) {
  const std::string tool = (orba_test::binary_dir() / "tools/quarnet-map/quarnet-map").string();
  auto outcome = vesk::run_with_bounds(tool, args, vesk::RunBounds{std::size_t{16} << 20, std::chrono::seconds(30)});
  if (const auto* done = std::get_if<vesk::RunFinished>(&outcome)) return *done;
  ADD_FAILURE() << "quarnet-map did not run to its end";
  return {};
}

// The value at a path of member names ("value.items.length") as compact JSON.
std::string at(const std::string& out, std::initializer_list<std::string_view> path) {
  // Output that does not parse comes back as a marker that embeds the raw text, so a failing
  // EXPECT_EQ prints what the tool actually wrote.
  auto doc = json::parse(out);
  if (!doc) return "<not JSON: " + out + ">";
  json::Element e = doc->root();
  // Each key is looked up as an object member, so "length" and "ctoken" are member names in the
  // tool's output, not array operations; the first key that cannot be followed is named in the
  // returned marker.
  for (auto key : path) {
    if (!e.is_object()) return "<no " + std::string(key) + ">";
    auto m = json::member(json::Object(e), key);
    if (!m) return "<no " + std::string(key) + ">";
    e = *m;
  }
  // Compact JSON keeps string quotes, which is why expected strings are written as "\"present\""
  // while numbers, true and null are bare.
  return json::to_compact(e);
}

// One run per subcommand on a recorded reply; each exit status of 0 is checked with stderr
// attached so a refusal shows its reason.
TEST(QuarnetMapTool, OneRecordedReplyOfEachKind) {
  ORBA_REQUIRE_SHARED(shared);
  const fs::path dir = shared / "fixtures/innertube";

  auto search = run_tool({"search", (dir / "search/search_youtubesearchextractor_channel_2.json").string()});
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(at(search.out, {"ok"}), "true");
  EXPECT_EQ(at(search.out, {"value", "items", "length"}), "20");
  EXPECT_EQ(at(search.out, {"value", "items", "ctoken"}), "\"present\"");
  EXPECT_EQ(at(search.out, {"value", "corrected_query"}), "null");
  // Single items sit inside an array that at() cannot index, so these values are found as raw
  // substrings of the compact output.
  EXPECT_NE(search.out.find(R"("handle":"@tutorialismic")"), std::string::npos);
  EXPECT_NE(search.out.find(R"("subscriber_count":234000)"), std::string::npos);

  // The watch subcommand takes the video id as a separate --id argument, and the test expects it
  // echoed back as value.id.
  auto watch = run_tool({"watch", (dir / "watch/stream_youtubestreamextractorcollaborators_8.json").string(), "--id", "3sbYbckT1VY"});
  EXPECT_EQ(watch.status, 0) << watch.err;
  EXPECT_EQ(at(watch.out, {"value", "id"}), "\"3sbYbckT1VY\"");
  EXPECT_EQ(at(watch.out, {"value", "view_count"}), "4821905");
  EXPECT_EQ(at(watch.out, {"value", "like_count"}), "31009");
  EXPECT_EQ(at(watch.out, {"value", "channel"}), "null");  // shown as lost, not left out
  EXPECT_EQ(at(watch.out, {"value", "related", "length"}), "20");
  EXPECT_EQ(at(watch.out, {"value", "top_comments", "ctoken"}), "\"present\"");

  auto comments = run_tool({"comments", (dir / "comments/youtubecommentsextractor_likesvotes_3.json").string()});
  EXPECT_EQ(comments.status, 0) << comments.err;
  EXPECT_EQ(at(comments.out, {"value", "comments", "length"}), "20");
  EXPECT_NE(comments.out.find(R"("like_count":2900)"), std::string::npos);
  // An empty warnings array means every item of this reply decoded without being skipped.
  EXPECT_EQ(at(comments.out, {"warnings"}), "[]");

  auto channel = run_tool({"channel", (dir / "browse_channel_tab/youtubechannelextractor_kurzgesagt_2.json").string()});
  EXPECT_EQ(channel.status, 0) << channel.err;
  EXPECT_EQ(at(channel.out, {"value", "handle"}), "\"@kurzgesagt\"");
  EXPECT_EQ(at(channel.out, {"value", "subscriber_count"}), "25000000");
  EXPECT_EQ(at(channel.out, {"value", "verification"}), "\"Verified\"");
  EXPECT_EQ(at(channel.out, {"value", "content", "length"}), "30");

  // The recorded playlist pages lack "responseContext": a copy with one.
  orba_test::TempDir tmp;
  // The inserted text goes right after the first '{', so it becomes the first member and its
  // trailing comma joins the existing ones; for example {"header":... becomes
  // {"responseContext":{},"header":....
  std::string body = orba_test::read_file(dir / "browse_playlist/youtubeplaylistextractor_learningplaylist_2.json");
  body.insert(body.find('{') + 1, R"("responseContext":{},)");
  // The temporary ofstream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(tmp / "playlist.json") << body;
  auto playlist = run_tool({"playlist", (tmp / "playlist.json").string(), "--id", "PL8dPuuaLjXtOAKed_MxxWBNaPno5h3Zs8"});
  EXPECT_EQ(playlist.status, 0) << playlist.err;
  EXPECT_EQ(at(playlist.out, {"value", "id"}), "\"PL8dPuuaLjXtOAKed_MxxWBNaPno5h3Zs8\"");
  EXPECT_EQ(at(playlist.out, {"value", "video_count"}), "49");
  EXPECT_EQ(at(playlist.out, {"value", "channel", "name"}), "\"CrashCourse\"");
}

// Unreadable input and bad usage end with status 2 and a message on stderr; JSON that parses but
// is not the expected reply ends with status 1 and an error member on stdout.
TEST(QuarnetMapTool, RefusedInputs) {
  orba_test::TempDir tmp;
  std::ofstream(tmp / "text.json") << "not json at all";
  std::ofstream(tmp / "empty.json") << "{}";

  // A directory path is passed where a file is expected.
  auto dir = run_tool({"search", tmp.path().string()});
  EXPECT_EQ(dir.status, 2);
  EXPECT_NE(dir.err.find("not a regular file"), std::string::npos) << dir.err;

  auto text = run_tool({"watch", (tmp / "text.json").string()});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.err.find("not JSON"), std::string::npos) << text.err;

  // absent.json is never written; only a non-empty stderr is required, not particular wording.
  auto missing = run_tool({"channel", (tmp / "absent.json").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_FALSE(missing.err.empty());

  // "video" is not one of the subcommands used above, so the tool prints usage even though the
  // file exists.
  auto usage = run_tool({"video", (tmp / "empty.json").string()});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage"), std::string::npos);

  // JSON that is no such reply: mapped nothing, said why.
  auto undecodable = run_tool({"search", (tmp / "empty.json").string()});
  // Status 1 rather than 2 separates a decode failure from input the tool could not read at all.
  EXPECT_EQ(undecodable.status, 1);
  EXPECT_EQ(at(undecodable.out, {"error"}), "\"could not extract data: missing field `contents`\"");
}

}  // namespace
