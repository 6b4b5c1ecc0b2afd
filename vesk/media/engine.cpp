/*
 * Puts a front end over interchangeable playback backends, two of them built in: one that opens
 * nothing and reports why, and one that generates pictures on an injected clock. MediaEngine owns
 * a Backend given at construction or, by default, made on the first open or kind() call by trying
 * GStreamer and falling back to the non-decoding one. Callers open, then poll; events queued by a
 * backend are handed over once per poll. After an open or a seek the engine waits for the picture
 * serial to change, and if no picture, error or end arrives within the stall limit it makes the
 * backend fail with a stall error.
 */
#include "vesk/media/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk/core/log.h"
#include "vesk/media/engine_backend.h"

namespace vesk::media {

// Four bytes per pixel: a 640 by 360 image gives 921600 bytes; an empty image gives an empty span.
std::span<const std::uint8_t> Picture::bytes() const noexcept {
  if (image.empty()) return {};
  return {reinterpret_cast<const std::uint8_t*>(image.pixels()),
          static_cast<std::size_t>(image.width()) * image.height() * 4};
}

namespace detail {

namespace {

// What `MediaEngine()` gives without a working GStreamer: it opens nothing and says why.
class NonDecoding final : public Backend {
 public:
  explicit NonDecoding(std::string reason) : reason_(std::move(reason)) {}
  EngineKind kind() const noexcept override { return EngineKind::NonDecoding; }
  // Marks the backend open and queues one error: why decoding is missing for a streamable address,
  // or the refusal message otherwise.
  void open(std::string_view url) override {
    open_ = true;
    events_.push_back(event::Error{is_streamable_address(url) ? "media decoding is unavailable: " + reason_
                                                              : refused_address_message(url),
                                   {}});
  }
  void play() override {}
  void pause() override {}
  void seek_ms(std::uint64_t) override {}
  std::vector<EngineEvent> poll() override { return std::exchange(events_, {}); }
  std::uint64_t position_ms() const override { return 0; }
  std::optional<std::uint64_t> duration_ms() const override { return std::nullopt; }
  int buffering_percent() const override { return 0; }
  bool is_playing() const override { return false; }
  bool is_open() const override { return open_; }
  const Picture* current_picture() const override { return nullptr; }
  std::uint64_t picture_serial() const override { return 0; }
  void fail_open_stream(event::Error failure) override { events_.push_back(std::move(failure)); }

 private:
  std::string reason_;
  bool open_ = false;
  std::vector<EngineEvent> events_;
};

// Generated pictures on an injected clock: nothing is fetched, everything is deterministic.
class Synthesized final : public Backend {
 public:
  // Ten minutes, 600000 ms.
  static constexpr std::uint64_t kDurationMs = 10 * 60 * 1000;
  static constexpr std::uint32_t kWidth = 640, kHeight = 360;
  static constexpr std::uint64_t kFrameMs = 40;  // 25 pictures a second

  explicit Synthesized(const vesk::Clock& clock) : clock_(clock) {}
  EngineKind kind() const noexcept override { return EngineKind::Synthesized; }

