#pragma once
// The media engine: opens a stream address, plays, pauses and seeks it, and hands out the
// current picture. Three kinds share one interface:
//   - GStreamer: real decoding (playbin into a picture sink; audio to the default sound output,
//     or discarded in step with the clock when there is none or it does not answer in time: the
//     output is looked for on a thread of its own, since a sound server's client can wait for
//     ever, and the stream is held back for its answer a short while at most);
//   - non-decoding: what `MediaEngine()` gives when GStreamer cannot run here; every `open`
//     reports an error;
//   - synthesized: no input at all; any http(s) address "plays" generated pictures for ten
//     minutes on an injected clock (demo states, stills, tests).
//
// Every call belongs to the interface thread and returns at once: `poll` reads what happened
// since the last call without waiting, and the wake handle tells the window loop when there is
// something to read, so nothing needs to poll in a loop while a stream loads. Only http and
// https addresses are ever opened, the parts a stream's playlist or manifest names included.
//
// A stream that brings no picture within the stall limit of its `open` or of a seek ends with
// an error naming the stall, instead of loading for ever.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/core/clock.h"
#include "vesk/core/wake.h"
#include "vesk/ui/image.h"

namespace vesk::media {

// One decoded picture. Its pixels are premultiplied 0xAARRGGBB words (BGRA bytes on a
// little-endian host), shared with `image` without a copy.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pts_ms = 0;
  vesk::Image image;

  // The pixel bytes, `width * 4` per row.
  std::span<const std::uint8_t> bytes() const noexcept;
};

namespace event {
// A stream that failed: what failed, in plain words (one of the texts below), and what else is
// known of it, when anything is: the decoding library's own text, the HTTP status received, a
// limit that was reached. The stream is over; `open` may try it again.
struct Error {
  std::string message;
  std::string detail;
  bool operator==(const Error&) const = default;
};
struct DurationKnown {
  std::uint64_t ms = 0;
  bool operator==(const DurationKnown&) const = default;
};
struct Buffering {
  int percent = 0;
  bool operator==(const Buffering&) const = default;
};
struct EndOfStream {
  bool operator==(const EndOfStream&) const = default;
};
// The stream plays without sound: there is no sound output, or it did not answer in time.
struct NoSoundOutput {
  std::string message;
  bool operator==(const NoSoundOutput&) const = default;
};
}  // namespace event

using EngineEvent =
    std::variant<event::Error, event::DurationKnown, event::Buffering, event::EndOfStream, event::NoSoundOutput>;

// What an error event of a stream says failed, in plain words. The cause named is the one met:
// an HTTP status is named only when the server sent one.
inline constexpr std::string_view kRedirectNotFollowed =
    "the stream's server answered with a redirect that could not be followed";
inline constexpr std::string_view kTooManyRedirects = "the stream's server redirected too many times";
inline constexpr std::string_view kNoAnswerInTime = "the stream's server did not answer in time";
inline constexpr std::string_view kConnectionClosed = "the stream's server closed the connection without an answer";
inline constexpr std::string_view kConnectionRefused = "the stream's server refused the connection";
inline constexpr std::string_view kServerUnreachable = "the stream's server could not be reached";
inline constexpr std::string_view kServerNotFound = "the stream's server could not be found";
inline constexpr std::string_view kStreamRefused = "the stream's server refused it";
inline constexpr std::string_view kStreamUnreadable = "the stream could not be read from its server";
inline constexpr std::string_view kStreamUndecodable = "the stream could not be decoded";
inline constexpr std::string_view kNoDecoder = "no decoder for the stream's format is installed";
inline constexpr std::string_view kStreamStalled = "the stream stalled";
inline constexpr std::string_view kEngineFailed = "the media engine failed";

// What a stream that plays without sound says of it.
inline constexpr std::string_view kNoSoundOutput = "No sound output was found, so videos play without sound.";
inline constexpr std::string_view kSoundOutputSilent =
    "The sound output did not answer, so videos play without sound.";

