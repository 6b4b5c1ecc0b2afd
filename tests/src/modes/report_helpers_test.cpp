// The helpers the diagnostic reports share: address shortening, the picture checksum, buffering
// lines, format sniffing and the player wait loop on a test clock.

#include <gtest/gtest.h>

#include <sstream>

#include "src/modes/report.h"
#include "src/modes/wait.h"
#include "vesk/core/clock.h"
#include "vesk/media/video_player.h"
#include "vesk/net/runtime.h"

namespace orba {
namespace {

using namespace std::chrono_literals;

TEST(ShortUrl, Table) {
  const std::string a100 = "https://" + std::string(92, 'a');
  const std::string a72 = "https://" + std::string(64, 'a');
  // "é" (2 bytes) across byte 72: the whole part is kept.
  const std::string split = "https://" + std::string(63, 'a') + "é" + std::string(10, 'b');
  // Here the 72 bytes end just before the 2-byte "é", so the cut falls on a character boundary and
  // only the 72-byte prefix plus "…" remains.
  const std::string at_boundary = "https://" + std::string(64, 'a') + "é";
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "<none>"},
      {"a?b", "a"},
      {"?x", ""},
      {a72, a72},
      {a72 + "?q=" + std::string(100, 'z'), a72},
      {a100, a100.substr(0, 72) + "…"},
      {split, split + "…"},
      {at_boundary, a72 + "…"},
  };
  // Streaming c.in names the failing input in the message, since the table has no case labels.
  for (const auto& c : cases) EXPECT_EQ(short_url(c.in), c.out) << c.in;
}

TEST(FrameChecksum, PinnedAndEveryNinetySeventhByte) {
  std::vector<std::uint8_t> data(1000);
  // Taking i % 251 gives varied byte values over the 1000 bytes, so the pinned checksum depends on
  // which positions are sampled.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
  EXPECT_EQ(frame_checksum(data), 0x9822429a773eca58ULL);
  EXPECT_EQ(frame_checksum({}), 0x14650fb0739d0383ULL);
  // Bytes between the sampled ones do not count; a sampled one does.
  auto other = data;
  // Index 1 is not sampled, so flipping all of its bits leaves the checksum unchanged.
  other[1] ^= 0xFF;
  EXPECT_EQ(frame_checksum(other), frame_checksum(data));
  // Index 97 is sampled, so the same flip now changes the result.
  other[97] ^= 0xFF;
  EXPECT_NE(frame_checksum(other), frame_checksum(data));
  const std::uint8_t one[] = {7};
  EXPECT_EQ(frame_checksum(one), 0x44bd2cd473ccf94cULL);
}

// add returns true only the first time a value is seen, and count gives the number of distinct
// values, here 2 after three calls.
TEST(DistinctFrames, RepeatIsNotCountedAgain) {
  DistinctFrames seen;
  EXPECT_TRUE(seen.add(1));
  EXPECT_TRUE(seen.add(2));
  EXPECT_FALSE(seen.add(1));
  EXPECT_EQ(seen.count(), 2u);
}

// Zero counts as a multiple of 25, so 0, 50 and 100 are reported while 30 and 99 are not.
TEST(Buffering, OnlyMultiplesOfTwentyFive) {
  EXPECT_FALSE(buffering_reported(30));
  EXPECT_TRUE(buffering_reported(50));
  EXPECT_TRUE(buffering_reported(0));
  EXPECT_TRUE(buffering_reported(100));
  EXPECT_FALSE(buffering_reported(99));
}