  void open(std::string_view url) override {
    // Each open starts clean. A refused address still counts as open but failed, which makes play,
    // seek and pictures do nothing and position report 0.
    reset();
    open_ = true;
    if (!is_streamable_address(url)) {
      failed_ = true;
      events_.push_back(event::Error{refused_address_message(url), {}});
      return;
    }
    events_.push_back(event::DurationKnown{kDurationMs});
  }
  // Ignored while already playing. After the end, play restarts from 0; otherwise it resumes from
  // base_ms_, counting elapsed time from now.
  void play() override {
    if (!open_ || failed_ || playing_) return;
    if (ended_) {
      base_ms_ = 0;
      ended_ = false;
    }
    playing_ = true;
    started_ = clock_.now();
  }
  void pause() override {
    if (!playing_) return;
    // Freezing the running position into base_ms_ keeps the paused position where it stopped.
    base_ms_ = running_position();
    playing_ = false;
  }
  void seek_ms(std::uint64_t ms) override {
    if (!open_ || failed_) return;
    // Seeking restarts the elapsed count from now, so playback carries on from the target; a seek
    // to 700000 lands at 600000.
    base_ms_ = std::min(ms, kDurationMs);
    started_ = clock_.now();
    ended_ = false;
  }
  std::vector<EngineEvent> poll() override {
    if (open_ && !failed_) {
      // The end is detected only here: once the running position reaches ten minutes, playback
      // stops at the end and EndOfStream is queued once.
      if (playing_ && running_position() >= kDurationMs) {
        playing_ = false;
        ended_ = true;
        base_ms_ = kDurationMs;
        events_.push_back(event::EndOfStream{});
      }
      const std::uint64_t pos = position_ms();
      // A picture is made only when the frame index changes: at 1000 ms the index is 25, the
      // picture is generated for exactly 1000 ms, and serial_ rises by one, which is what
      // MediaEngine's stall check watches.
      const std::uint64_t frame = pos / kFrameMs;
      if (!picture_ || frame != frame_) {
        frame_ = frame;
        picture_ = generate(frame * kFrameMs);
        ++serial_;
      }
    }
    return std::exchange(events_, {});
  }
  std::uint64_t position_ms() const override {
    if (!open_ || failed_) return 0;
    return playing_ ? running_position() : base_ms_;
  }
  std::optional<std::uint64_t> duration_ms() const override {
    if (!open_ || failed_) return std::nullopt;
    return kDurationMs;
  }
  // Nothing is fetched, so an open stream is always fully buffered.
  int buffering_percent() const override { return open_ && !failed_ ? 100 : 0; }
  bool is_playing() const override { return playing_; }
  bool is_open() const override { return open_; }
  const Picture* current_picture() const override { return picture_ ? &*picture_ : nullptr; }
  std::uint64_t picture_serial() const override { return serial_; }
  // Stops playback and leaves the backend failed, blocking play, seek and pictures until the next
  // open.
  void fail_open_stream(event::Error failure) override {
    failed_ = true;
    playing_ = false;
    events_.push_back(std::move(failure));
  }

 private:
  void reset() {
    open_ = failed_ = playing_ = ended_ = false;
    base_ms_ = 0;
    frame_ = 0;
    picture_.reset();
    events_.clear();
  }

  // base_ms_ plus the time since started_, counting a clock that went backwards as 0 and capping
  // at the duration: base 5000 after 2500 ms gives 7500.
  std::uint64_t running_position() const {
    const auto elapsed = clock_.now() - started_;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::min<std::uint64_t>(kDurationMs, base_ms_ + static_cast<std::uint64_t>(std::max<long long>(ms, 0)));
  }

  // A slow colour drift, a sweeping bar (one pass every four seconds) and a progress line.
  static Picture generate(std::uint64_t ms) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
    const double t = static_cast<double>(ms) / 1000.0;
    // The hue turns 6 degrees a second, a full cycle each minute; the three channels read one
    // cosine 120 degrees apart, and brightness falls toward the bottom, from a 30 to 120 range in
    // the top row to about 30 to 75 in the bottom row.
    const double hue = std::fmod(t * 6.0, 360.0);
    auto channel = [&](double shift, double y) {
      const double v = 0.5 + 0.5 * std::cos((hue + shift) * 3.14159265358979 / 180.0);
      return static_cast<std::uint32_t>(std::clamp(30.0 + 90.0 * v * (1.0 - 0.5 * y), 0.0, 255.0));
    };
    // The bar crosses the width every 4 seconds and is 12 pixels wide, clipped at the right edge:
    // at 1000 ms it starts at x 160. The progress line fills the bottom 6 rows up to ms times the
    // width over the duration: 300000 ms reaches x 320.
    const std::uint32_t bar_x = static_cast<std::uint32_t>((ms % 4000) * kWidth / 4000);
    const std::uint32_t progress_x = static_cast<std::uint32_t>(ms * kWidth / kDurationMs);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      const double fy = static_cast<double>(y) / kHeight;
      // Full alpha goes in the top byte, so the colours need no premultiplying.
      const std::uint32_t row = 0xff000000u | (channel(0, fy) << 16) | (channel(120, fy) << 8) | channel(240, fy);
      std::uint32_t* line = px.data() + static_cast<std::size_t>(y) * kWidth;
      std::fill(line, line + kWidth, row);
      for (std::uint32_t x = bar_x; x < std::min(kWidth, bar_x + 12); ++x) line[x] = 0xffe8e8e8u;
      if (y >= kHeight - 6)
        for (std::uint32_t x = 0; x < progress_x; ++x) line[x] = 0xffff3050u;
    }
    Picture p;
    p.width = kWidth;
    p.height = kHeight;
    p.pts_ms = ms;
    p.image = *vesk::Image::from_premultiplied(kWidth, kHeight, std::move(px));
    return p;
  }

