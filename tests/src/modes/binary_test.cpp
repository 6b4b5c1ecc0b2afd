// The real `orba` executable as a subprocess, in an environment of the test's making: temporary
// home and XDG folders, a PATH whose only yt-dlp is the fake (or none), the loopback guard on.
// Nothing it does can leave the machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>

#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"
#include "tests/support/paths.h"
#include "tests/vesk/media/test_clips.h"
#include "vesk/net/subprocess.h"

namespace orba {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orba_test::FakeReply;
using orba_test::FakeYtDlp;
using orba_test::fake_ytdlp_tools;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;
using orba_test::TempDir;

// A run that does not finish leaves status -1 and both outputs empty, so status checks fail
// instead of passing by chance.
struct Ran {
  int status = -1;
  std::string out, err;
};

// A private home; `path` is the whole PATH.
class OrbaProcess {
 public:
  // `path` is used as the whole PATH, so only tools in its folders can be found.
  explicit OrbaProcess(std::string path) : path_(std::move(path)) {}
  const TempDir& home() const { return home_; }
  // Appended after the base variables; env applies assignments in order, so a key set here
  // replaces a base value of the same name.
  void set(std::string key, std::string value) { extra_.push_back(std::move(key) + "=" + std::move(value)); }
  // Leaves one of the variables set above out.
  void unset(std::string key) { unset_.push_back(std::move(key) + "="); }

  // The program is started through /usr/bin/env with -i, which begins from an empty environment,
  // so only the variables listed here and those from set() reach it.
  Ran run(const std::vector<std::string>& args, std::chrono::milliseconds limit = 60s) const {
    std::vector<std::string> argv = {"-i",
                                     "PATH=" + path_,
                                     "HOME=" + home_.path().string(),
                                     "XDG_DATA_HOME=" + (home_ / "data").string(),
                                     "XDG_STATE_HOME=" + (home_ / "state").string(),
                                     "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                                     "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                     "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
                                     "ORBA_TEST_LOOPBACK_ONLY=1",
                                     "PULSE_SERVER=unix:/nonexistent/pulse",
                                     "ALSA_CONFIG_PATH=/nonexistent/alsa.conf"};
    // Drops the base entries that begin with an unset key; the "=" kept in each key stops a name
    // from matching a longer one it is a prefix of. Runs before extra_ is appended, so set()
    // values are never removed.
    std::erase_if(argv, [this](const std::string& word) {
      return std::any_of(unset_.begin(), unset_.end(),
                         [&word](const std::string& key) { return word.starts_with(key); });
    });
    argv.insert(argv.end(), extra_.begin(), extra_.end());
    // The freshly built executable under the build folder, after all variable assignments so env
    // treats it as the command.
    argv.push_back((orba_test::binary_dir() / "src" / "orba").string());
    argv.insert(argv.end(), args.begin(), args.end());
    // Runs env on the list, within the bounds given, which include `limit`.
    const auto outcome = vesk::run_with_bounds("/usr/bin/env", argv, {1 << 20, limit});
    const auto* done = std::get_if<vesk::RunFinished>(&outcome);
    // Any outcome other than a finished run, such as one past its limit, gives the default Ran.
    if (!done) return {};
    return {done->status, done->out, done->err};
  }