TEST(SniffImageFormat, Table) {
  using namespace std::string_literals;
  // b copies a string's bytes into the vector that sniff_image_format takes.
  const auto b = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // Each format needs its whole signature. Two bytes are too few for JPEG, and WEBP needs all 12
  // bytes through "WEBP", so the 11-byte case is OTHER. A RIFF container of another form type is
  // OTHER too.
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string_view format;
  } cases[] = {
      {b("\xFF\xD8\xFF\xE0"), "JPEG"},
      {b("\xFF\xD8"), "OTHER"},
      {b("\x89PNG\r\n"), "PNG"},
      {b("RIFF\x10\0\0\0WEBPVP8 "s), "WEBP"},
      {b("RIFF\x10\0\0\0WEBP"s), "WEBP"},
      {b("RIFF\x10\0\0\0WEB"s), "OTHER"},  // 11 bytes
      {b("RIFF\x10\0\0\0WAVEfmt "s), "OTHER"},
      {b("GIF89a"), "GIF"},
      {b(""), "OTHER"},
      {b("<html>"), "OTHER"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_format(c.bytes), c.format);
}

TEST(NormalizeChannelName, TrimsAndLowerCases) {
  // The trailing U+3000 is a Unicode space, so trimming is not limited to ASCII blanks; "ÉCOLE"
  // shows that lower-casing covers non-ASCII letters too.
  EXPECT_EQ(normalize_channel_name("  Blender Studio\u3000"), "blender studio");
  EXPECT_EQ(normalize_channel_name("ÉCOLE"), "école");
}

// Sleeping moves the manual clock instead of waiting.
class AdvancingSleeper final : public vesk::Sleeper {
 public:
  explicit AdvancingSleeper(vesk::ManualClock& clock) : clock_(clock) {}
  // Each sleep moves the manual clock forward by exactly d and counts the call. It always returns
  // true.
  bool sleep_for(std::chrono::milliseconds d, std::stop_token) const override {
    clock_.advance(d);
    ++sleeps;
    return true;
  }
  // The counter is mutable because sleep_for is const.
  mutable int sleeps = 0;

 private:
  // A held reference, so the clock must outlive the sleeper.
  vesk::ManualClock& clock_;
};

TEST(WaitUntil, LimitAndConditions) {
  vesk::ManualClock clock;
  AdvancingSleeper sleeper(clock);
  auto player = vesk::media::VideoPlayer().with_engine(vesk::media::MediaEngine::new_synthesized(clock));
  vesk_ui::SyncCtx ctx;

  int syncs = 0;
  const auto start = clock.now();
  // The comma expression counts the call and then yields false, so the wait runs until its 1 s
  // limit.
  wait_until(player, ctx, [&](const auto&) { return ++syncs, false; }, 1s, clock, sleeper);
  EXPECT_GE(clock.now() - start, 1s);
  // Checks every 15 ms from 0 to 990 ms give 990 / 15 + 1 = 67. Each check is followed by a sleep,
  // and the 67th sleep brings the clock to 1005 ms, which ends the wait.
  EXPECT_EQ(syncs, 67);  // at 0, 15, ..., 990 ms
  EXPECT_EQ(sleeper.sleeps, 67);

  syncs = 0;
  sleeper.sleeps = 0;
  // A condition that holds at once is checked once and never sleeps.
  wait_until(player, ctx, [&](const auto&) { return ++syncs, true; }, 1s, clock, sleeper);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(sleeper.sleeps, 0);

  // The real conditions: a status once a picture arrives, thirty seconds after a seek.
  EXPECT_FALSE(has_playback_status(player));
  EXPECT_FALSE(watched_thirty_seconds(player));
  player.open("https://clips.test/clip.mp4");
  player.play();
  // The sleeper turns the 25 s limit into manual-clock time, so the wait costs no real 25 s.
  wait_until(player, ctx, has_playback_status, 25s, clock, sleeper);
  EXPECT_TRUE(has_playback_status(player));
  // Seeking to 32 000 ms puts the position past the thirty seconds the condition looks for.
  player.seek_to_ms(32'000);
  wait_until(player, ctx, watched_thirty_seconds, 15s, clock, sleeper);
  EXPECT_TRUE(watched_thirty_seconds(player));
  // A player built without an engine never reports thirty seconds watched.
  EXPECT_FALSE(watched_thirty_seconds(vesk::media::VideoPlayer()));
}

}  // namespace
}  // namespace orba
