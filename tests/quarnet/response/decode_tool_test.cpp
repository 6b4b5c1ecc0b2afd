// quarnet-decode run as a real subprocess on recorded and hand-made replies.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"

// Runs the quarnet-decode binary as a child process and checks its exit status and exact stdout
// for each subcommand and input file. run_tool prepends the tool path, spawns the child with
// stdout sent into a pipe and stderr sent to /dev/null, reads the pipe to end of file and then
// waits for the exit code. In the expected results, status 0 comes with an "ok":true summary of
// per-kind counts and a warning count, 1 comes with an "ok":false JSON error on stdout, and 2
// marks bad usage or an unusable input path. The recorded-reply tests get their fixture root
// through ORBA_REQUIRE_SHARED.
extern char** environ;

namespace {

// status stays -1 when the pipe or spawn fails or the child does not exit normally; out collects
// every byte the child wrote to stdout.
struct ToolRun {
  int status = -1;
  std::string out;
};

// args is taken by value so the tool path can be inserted as argv[0]; the argv pointers point into
// these strings, so args must stay alive until posix_spawn returns.
ToolRun run_tool(std::vector<std::string> args) {
  const std::string tool = (orba_test::binary_dir() / "tools/quarnet-decode/quarnet-decode").string();
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // If the pipe cannot be made, the default ToolRun (status -1, empty out) is returned.
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the pipe's write end becomes stdout and the read end is closed, so the child
  // holds no reader.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading, or read would never see end of file
  // while this process still holds a writer.
  close(fds[1]);
  ToolRun run;
  if (rc == 0) {
    // Reading until read returns 0 before calling waitpid keeps a child with large output from
    // blocking on a full pipe while the parent waits.
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(fds[0], buf.data(), buf.size())) > 0) run.out.append(buf.data(), static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS is only meaningful when WIFEXITED holds; a child killed by a signal is reported
    // as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(fds[0]);
  return run;
}

TEST(QuarnetDecodeTool, RecordedReplies) {
  ORBA_REQUIRE_SHARED(shared);
  const auto fixtures = shared / "fixtures/innertube";
  const ToolRun search = run_tool({"search", (fixtures / "search/search_youtubesearchextractor_channel_2.json").string()});
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(search.out,
            R"({"ok":true,"items":{"channelRenderer":20,"continuationItemRenderer":1,"itemSectionRenderer":1},"warnings":0})"
            "\n");

  const ToolRun cont = run_tool({"search", (fixtures / "search_cont/search_youtubesearchextractor_all_3.json").string()});
  // This continuation fixture has no top-level contents, so the search subcommand fails with
  // status 1 and reports the missing field as JSON.
  EXPECT_EQ(cont.status, 1);
  EXPECT_EQ(cont.out, "{\"ok\":false,\"error\":\"missing field `contents`\"}\n");
}

TEST(QuarnetDecodeTool, RecordedPages) {
  ORBA_REQUIRE_SHARED(shared);
  const auto fixtures = shared / "fixtures/innertube";
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"watch", "watch/youtubecommentsextractor_pinned_2.json"},
       R"({"ok":true,"lists":{"results":{"videoPrimaryInfoRenderer":1,"videoSecondaryInfoRenderer":1,)"
       R"("itemSectionRenderer":1,"other":1},"related":{"lockupViewModel":20,"continuationItemRenderer":1},)"
       R"("panels":{"comments":1,"other":4}},"warnings":1})"},
      {{"comments", "comments/youtubecommentsextractor_pinned_3.json"},
       R"({"ok":true,"lists":{"items":{"commentThreadRenderer":20,"continuationItemRenderer":1,"commentsHeaderRenderer":1},)"
       R"("mutations":{"commentEntityPayload":20,"commentSurfaceEntityPayload":20,)"
       R"("engagementToolbarStateEntityPayload":20,"other":41}},"warnings":0})"},
      {{"channel", "browse_channel_tab/youtubechannelextractor_kurzgesagt_2.json"},
       R"({"ok":true,"lists":{"tabs":{"tab":7},"items":{"videoRenderer":30,"continuationItemRenderer":1,)"
       R"("richItemRenderer":30}},"warnings":0})"},
      {{"playlist", "browse_cont/youtubeplaylistextractor_hugeplaylist_3.json"},
       R"({"ok":true,"lists":{"sidebar":{"playlistSidebarPrimaryInfoRenderer":1}},"warnings":0})"},
  };
  // args[1] is appended to each failure message so the failing fixture is named.
  for (const auto& [args, want] : runs) {
    const ToolRun run = run_tool({args[0], (fixtures / args[1]).string()});
    EXPECT_EQ(run.status, 0) << args[1];
    EXPECT_EQ(run.out, want + "\n") << args[1];
  }
  // This playlist fixture has no responseContext, which the playlist subcommand requires.
  const ToolRun playlist = run_tool({"playlist", (fixtures / "browse_playlist/youtubeplaylistextractor_learningplaylist_2.json").string()});
  EXPECT_EQ(playlist.status, 1);
  EXPECT_EQ(playlist.out, "{\"ok\":false,\"error\":\"missing field `responseContext`\"}\n");
}

TEST(QuarnetDecodeTool, HandMadeRepliesAndUsage) {
  orba_test::TempDir tmp;
  // The ofstream temporary flushes and closes at the end of its statement, so the file is complete
  // before its path is returned.
  const auto write = [&](const char* name, const char* body) {
    std::ofstream(tmp / name) << body;
    return (tmp / name).string();
  };
  const auto trending = write("trending.json", R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[
      {"tabRenderer":{"content":{"sectionListRenderer":{"contents":[
        {"videoRenderer":{"videoId":"a","thumbnail":{},"title":"A"}},{"videoRenderer":{}},{"adSlotRenderer":{}}]}}}}]}}})");
  // Of the three entries, the full videoRenderer counts, the empty one becomes the single warning,
  // and going by the counts the adSlotRenderer is tallied as "none".
  const ToolRun t = run_tool({"trending", trending});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, R"({"ok":true,"items":{"videoRenderer":1,"none":1},"warnings":1})" "\n");

  const auto error = write("error.json", R"({"error":{"code":400,"message":"Request contains an invalid argument."}})");
  // A well-formed error reply decodes as ok with no items, while a reply without an "error" key
  // fails with status 1.
  const ToolRun e = run_tool({"error", error});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, R"({"ok":true,"items":{},"warnings":0})" "\n");
  const ToolRun not_error = run_tool({"error", trending});
  EXPECT_EQ(not_error.status, 1);
  EXPECT_EQ(not_error.out, "{\"ok\":false,\"error\":\"missing field `error`\"}\n");

  // An unknown subcommand, a missing path argument and a path that does not exist all exit with
  // status 2.
  EXPECT_EQ(run_tool({"video", error}).status, 2);
  EXPECT_EQ(run_tool({"search"}).status, 2);
  EXPECT_EQ(run_tool({"search", (tmp / "absent.json").string()}).status, 2);
}

TEST(QuarnetDecodeTool, InputsThatAreNotRegularFilesAreRefused) {
  orba_test::TempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);  // no writer: reading it would wait forever
  // A directory, a FIFO and a character device must each be refused with status 2 before anything
  // is written to stdout.
  for (const auto& path : {tmp.path(), tmp / "fifo", std::filesystem::path("/dev/null")}) {
    const ToolRun run = run_tool({"error", path.string()});
    EXPECT_EQ(run.status, 2) << path;
    EXPECT_EQ(run.out, "") << path;
  }
}

}  // namespace