 private:
  TempDir home_;
  std::string path_;
  std::vector<std::string> extra_;
  std::vector<std::string> unset_;
};

// Counts only files, so folders the program creates but leaves empty still give 0.
std::size_t files_below(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_directory() ? 0 : 1;
  return n;
}

TEST(OrbaBinary, WithoutADisplayOneLineAndNothingWritten) {
  TempDir tools_dir;
  OrbaProcess orba(fake_ytdlp_tools(tools_dir.path()).string());
  // With -i no DISPLAY or WAYLAND_DISPLAY reaches the program, so every form of arguments must
  // fail the same way.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--route", "home"}, {"--narrow"}}) {
    const Ran ran = orba.run(args);
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err,
              "Error: NoDisplay { message: \"Orba needs a graphical session, and neither DISPLAY nor WAYLAND_DISPLAY "
              "is set (for a virtual display, run it under `xvfb-run -a`)\" }\n");
  }
  // Checked after all three runs, so none of them may write anything to the home.
  EXPECT_EQ(files_below(orba.home().path()), 0u);

  // DISPLAY names a server that is not there (a stale session): the same one line at once, not
  // a run with no window that never ends, and nothing above it, whatever the runtime folder
  // (without one, Wayland's library would have its own say as the window system is looked for).
  int n = 901;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
  // (Nothing: the private one; "unset": none at all.)
  for (const std::optional<std::string>& runtime : {std::optional<std::string>{}, std::optional<std::string>{"unset"},
                                                   std::optional<std::string>{""}, std::optional<std::string>{"run"}}) {
    SCOPED_TRACE("XDG_RUNTIME_DIR " + runtime.value_or("private"));
    // A new process, and so a new empty home, for each case, for the check at the end of the loop.
    OrbaProcess stale((tools_dir / "tools").string());
    stale.set("DISPLAY", ":" + std::to_string(n));
    // "unset" is a marker, not a folder: it drops the variable; "" and "run" set it to an empty
    // value and a relative path.
    if (runtime == "unset") stale.unset("XDG_RUNTIME_DIR");
    else if (runtime) stale.set("XDG_RUNTIME_DIR", *runtime);
    // A shorter limit than the default, so a run that never ends fails as status -1 sooner.
    const Ran ran = stale.run({"--route", "home"}, 20s);
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_EQ(ran.out, "");
    // Only the start is fixed, since the window system's reason follows it; the single newline
    // being last means the message is exactly one line.
    EXPECT_TRUE(ran.err.starts_with("Error: NoDisplay { message: \"Orba needs a graphical session, and the window "
                                    "system could not be started: ") &&
                ran.err.find('\n') == ran.err.size() - 1)
        << ran.err;
    EXPECT_EQ(files_below(stale.home().path()), 0u);
  }
}