enum class EngineKind : std::uint8_t { GStreamer, NonDecoding, Synthesized };

// Whether an address may be opened: http or https (either case), nothing else.
bool is_streamable_address(std::string_view url) noexcept;

// ms → ns, saturating at the largest 64-bit value.
std::uint64_t ms_to_ns_saturating(std::uint64_t ms) noexcept;

namespace detail {
class Backend;
}

class MediaEngine {
 public:
  static constexpr std::chrono::milliseconds kStallLimit{20'000};
  // How long the stream's server may keep a request waiting for its next bytes, the answer to it
  // first of all; shorter than the stall limit, so that a silent server is named as such.
  static constexpr std::chrono::seconds kAnswerLimit{15};

  // GStreamer when it initialises and has its playback elements, else the non-decoding kind.
  // Never fails. Which one is settled on the first `open` or `kind`, not here.
  MediaEngine();
  // The synthesized kind; its position follows `clock` while playing. `clock` must outlive the
  // engine.
  static MediaEngine new_synthesized(const vesk::Clock& clock = vesk::system_clock());
  // The kind `MediaEngine()` falls back to; `reason` goes into the error of every `open`.
  static MediaEngine new_non_decoding(std::string reason);

  ~MediaEngine();
  MediaEngine(MediaEngine&&) noexcept;
  MediaEngine& operator=(MediaEngine&&) noexcept;
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  EngineKind kind() const;

  // Drops whatever was open and opens `url`, paused until `play`. Another scheme than http or
  // https opens nothing and queues an error event; so does a stream that names one for a part of
  // it (a playlist's segment or key, a manifest's base address), and the error names that part.
  void open(std::string_view url);
  void play();
  void pause();
  // A flushing, accurate seek. Before the stream is ready it is kept and done once it is; until
  // it is done, its target is the position, nothing plays and no picture from before it shows.
  // Clamped to a known duration.
  void seek_ms(std::uint64_t ms);

  // Events since the last call, in order; updates the current picture. Never blocks.
  std::vector<EngineEvent> poll();

  // 0 when unknown; the pending seek's target while one is pending; the duration at the end.
  std::uint64_t position_ms() const;
  std::optional<std::uint64_t> duration_ms() const;
  int buffering_percent() const;
  // Whether playback was asked for and has not ended or failed.
  bool is_playing() const;
  // Whether an address is open (also after an error, until the next `open`).
  bool is_open() const;

  // How long a stream may go without a picture after `open` or a seek, measured on `clock`
  // (which must outlive the engine). Applies from the next `open` or seek.
  void set_stall_limit(std::chrono::milliseconds limit, const vesk::Clock& clock = vesk::system_clock());
  // When the stream ends as stalled unless a picture comes first; nothing while none is awaited.
  std::optional<vesk::Clock::time_point> stall_deadline() const;
  // How long the stream's server may keep a request waiting (whole seconds, at least 1). Applies
  // from the next `open`.
  void set_answer_limit(std::chrono::seconds limit);
  // Woken from the decoding threads whenever an event or a picture waits for `poll`.
  vesk::WakeHandle wake_handle() const { return wake_; }

  // The newest picture, if one has arrived since the last `open`.
  const Picture* current_picture() const;
  // Counts the pictures taken so far; a new value means a new picture.
  std::uint64_t picture_serial() const;

 private:
  explicit MediaEngine(std::unique_ptr<detail::Backend> backend);
  // The kind chosen on first need (see the default constructor).
  detail::Backend& resolved() const;
  // Starts waiting for a picture (after `open` or a seek).
  void await_picture();
  mutable std::unique_ptr<detail::Backend> backend_;
  vesk::WakeHandle wake_;
  const vesk::Clock* clock_ = &vesk::system_clock();
  std::chrono::milliseconds stall_limit_ = kStallLimit;
  std::chrono::seconds answer_limit_ = kAnswerLimit;
  std::optional<vesk::Clock::time_point> awaiting_since_;
  std::uint64_t awaited_serial_ = 0;
};

}  // namespace vesk::media