  const vesk::Clock& clock_;
  bool open_ = false, failed_ = false, playing_ = false, ended_ = false;
  std::uint64_t base_ms_ = 0;
  vesk::Clock::time_point started_{};
  std::uint64_t frame_ = 0;
  std::uint64_t serial_ = 0;
  std::optional<Picture> picture_;
  std::vector<EngineEvent> events_;
};

}  // namespace

std::unique_ptr<Backend> make_non_decoding_backend(std::string reason) {
  return std::make_unique<NonDecoding>(std::move(reason));
}

std::unique_ptr<Backend> make_synthesized_backend(const vesk::Clock& clock) {
  return std::make_unique<Synthesized>(clock);
}

}  // namespace detail

// GStreamer starts (and, on a machine's first run, scans its plugins) only when the engine is
// first asked to open something or to tell its kind, so building the application stays quick.
MediaEngine::MediaEngine() = default;

MediaEngine::MediaEngine(std::unique_ptr<detail::Backend> backend) : backend_(std::move(backend)) {
  // An injected backend gets the wake and answer limit at once, as the lazy path in resolved()
  // does.
  backend_->set_wake(wake_);
  backend_->set_answer_limit(answer_limit_);
}

MediaEngine MediaEngine::new_synthesized(const vesk::Clock& clock) {
  return MediaEngine(detail::make_synthesized_backend(clock));
}

MediaEngine MediaEngine::new_non_decoding(std::string reason) {
  return MediaEngine(detail::make_non_decoding_backend(std::move(reason)));
}

MediaEngine::~MediaEngine() = default;
MediaEngine::MediaEngine(MediaEngine&&) noexcept = default;
MediaEngine& MediaEngine::operator=(MediaEngine&&) noexcept = default;

detail::Backend& MediaEngine::resolved() const {
  // Runs once per engine: if GStreamer cannot be made, the reason is logged and becomes the
  // message every later open reports. Either way the new backend receives the wake and answer
  // limit set so far.
  if (!backend_) {
    std::string problem;
    backend_ = detail::make_gstreamer_backend(problem);
    if (!backend_) {
      vesk::log("vesk::media")->warn("media engine without decoding reason={}", problem);
      backend_ = detail::make_non_decoding_backend(std::move(problem));
    }
    backend_->set_wake(wake_);
    backend_->set_answer_limit(answer_limit_);
  }
  return *backend_;
}

EngineKind MediaEngine::kind() const { return resolved().kind(); }
void MediaEngine::open(std::string_view url) {
  // Opening always resolves a backend and starts the stall wait from that backend's current
  // picture serial.
  resolved().open(url);
  await_picture();
}
// Before anything was opened there is nothing to play, seek or report.
void MediaEngine::play() {
  if (backend_) backend_->play();
}
void MediaEngine::pause() {
  if (backend_) backend_->pause();
}
void MediaEngine::seek_ms(std::uint64_t ms) {
  if (!backend_) return;
  // A seek past a known duration is clamped to it (700000 on a 600000 ms stream gives 600000);
  // without a duration the value passes unchanged. The picture wait restarts only if the backend
  // is open.
  if (const auto d = backend_->duration_ms()) ms = std::min(ms, *d);
  backend_->seek_ms(ms);
  if (backend_->is_open()) await_picture();
}