TEST(OrbaBinary, YtdlpProbeStatuses) {
  TempDir tools_dir;
  const fs::path tools = fake_ytdlp_tools(tools_dir.path());
  // No yt-dlp on PATH: an error, status 1.
  OrbaProcess bare(tools.string());
  // Without a yt-dlp on PATH the probe stops while building the backend.
  const Ran missing = bare.run({"--probe-ytdlp"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "probe-ytdlp: constructing the yt-dlp backend…\n"
            "Error: \"yt-dlp backend: yt-dlp not runnable: could not start yt-dlp: No such file or directory\"\n");

  // The fake finds nothing: status 2.
  FakeYtDlp fake;
  // Output of a search that reached yt-dlp but found no entries.
  fake.set_reply({.out = R"({"entries": []})"});
  // The fake's folder comes first, so its yt-dlp is the one found.
  OrbaProcess with_fake(fake.dir().string() + ":" + tools.string());
  const Ran empty = with_fake.run({"--probe-ytdlp=cats"});
  // Status 2 tells "reached yt-dlp, nothing parsed" apart from status 1, "could not run it".
  EXPECT_EQ(empty.status, 2) << empty.err;
  EXPECT_EQ(empty.out,
            "probe-ytdlp: backend = yt-dlp 2024.08.06\n"
            "probe-ytdlp: searching YouTube for \"cats\" …\n"
            "  0 REAL results from YouTube:\n");
  // ends_with, since other lines come before the final message on stderr.
  EXPECT_TRUE(empty.err.ends_with("probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.\n"))
      << empty.err;
}

TEST(OrbaBinary, ScrollBenchInItsThreeForms) {
  TempDir tools_dir;
  OrbaProcess orba(fake_ytdlp_tools(tools_dir.path()).string());
  // No display is named for the program: its frames are presented into a picture in memory.
  const struct {
    std::vector<std::string> args;
    std::string header;
  } cases[] = {
      {{"--bench-scroll", "10"}, "orba scroll bench: 80 Home cards, 1280x900, 10 scroll frames"},
      {{"--bench-scroll=10", "--watch"}, "orba scroll bench: watch page (player + 60 comments), 1280x900, 10 scroll frames"},
      {{"--loaded", "--bench-scroll", "+10", "--watch"},
       "orba scroll bench: watch page (player + 60 comments) [loaded+paused player], 1280x900, 10 scroll frames"},
  };
  for (const auto& c : cases) {
    const Ran ran = orba.run(c.args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(ran.out.starts_with(c.header + ", presented in memory (no display is named)\n  load average ")) << ran.out;
    // Each fragment must appear somewhere in the report; their order is not checked.
    for (const char* line : {"\n\n  BASELINE (re-solve)  frame(total)  median ", "\n  FAST (reposition)    frame(total)  median ",
                             "\n  FAST (reposition)      event med/max ",
                             "\n  FAST (reposition)      per frame: painted ",
                             "\n  (re-solve: every layout cache dropped before each frame's layout computation)\n",
                             "\n\n  scroll frames took the reposition-only fast path: yes (compute_layout skipped)\n",
                             "\n  FAST-path median frame (incl. sync): ", "\n  load average after: "}) {
      EXPECT_NE(ran.out.find(line), std::string::npos) << line << "\n" << ran.out;
    }
    EXPECT_NE(ran.out.find("ms | CPU median "), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(" | present med/max "), std::string::npos) << ran.out;
  }
}

// Each run lasts the probe's whole 20 seconds, so the two run side by side. The junk run ends
// through the at-once path (status 3 with GStreamer still running).
TEST(OrbaBinary, EngineProbeDecodesAClipAndGivesThreeForJunk) {
  // A short VP8 WebM clip made for the test; its 160x90 matches the width and height in the stream
  // line below.
  auto clip = orba_test::make_clip({orba_test::ClipKind::WebmVp8, 30, 160, 90, 10, 10});
  ASSERT_TRUE(clip) << clip.error();
  LoopbackServer server;
  server.route("/clip.webm", ScriptedReply::text(std::string(clip->begin(), clip->end())));
  // 16384 bytes of 'j', served as if it were a WebM file, so the engine has nothing it can decode.
  server.route("/junk.webm", ScriptedReply::text(std::string(16384, 'j')));
  TempDir tools_dir;
  const fs::path tools = fake_ytdlp_tools(tools_dir.path());
  // The tab-separated line the fake prints, one field for each item of the --print template
  // checked at the end of the test.
  const auto stream_line = [&](std::string_view target) {
    return "\"" + server.url(target) + "\"\t160\t90\t10\t\"144p\"\tNA\t\"webm\"\t\"vp8\"\t\"none\"\n";
  };
  FakeYtDlp clip_fake, junk_fake;
  clip_fake.set_reply({.out = stream_line("/clip.webm")});
  junk_fake.set_reply({.out = stream_line("/junk.webm")});
  OrbaProcess clip_run(clip_fake.dir().string() + ":" + tools.string());
  OrbaProcess junk_run(junk_fake.dir().string() + ":" + tools.string());

  // Both runs go at once on their own threads, so the test waits about one probe's length, not
  // two.
  auto good = std::async(std::launch::async, [&] { return clip_run.run({"--probe-engine", "abc"}); });
  // The --probe-gst form runs the same probe as --probe-engine, as its "probe-engine:" lines show.
  auto bad = std::async(std::launch::async, [&] { return junk_run.run({"--probe-gst=abc"}); });
  const Ran decoded = good.get();
  const Ran junk = bad.get();

  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_TRUE(decoded.out.starts_with("probe-engine: resolved 144p; url(host)=" + server.url("/clip.webm") +
                                      "\nprobe-engine: engine real_decode=true (decode compiled=true)\n"))
      << decoded.out;
  EXPECT_NE(decoded.out.find("\n  frame 1: 160x90 pts="), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("probe-engine: REAL playback through the media engine — "), std::string::npos);

  // Status 3 means the engine gave no frame.
  EXPECT_EQ(junk.status, 3) << junk.err;
  EXPECT_NE(junk.out.find("probe-engine: 0 DISTINCT frames; final pos=0ms dur=Nonems"), std::string::npos)
      << junk.out;
  EXPECT_TRUE(junk.err.ends_with(
      "probe-engine: the media engine produced NO frame (errored=true) — reported honestly, not faked.\n"))
      << junk.err;
  // The last call the fake saw: a format choice that prefers https streams with both video and
  // audio, the print template, and the id turned into a watch URL.
  EXPECT_EQ(junk_fake.calls().back(), (std::vector<std::string>{
                                          "--no-warnings", "--no-playlist", "-f",
                                          "best[protocol^=https][vcodec!=none][acodec!=none]/best[ext=mp4][protocol^="
                                          "https]/best[protocol^=https]/best",
                                          "--print",
                                          "%(url)j\t%(width)j\t%(height)j\t%(fps)j\t%(format_note)j\t%(resolution)j\t%("
                                          "ext)j\t%(vcodec)j\t%(acodec)j",
                                          "https://www.youtube.com/watch?v=abc"}));
}

}  // namespace
}  // namespace orba
