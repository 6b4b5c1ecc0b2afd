// The real `orba` executable, live, in a window on a private X server, where the sound output's
// opening never comes back (the stuck sink of tests/vesk/media/stuck_sound_sink.h, found through
// GST_PLUGIN_PATH and tried first): a video opened from the command palette is set up all the
// same (its stream is read from the loopback server), and SIGTERM closes the window and ends the
// program in order. The fake yt-dlp first on PATH lists the video and finds its stream; nothing
// leaves the machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/modes/launch.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"
#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "tests/vesk/media/test_clips.h"
#include "vesk/ui/window.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include "tests/vesk/window/test_xlib.h"

namespace orba {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orba_test::fake_ytdlp_tools;

// `orba` with no argument (the live application) in an environment of the test's making.
class OrbaChild {
 public:
  explicit OrbaChild(const std::vector<std::string>& env) {
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string program = (orba_test::binary_dir() / "src" / "orba").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~OrbaChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    ended_ = status;
    pid_ = -1;
    return false;
  }
  // The wait status of a program that ended while `running` asked.
  std::optional<int> ended() const { return ended_; }

  // Sends `signal` and waits up to a minute for the end: whether the program ended itself (exit
  // or _Exit, not the signal's default action) and its status; nothing while it still runs.
  std::optional<std::pair<bool, int>> signal_and_wait(int signal) {
    ::kill(pid_, signal);
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
    if (WIFEXITED(status)) return std::pair{true, WEXITSTATUS(status)};
    return std::pair{false, 128 + WTERMSIG(status)};
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> ended_;
};

TEST(OrbaTermination, AStuckSoundOutputHoldsNeitherTheVideoNorTheEnd) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  vesk_ui::TestXlib x;
  if (!x.load()) ORBA_MISSING("libX11 or libXtst (the X test extension) cannot be loaded");
  orba_test::Xvfb xserver;
  ASSERT_TRUE(xserver.running());
  Display* display = x.open_display(xserver.display().c_str());
  ASSERT_NE(display, nullptr);

  auto clip = orba_test::make_clip({orba_test::ClipKind::Mp4H264Aac, 30, 320, 180, 25, 50});
  ASSERT_TRUE(clip) << clip.error();
  orba_test::LoopbackServer server;
  server.route("/clip.mp4", orba_test::ScriptedReply::text(std::string(clip->begin(), clip->end())));

  // The trending list (the home feed) holds one video; every other run finds its stream.
  orba_test::FakeYtDlp ytdlp;
  ytdlp.set_reply_for_run(1, {.out = R"({"entries": [{"id": "zebra000001", "title": "Zebra crossing",
      "channel": "Stripes", "channel_id": "UCstripes", "duration": 30, "view_count": 7}]})"});
  ytdlp.set_reply({.out = "\"" + server.url("/clip.mp4") +
                          "\"\t320\t180\t25\t\"180p\"\tNA\t\"mp4\"\t\"avc1\"\t\"mp4a\"\n"});

  orba_test::TempDir home;
  const fs::path stuck_mark = home / "sound-output-stuck";
  OrbaChild orba({"PATH=" + ytdlp.dir().string() + ":" + fake_ytdlp_tools(home.path()).string(),
                  "HOME=" + home.path().string(),
                  "XDG_DATA_HOME=" + (home / "data").string(),
                  "XDG_STATE_HOME=" + (home / "state").string(),
                  "XDG_CACHE_HOME=" + (home / "cache").string(),
                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                  "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                  "DISPLAY=" + xserver.display(),
                  "SDL_VIDEODRIVER=x11",
                  "ORBA_TEST_LOOPBACK_ONLY=1",
                  "GST_PLUGIN_PATH=" + std::string(STUCK_SOUND_PLUGIN_DIR),
                  "STUCK_SOUND_SINK_MARK=" + stuck_mark.string()});

  // The window shows, and the home feed has been asked for.
  ::Window window = 0;
  for (int i = 0; i < 3000 && !window; ++i) {
    window = x.shown_window(display, std::string(kApplicationTitle));
    if (!window) std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(window, 0u) << "the window never showed"
                        << (orba.running() ? "" : "; the program ended, status " + std::to_string(*orba.ended()));
  for (int i = 0; i < 3000 && ytdlp.calls().size() < 2; ++i) std::this_thread::sleep_for(20ms);

  // Ctrl+K, the title, Tab to its row, Enter: the video opens. Asked again only while no run of
  // yt-dlp has named the video (the home feed may not have come yet, so the palette may not find
  // it): once one has, its watch page is open, and no further key may leave it. An opened page
  // asks for its stream before anything else, so a page that opened names the video long before
  // the half minute the test waits after Enter, however busy the machine; only a palette that
  // did not find the video is asked again. How long the sound output's look takes to reach the
  // stuck sink is no sign of either: the plugin registry may still be rebuilt in the fresh cache.
  const auto code = [&](KeySym key) { return x.keysym_to_keycode(display, key); };
  const auto press = [&](std::vector<KeySym> chord) {
    for (KeySym k : chord) x.fake_key(display, code(k), True, 0);
    for (auto k = chord.rbegin(); k != chord.rend(); ++k) x.fake_key(display, code(*k), False, 0);
    x.sync(display, False);
    std::this_thread::sleep_for(50ms);
  };
  const auto page_opened = [&] {
    for (const auto& args : ytdlp.calls())
      if (std::ranges::any_of(args, [](const std::string& a) { return a.find("zebra000001") != std::string::npos; }))
        return true;
    return false;
  };
  for (int attempt = 0; attempt < 6 && !page_opened(); ++attempt) {
    x.set_input_focus(display, window, RevertToParent, CurrentTime);
    press({XK_Escape});
    press({XK_Control_L, XK_k});
    for (KeySym k : {XK_z, XK_e, XK_b, XK_r, XK_a}) press({k});
    std::this_thread::sleep_for(300ms);
    press({XK_Tab});
    press({XK_Return});
    for (int i = 0; i < 1500 && !page_opened(); ++i) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(page_opened()) << "the video's page never opened";
  for (int i = 0; i < 6000 && !fs::exists(stuck_mark); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(stuck_mark)) << "the video's sound output was never looked for";

  // The stream is read all the same, without sound: the window did not wait for the output.
  EXPECT_TRUE(server.wait_for_requests(1, 60s)) << "the stream was never read";
  EXPECT_TRUE(orba.running());

  const auto ended = orba.signal_and_wait(SIGTERM);
  ASSERT_TRUE(ended) << "still running a minute after SIGTERM";
  EXPECT_TRUE(ended->first) << "killed by the signal, not ended by the program";
  EXPECT_EQ(ended->second, 0) << "not ended in order";
  x.close_display(display);
}

}  // namespace
}  // namespace orba