void MediaEngine::await_picture() {
  // Reads clock_, which set_stall_limit sets; the wait ends once the backend's serial differs from
  // the one stored here.
  awaiting_since_ = clock_->now();
  awaited_serial_ = backend_->picture_serial();
}

void MediaEngine::set_stall_limit(std::chrono::milliseconds limit, const vesk::Clock& clock) {
  stall_limit_ = limit;
  clock_ = &clock;
}

void MediaEngine::set_answer_limit(std::chrono::seconds limit) {
  // Limits under a second are raised to one, so 0 s becomes 1 s; the value is also kept for a
  // backend made later.
  answer_limit_ = std::max(limit, std::chrono::seconds(1));
  if (backend_) backend_->set_answer_limit(answer_limit_);
}

std::optional<vesk::Clock::time_point> MediaEngine::stall_deadline() const {
  if (!awaiting_since_) return std::nullopt;
  return *awaiting_since_ + stall_limit_;
}

std::vector<EngineEvent> MediaEngine::poll() {
  if (!backend_) return {};
  std::vector<EngineEvent> events = backend_->poll();
  // With no wait pending, the backend's events pass straight through.
  if (!awaiting_since_) return events;
  // A picture, an error or the end settles the wait; otherwise the stream has its limit.
  const bool settled = backend_->picture_serial() != awaited_serial_ ||
                       std::any_of(events.begin(), events.end(), [](const EngineEvent& e) {
                         return std::holds_alternative<event::Error>(e) || std::holds_alternative<event::EndOfStream>(e);
                       });
  if (settled) {
    awaiting_since_.reset();
  } else if (clock_->now() >= *awaiting_since_ + stall_limit_) {
    awaiting_since_.reset();
    // The limit is written in seconds with trailing zeros of the millisecond part dropped: 2500
    // gives 2.5, 2050 gives 2.05, 3000 gives 3; adding 1000 before substr(1) keeps the fraction's
    // leading zeros.
    const auto ms = stall_limit_.count();
    std::string limit = std::to_string(ms / 1000);
    if (ms % 1000) {
      std::string fraction = std::to_string(ms % 1000 + 1000).substr(1);
      while (fraction.back() == '0') fraction.pop_back();
      limit += "." + fraction;
    }
    // The backend queues the failure as an event, so it is polled once more and those events join
    // this call's result; the wait was reset above, so the stall is reported once.
    backend_->fail_open_stream({std::string(kStreamStalled), "no picture within " + limit + " s"});
    vesk::log("vesk::media")->warn("stream stalled limit_ms={}", stall_limit_.count());
    for (EngineEvent& e : backend_->poll()) events.push_back(std::move(e));
  }
  return events;
}
// Before a backend exists these report an empty engine without making one.
std::uint64_t MediaEngine::position_ms() const { return backend_ ? backend_->position_ms() : 0; }
std::optional<std::uint64_t> MediaEngine::duration_ms() const {
  return backend_ ? backend_->duration_ms() : std::nullopt;
}
int MediaEngine::buffering_percent() const { return backend_ ? backend_->buffering_percent() : 0; }
bool MediaEngine::is_playing() const { return backend_ && backend_->is_playing(); }
bool MediaEngine::is_open() const { return backend_ && backend_->is_open(); }
const Picture* MediaEngine::current_picture() const { return backend_ ? backend_->current_picture() : nullptr; }
std::uint64_t MediaEngine::picture_serial() const { return backend_ ? backend_->picture_serial() : 0; }

}  // namespace vesk::media
