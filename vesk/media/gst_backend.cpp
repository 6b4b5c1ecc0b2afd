// The GStreamer kind of the media engine: one playbin whose pictures end in an appsink (BGRA,
// which on a little-endian host is exactly vesk::Image's 0xAARRGGBB word). Bus messages wait on
// the bus and the newest picture is kept on the streaming threads, and the window loop is woken
// for them; `poll` handles them, so the pipeline is built and torn down, and pictures are copied,
// on the interface thread only. The one exception is the look for the sound output (see
// `SoundProbe`), which may never come back.

#include <dlfcn.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "vesk/core/log.h"
#include "vesk/media/engine_backend.h"
#include "vesk/media/gst_uri_guard.h"

namespace vesk::media::detail {
namespace {

constexpr const char* kPictureFormat = std::endian::native == std::endian::little ? "BGRA" : "ARGB";
// playbin's flags: video, audio, software volume, deinterlacing, software colour balance (no
// subtitles rendered into the picture, no downloading to disk).
constexpr guint kPlayFlags = 0x1 | 0x2 | 0x10 | 0x200 | 0x400;

auto logger() { return vesk::log("vesk::media"); }

// Codes the HTTP source reports in place of an HTTP status (libsoup 2's, below 100): what met the
// request instead of an answer. 0: nothing came (a bare end of the source's transfer with it is
// its time limit passing).
constexpr guint kFirstHttpStatus = 100;
constexpr guint kCodeNoAnswer = 0;
constexpr guint kCodeCantResolve = 2, kCodeCantResolveProxy = 3;
constexpr guint kCodeCantConnect = 4, kCodeCantConnectProxy = 5;
constexpr guint kCodeTooManyRedirects = 10;

// GStreamer's own text of an error, without its closing full stop.
std::string library_text(const GError* err) {
  std::string text = err && err->message ? err->message : "";
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// The reason libsoup gave a failed transfer, which the HTTP source writes into the debug text of
// its error as "<reason> (<code>), URL: …" ("Could not connect: Connection refused").
std::string transport_reason(const gchar* debug, guint code) {
  if (!debug) return {};
  std::string_view text(debug);
  if (const auto line = text.rfind('\n'); line != std::string_view::npos) text = text.substr(line + 1);
  const auto end = text.find(" (" + std::to_string(code) + "), URL: ");
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end));
}

// What became of a request that got no HTTP answer, by the source's code for it. The source
// gives the same code to a request its time limit ended and to one the server closed or reset:
// `waited_out` (the limit has passed since the source last saw its transfer move) tells them apart.
event::Error transport_failure(guint code, std::string reason, std::chrono::seconds answer_limit, bool waited_out) {
  switch (code) {
    case kCodeNoAnswer:
      if (!waited_out) return {std::string(kConnectionClosed), std::move(reason)};
      return {std::string(kNoAnswerInTime), "no answer within " + std::to_string(answer_limit.count()) + " s"};
    case kCodeTooManyRedirects:
      return {std::string(kTooManyRedirects), {}};
    case kCodeCantResolve:
    case kCodeCantResolveProxy:
      return {std::string(kServerNotFound), std::move(reason)};
    case kCodeCantConnect:
    case kCodeCantConnectProxy: {
      // The code covers every failed connection; the reason says which ("Connection refused",
      // "No route to host"), in the system's words.
      const bool refused = reason.find("refused") != std::string::npos;
      return {std::string(refused ? kConnectionRefused : kServerUnreachable), std::move(reason)};
    }
    default:
      return {std::string(kStreamUnreadable), std::move(reason)};
  }
}

// What failed, in plain words, with GStreamer's own text (and an HTTP status the server sent) as
// the detail. `source_code` is what the HTTP source last reported of its request when the error
// is the source's: the code in place of an answer explains the bare "Internal data stream
// error" with which a transfer that got none ends (a redirect loop, a server that never answers).
// The codes are libsoup 2's; `soup_codes` says that the source runs on it, and without it a code
// below 100 is only known not to be an HTTP status.
event::Error failure_in_plain_words(const GError* err, const gchar* debug, const GstStructure* details,
                                    std::optional<guint> source_code, bool soup_codes,
                                    std::chrono::seconds answer_limit, bool waited_out) {
  std::string text = library_text(err);
  guint status = 0;
  const bool has_status = details && gst_structure_get_uint(details, "http-status-code", &status);
  if (err && err->domain == GST_RESOURCE_ERROR && has_status) {
    if (status < kFirstHttpStatus) {
      std::string reason = transport_reason(debug, status);
      if (reason.empty()) reason = std::move(text);
      if (status == kCodeNoAnswer || !soup_codes) return {std::string(kStreamUnreadable), std::move(reason)};
      return transport_failure(status, std::move(reason), answer_limit, waited_out);
    }
    text += (text.empty() ? "HTTP " : ", HTTP ") + std::to_string(status);
    const std::string_view what = status >= 300 && status <= 399 ? kRedirectNotFollowed
                                  : status >= 400                 ? kStreamRefused
                                                                  : kStreamUnreadable;
    return {std::string(what), std::move(text)};
  }
  if (soup_codes && source_code && *source_code < kFirstHttpStatus) {
    return transport_failure(*source_code, {}, answer_limit, waited_out);
  }
  std::string_view what = kEngineFailed;
  if (err && err->domain == GST_RESOURCE_ERROR) {
    what = kStreamUnreadable;
  } else if (err && err->domain == GST_STREAM_ERROR) {
    what = err->code == GST_STREAM_ERROR_CODEC_NOT_FOUND ? kNoDecoder : kStreamUndecodable;
  }
  return {std::string(what), std::move(text)};
}

// Whether the HTTP source runs on libsoup 2 (see `gstreamer_problem`).
bool soup2_loaded = false;

// GStreamer starts once per process; its answer (and the reason when it cannot run) is kept.
const std::string& gstreamer_problem() {
  static std::string problem;
  static std::once_flag once;
  std::call_once(once, [] {
    // The HTTP source takes whichever libsoup is already loaded, else libsoup 3. With libsoup 3
    // (3.2) it can crash the process when a stream is stopped while a read waits on a slow
    // server (closing the video during a stall, a stall that reaches its limit); with libsoup 2
    // it does not. So libsoup 2 is loaded first where it is installed.
    soup2_loaded = dlopen("libsoup-2.4.so.1", RTLD_NOW | RTLD_GLOBAL) != nullptr;
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
      problem = std::string("GStreamer could not start: ") + (err && err->message ? err->message : "unknown error");
      if (err) g_error_free(err);
      return;
    }
    for (const char* name : {"playbin", "appsink", "videoconvert", "fakesink"}) {
      GstElementFactory* f = gst_element_factory_find(name);
      if (!f) {
        problem = std::string("the GStreamer element ") + name + " is missing";
        return;
      }
      gst_object_unref(f);
    }
    if (auto guard = install_uri_guard(); !guard) problem = guard.error();
  });
  return problem;
}

// How long a stream is held back for the first answer of the sound output's look.
constexpr std::chrono::milliseconds kSoundAnswerLimit{2000};

// Whether the default sound output opens here, and which sink opened it, found out on a thread of
// its own: opening it runs a sound server's client, which can wait for ever (JACK's did, on a
// lock left by a killed process), and the interface thread must never wait with it. A stream
// asked for meanwhile is held back for the answer, `kSoundAnswerLimit` after the look began at
// most; with none by then it plays without sound ("silent"), as do later ones while the look
// goes on. One look at a time per process: an output that opened is taken as it is, one that
// was missing is looked for again by the next engine.
class SoundProbe {
 public:
  enum class Answer : std::uint8_t { Pending, Opens, None, Silent };

  // The look in progress or the last one, or a new one when there is none or the last found no
  // output.
  static std::shared_ptr<SoundProbe> current(const ModuleHooks& hooks) {
    static std::mutex mutex;
    static std::shared_ptr<SoundProbe> latest;
    std::lock_guard lock(mutex);
    if (!latest || latest->answer() == Answer::None) latest = start(hooks);
    return latest;
  }

  Answer answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  // The element factory of the output that opened (empty unless it opened).
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Wakes `wake` once the answer is known (at once when it is).
  void wake_on_answer(const vesk::WakeHandle& wake) {
    {
      std::lock_guard lock(mutex_);
      if (answer_ == Answer::Pending) {
        waiting_.push_back(wake);
        return;
      }
    }
    if (wake.authorize_publication()) wake.wake();
  }

 private:
  // The look runs on a thread; another waits for it within the limit and, should it overstay,
  // leaves it running (noted for the process's end) and answers "silent" meanwhile. Neither
  // touches anything but the probe, which they share.
  static std::shared_ptr<SoundProbe> start(const ModuleHooks& hooks) {
    auto probe = std::make_shared<SoundProbe>();
    std::thread([probe, note = hooks.note_detached_thread] {
      std::thread look([probe] { probe->settle(look_for_output()); });
      std::unique_lock lock(probe->mutex_);
      if (probe->answered_.wait_for(lock, kSoundAnswerLimit, [&] { return probe->answer_ != Answer::Pending; })) {
        lock.unlock();
        look.join();
        return;
      }
      probe->answer_ = Answer::Silent;
      std::vector<vesk::WakeHandle> waiting = std::exchange(probe->waiting_, {});
      lock.unlock();
      if (note) note();
      look.detach();
      for (const vesk::WakeHandle& wake : waiting)
        if (wake.authorize_publication()) wake.wake();
    }).detach();
    return probe;
  }

  // The factory of the sink the automatic one settled on; empty when none opened (it then stands
  // in a discarding sink of its own).
  static std::optional<std::string> look_for_output() {
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink) return std::nullopt;
    gst_object_ref_sink(sink);
    std::optional<std::string> output;
    if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
      output = "autoaudiosink";
      if (GST_IS_BIN(sink)) {
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(sink));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
          GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
          const std::string name = f ? GST_OBJECT_NAME(f) : "";
          if (name == "fakesink") output.reset();
          else if (!name.empty() && output) output = name;
          g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
      }
    }
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return output;
  }

  void settle(std::optional<std::string> output) {
    std::vector<vesk::WakeHandle> waiting;
    {
      std::lock_guard lock(mutex_);
      answer_ = output ? Answer::Opens : Answer::None;
      output_ = output.value_or("");
      waiting = std::exchange(waiting_, {});
    }
    answered_.notify_all();
    for (const vesk::WakeHandle& wake : waiting)
      if (wake.authorize_publication()) wake.wake();
  }

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  Answer answer_ = Answer::Pending;
  std::string output_;
  std::vector<vesk::WakeHandle> waiting_;
};

class GstBackend final : public Backend {
 public:
  explicit GstBackend(const ModuleHooks& hooks) : hooks_(hooks) {}
  ~GstBackend() override { teardown(); }

  EngineKind kind() const noexcept override { return EngineKind::GStreamer; }

  // The pipeline is built at once when the sound output's look has answered, else once it
  // answers (see `SoundProbe`); until then the stream is open, and play, pause and seeks are
  // kept for it.
  void open(std::string_view url) override {
    teardown();
    open_ = true;
    if (!is_streamable_address(url)) return fail({refused_address_message(url), {}});
    if (!sound_) sound_ = SoundProbe::current(hooks_);
    held_url_ = std::string(url);
    sound_->wake_on_answer(wake_);
    start_when_sound_answered();
  }

  void play() override {
    if (!open_ || failed_) return;
    if (ended_) seek_ms(0);
    want_playing_ = true;
    if (playbin_) ask_wanted_state();
  }

  void pause() override {
    want_playing_ = false;
    if (!playbin_ || failed_) return;
    ask_wanted_state();
  }

  void seek_ms(std::uint64_t ms) override {
    if (!open_ || failed_) return;
    ended_ = false;
    if (prerolled_) {
      issue_seek(ms);
    } else {
      pending_seek_ = ms;  // done once the stream is ready
      if (want_playing_ && playbin_) ask_wanted_state();
    }
  }

  std::vector<EngineEvent> poll() override {
    start_when_sound_answered();
    while (bus_) {
      GstMessage* msg = next_message();
      if (!msg) break;
      handle(msg);
      gst_message_unref(msg);
    }
    // A stream that named an address other than http or https ends with that, whatever else of
    // it comes or does not come (a demuxer may retry, skip the part, or wait).
    if (!failed_) {
      if (auto refusal = refused()) fail(std::move(*refusal));
    }
    // A seek the ready stream refused is asked again until it is taken: the user's seek is
    // never dropped, however long the stream takes to become seekable.
    if (prerolled_ && pending_seek_ && !failed_) issue_seek(*pending_seek_);
    // The pictures that arrive before a seek asked early are from before its target: the
    // stream's first picture shows only where no seek waits.
    if (appsink_ && !failed_ && !seek_waits_for_ready()) take_newest_picture();
    return std::exchange(events_, {});
  }

  std::uint64_t position_ms() const override {
    if (!open_ || failed_) return 0;
    if (pending_seek_) return *pending_seek_;
    if (!playbin_) return 0;
    if (seek_target_) return *seek_target_;
    if (ended_) return duration_ ? *duration_ : last_position_;
    gint64 pos = 0;
    if (gst_element_query_position(playbin_, GST_FORMAT_TIME, &pos) && pos >= 0 &&
        static_cast<guint64>(pos) != GST_CLOCK_TIME_NONE)
      last_position_ = static_cast<std::uint64_t>(pos) / 1'000'000;
    return last_position_;
  }

  std::optional<std::uint64_t> duration_ms() const override { return duration_; }
  int buffering_percent() const override { return buffering_; }
  bool is_playing() const override { return want_playing_ && !ended_ && !failed_; }
  bool is_open() const override { return open_; }
  const Picture* current_picture() const override { return picture_ ? &*picture_ : nullptr; }
  std::uint64_t picture_serial() const override { return serial_; }
  void fail_open_stream(event::Error failure) override {
    if (open_ && !failed_) fail(std::move(failure));
  }
  void set_answer_limit(std::chrono::seconds limit) override {
    answer_limit_ = std::max(limit, std::chrono::seconds(1));
  }
  void set_wake(vesk::WakeHandle wake) override { wake_ = std::move(wake); }

 private:
  // On a streaming thread: a message or a picture waits for `poll`.
  void wake_loop() const {
    if (wake_.authorize_publication()) wake_.wake();
  }

  // Messages stay on the bus, in order, for `poll`. (Taken off the bus here and kept aside
  // instead, the playbin outlived every stream it played, with its HTTP thread and sockets.)
  static GstBusSyncReply message_posted(GstBus*, GstMessage*, gpointer self) {
    static_cast<GstBackend*>(self)->wake_loop();
    return GST_BUS_PASS;
  }

  // The appsink's pictures are taken on its streaming thread the moment they arrive, not asked
  // for later from `poll`: asking for a played picture makes the appsink drop its paused
  // (preroll) one, so a paused picture that arrived between `poll`'s two questions was lost for
  // good, and a paused stream (just opened, or after a seek) waited for ever for its picture.
  static GstFlowReturn preroll_arrived(GstAppSink* sink, gpointer self) {
    static_cast<GstBackend*>(self)->keep_newest(gst_app_sink_try_pull_preroll(sink, 0));
    return GST_FLOW_OK;
  }

  static GstFlowReturn sample_arrived(GstAppSink* sink, gpointer self) {
    static_cast<GstBackend*>(self)->keep_newest(gst_app_sink_try_pull_sample(sink, 0));
    return GST_FLOW_OK;
  }

  // A flushing seek reaches the sink: a picture from before it, not yet taken, never shows. Both
  // ends of the flush drop the kept one: one from before the seek may still arrive while the
  // flush begins, none once it has ended, and none from after the seek arrives before its end.
  static GstPadProbeReturn sink_flushed(GstPad*, GstPadProbeInfo*, gpointer self) {
    static_cast<GstBackend*>(self)->keep_newest(nullptr);
    return GST_PAD_PROBE_OK;
  }

  // Keeps `sample` (owned; null drops the one kept) in place of the one not yet taken.
  void keep_newest(GstSample* sample) {
    GstSample* old = nullptr;
    {
      std::lock_guard lock(newest_mutex_);
      old = std::exchange(newest_, sample);
    }
    if (old) gst_sample_unref(old);
    if (sample) wake_loop();
  }

  GstSample* take_newest() {
    std::lock_guard lock(newest_mutex_);
    return std::exchange(newest_, nullptr);
  }

  GstMessage* next_message() { return bus_ ? gst_bus_pop(bus_) : nullptr; }

  // Builds and starts the held stream once the sound output's look has answered.
  void start_when_sound_answered() {
    if (!held_url_ || failed_ || sound_->answer() == SoundProbe::Answer::Pending) return;
    const std::string url = *std::exchange(held_url_, std::nullopt);
    if (!build(url)) return;
    if (gst_element_set_state(playbin_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
      return fail({"the stream could not be opened", {}});
    if (want_playing_) ask_wanted_state();
  }

  bool build(const std::string& url) {
    playbin_ = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!playbin_ || !sink) {
      if (sink) gst_object_unref(gst_object_ref_sink(sink));
      fail({"the GStreamer playback elements could not be made", {}});
      return false;
    }
    gst_object_ref_sink(playbin_);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kPictureFormat, nullptr);
    g_object_set(sink, "caps", caps, "drop", TRUE, "max-buffers", 1u, "sync", TRUE, "enable-last-sample", FALSE,
                 nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = preroll_arrived;
    callbacks.new_sample = sample_arrived;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, sink_flushed, this, nullptr);
      gst_object_unref(pad);
    }
    appsink_ = sink;  // owned by playbin from here on
    g_object_set(playbin_, "video-sink", sink, "uri", url.c_str(), "flags", kPlayFlags, nullptr);
    g_signal_connect(playbin_, "source-setup", G_CALLBACK(source_made), this);
    if (GstElement* audio = make_sound_sink()) g_object_set(playbin_, "audio-sink", audio, nullptr);
    bus_ = gst_element_get_bus(playbin_);
    gst_bus_set_sync_handler(bus_, message_posted, this, nullptr);
    refused_address_ = std::make_shared<RefusedAddress>(wake_);
    note_refusals_of(playbin_, refused_address_);
    return true;
  }

  // The output the look found, else a sink that discards the sound in step with the clock, so
  // that the video plays the same; the stream then says that it has no sound.
  GstElement* make_sound_sink() {
    if (sound_->answer() == SoundProbe::Answer::Opens) {
      const std::string output = sound_->output();
      if (GstElement* out = gst_element_factory_make(output.c_str(), nullptr)) return out;
    }
    const bool silent = sound_->answer() == SoundProbe::Answer::Silent;
    if (!told_no_sound_) {
      logger()->warn(silent ? "the sound output did not answer; sound is discarded"
                            : "no sound output could be opened; sound is discarded");
      told_no_sound_ = true;
    }
    events_.push_back(event::NoSoundOutput{std::string(silent ? kSoundOutputSilent : kNoSoundOutput)});
    GstElement* fake = gst_element_factory_make("fakesink", nullptr);
    if (fake) g_object_set(fake, "sync", TRUE, nullptr);
    return fake;
  }

  // The HTTP source is made: its time limit for an answer is ours, and each piece it hands on
  // marks its transfer as moving.
  static void source_made(GstElement*, GstElement* source, gpointer self) {
    auto* backend = static_cast<GstBackend*>(self);
    backend->note_transfer_moved();
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
      gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        source_moved, backend, nullptr);
      gst_object_unref(pad);
    }
    GParamSpec* timeout = g_object_class_find_property(G_OBJECT_GET_CLASS(source), "timeout");
    if (!timeout || timeout->value_type != G_TYPE_UINT) return;
    const auto seconds = backend->answer_limit_.count();
    g_object_set(source, "timeout", static_cast<guint>(std::min<long long>(seconds, G_MAXUINT)), nullptr);
  }

  static GstPadProbeReturn source_moved(GstPad*, GstPadProbeInfo*, gpointer self) {
    static_cast<GstBackend*>(self)->note_transfer_moved();
    return GST_PAD_PROBE_OK;
  }

  // When the HTTP source was made, last handed on a piece, or was asked to seek (a new request).
  void note_transfer_moved() {
    transfer_moved_ns_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  std::chrono::steady_clock::time_point transfer_moved() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(transfer_moved_ns_.load(std::memory_order_relaxed)));
  }

  void teardown() {
    if (playbin_) {
      gst_element_set_state(playbin_, GST_STATE_NULL);
      gst_object_unref(playbin_);
    }
    // No streaming thread runs any more: nothing posts a message or wakes anyone from here on.
    if (bus_) {
      gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
      while (GstMessage* msg = gst_bus_pop(bus_)) gst_message_unref(msg);
      gst_object_unref(bus_);
    }
    if (GstSample* sample = take_newest()) gst_sample_unref(sample);
    if (last_buffer_) gst_buffer_unref(last_buffer_);
    playbin_ = nullptr;
    appsink_ = nullptr;
    bus_ = nullptr;
    last_buffer_ = nullptr;
    open_ = failed_ = want_playing_ = ended_ = prerolled_ = false;
    held_url_.reset();
    refused_address_.reset();
    http_source_ = nullptr;
    http_code_.reset();
    pending_seek_.reset();
    seek_target_.reset();
    duration_.reset();
    last_position_ = 0;
    buffering_ = 0;
    picture_.reset();
    events_.clear();
  }

  // The failure of a stream that named an address the guard refused, said of that address.
  std::optional<event::Error> refused() const {
    std::optional<std::string> address = refused_address_ ? refused_address_->first() : std::nullopt;
    if (!address) return std::nullopt;
    return event::Error{refused_address_message(*address), "the stream named " + *address};
  }

  // A seek asked before the stream is ready, not yet done.
  bool seek_waits_for_ready() const { return pending_seek_ && !prerolled_; }

  // Playing or paused as asked, except that a seek that waits for the stream comes first: the
  // pipeline would otherwise play from the beginning, sound and all, until the seek is done.
  void ask_wanted_state() {
    const bool playing = want_playing_ && !seek_waits_for_ready();
    gst_element_set_state(playbin_, playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
  }

  void fail(event::Error failure) {
    failed_ = true;
    want_playing_ = false;
    held_url_.reset();
    pending_seek_.reset();
    seek_target_.reset();
    events_.push_back(std::move(failure));
    // Stop the streaming threads now; this runs on the interface thread, never in a bus callback.
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
  }

  void issue_seek(std::uint64_t ms) {
    note_transfer_moved();
    if (duration_) ms = std::min(ms, *duration_);
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    const auto ns = std::min<std::uint64_t>(ms_to_ns_saturating(ms), G_MAXINT64);
    if (gst_element_seek_simple(playbin_, GST_FORMAT_TIME, flags, static_cast<gint64>(ns))) {
      pending_seek_.reset();
      seek_target_ = ms;
    } else {
      pending_seek_ = ms;  // asked again at the next poll
    }
  }

  void refresh_duration() {
    gint64 d = 0;
    if (!gst_element_query_duration(playbin_, GST_FORMAT_TIME, &d) || d <= 0 ||
        static_cast<guint64>(d) == GST_CLOCK_TIME_NONE)
      return;
    const std::uint64_t ms = static_cast<std::uint64_t>(d) / 1'000'000;
    if (duration_ == ms) return;
    duration_ = ms;
    events_.push_back(event::DurationKnown{ms});
  }

  void handle(GstMessage* msg) {
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_ERROR: {
        // After the stream's end, nothing more is said of it: least of all, after a refused
        // address, the demuxer's own words for the part it could not fetch.
        if (failed_) break;
        if (auto refusal = refused()) {
          fail(std::move(*refusal));
          break;
        }
        GError* err = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(msg, &err, &debug);
        const GstStructure* details = nullptr;
        gst_message_parse_error_details(msg, &details);
        const std::optional<guint> source_code =
            GST_MESSAGE_SRC(msg) == http_source_ ? http_code_ : std::nullopt;
        // The source's limit is in whole seconds; half a second less allows for the clocks.
        const bool waited_out = std::chrono::steady_clock::now() - transfer_moved() >= answer_limit_ - std::chrono::milliseconds(500);
        event::Error failure =
            failure_in_plain_words(err, debug, details, source_code, soup2_loaded, answer_limit_, waited_out);
        logger()->warn("playback error message={} detail={} debug={}", failure.message, failure.detail,
                       debug ? debug : "");
        if (err) g_error_free(err);
        g_free(debug);
        fail(std::move(failure));
        break;
      }
      // The HTTP source tells what its request met: an HTTP status, or its code for what came
      // instead of one.
      case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(msg);
        guint code = 0;
        if (s && gst_structure_has_name(s, "http-headers") && gst_structure_get_uint(s, "http-status-code", &code)) {
          http_source_ = GST_MESSAGE_SRC(msg);
          http_code_ = code;
        }
        break;
      }
      case GST_MESSAGE_EOS:
        ended_ = true;
        seek_target_.reset();
        if (duration_) last_position_ = *duration_;
        events_.push_back(event::EndOfStream{});
        break;
      case GST_MESSAGE_DURATION_CHANGED:
        refresh_duration();
        break;
      case GST_MESSAGE_BUFFERING: {
        gint percent = 0;
        gst_message_parse_buffering(msg, &percent);
        buffering_ = std::clamp(percent, 0, 100);
        events_.push_back(event::Buffering{buffering_});
        break;
      }
      case GST_MESSAGE_ASYNC_DONE: {
        if (GST_MESSAGE_SRC(msg) != GST_OBJECT(playbin_)) break;
        const bool seek_waited = seek_waits_for_ready();
        prerolled_ = true;
        seek_target_.reset();
        refresh_duration();
        if (seek_waited) {
          issue_seek(*pending_seek_);
          // Held paused for the seek: playing starts from its target.
          if (want_playing_) ask_wanted_state();
        }
        break;
      }
      default:
        break;
    }
  }

  // The newest picture kept since the last call, paused (preroll) or playing; copied once.
  void take_newest_picture() {
    GstSample* sample = take_newest();
    if (!sample) return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // The preroll buffer comes round again as the first played one: copy it once.
    if (buffer && buffer != last_buffer_) {
      if (auto pic = copy_picture(sample, buffer)) {
        picture_ = std::move(*pic);
        ++serial_;
        if (last_buffer_) gst_buffer_unref(last_buffer_);
        last_buffer_ = gst_buffer_ref(buffer);
      }
    }
    gst_sample_unref(sample);
  }

  std::optional<Picture> copy_picture(GstSample* sample, GstBuffer* buffer) const {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!caps || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    const auto width = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info));
    const auto height = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
    if (!vesk::Image::acceptable_size(width, height)) return std::nullopt;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return std::nullopt;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
    const auto* src = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    bool translucent = false;
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint32_t* dst = px.data() + static_cast<std::size_t>(y) * width;
      std::memcpy(dst, src + y * stride, static_cast<std::size_t>(width) * 4);
      for (std::uint32_t x = 0; x < width; ++x) translucent |= (dst[x] >> 24) != 0xff;
    }
    gst_video_frame_unmap(&frame);
    if (translucent) premultiply(px);
    Picture p;
    p.width = width;
    p.height = height;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    p.pts_ms = GST_CLOCK_TIME_IS_VALID(pts) ? pts / 1'000'000 : last_position_;
    auto image = vesk::Image::from_premultiplied(width, height, std::move(px));
    if (!image) return std::nullopt;
    p.image = std::move(*image);
    return p;
  }

  // Video with an alpha channel arrives with straight alpha; pictures are premultiplied.
  static void premultiply(std::vector<std::uint32_t>& px) {
    for (auto& p : px) {
      const std::uint32_t a = p >> 24;
      if (a == 0xff) continue;
      auto mul = [a](std::uint32_t c) {
        const std::uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
      };
      p = (a << 24) | (mul((p >> 16) & 0xff) << 16) | (mul((p >> 8) & 0xff) << 8) | mul(p & 0xff);
    }
  }

  GstElement* playbin_ = nullptr;
  GstElement* appsink_ = nullptr;
  GstBus* bus_ = nullptr;
  ModuleHooks hooks_;
  std::shared_ptr<SoundProbe> sound_;
  bool told_no_sound_ = false;
  std::optional<std::string> held_url_;  // opened, waiting for the sound output's answer
  std::shared_ptr<RefusedAddress> refused_address_;  // of the pipeline, for the guard
  std::chrono::seconds answer_limit_ = MediaEngine::kAnswerLimit;
  const GstObject* http_source_ = nullptr;  // compared only, never followed
  std::optional<guint> http_code_;
  std::atomic<std::chrono::steady_clock::rep> transfer_moved_ns_{0};  // see `note_transfer_moved`
  GstBuffer* last_buffer_ = nullptr;
  vesk::WakeHandle wake_ = vesk::WakeHandle::refusing();
  std::mutex newest_mutex_;
  GstSample* newest_ = nullptr;  // kept on a streaming thread, taken by `poll`
  bool open_ = false, failed_ = false, want_playing_ = false, ended_ = false, prerolled_ = false;
  std::optional<std::uint64_t> pending_seek_;
  std::optional<std::uint64_t> seek_target_;
  std::optional<std::uint64_t> duration_;
  mutable std::uint64_t last_position_ = 0;
  int buffering_ = 0;
  std::uint64_t serial_ = 0;
  std::optional<Picture> picture_;
  std::vector<EngineEvent> events_;
};

}  // namespace

}  // namespace vesk::media::detail

// The module's one entry (opened by `make_gstreamer_backend`): the GStreamer kind, or nothing
// with the reason in `problem` when GStreamer cannot run here.
extern "C" __attribute__((visibility("default"))) vesk::media::detail::Backend* orba_gstreamer_backend(
    std::string* problem, const vesk::media::detail::ModuleHooks* hooks) {
  *problem = vesk::media::detail::gstreamer_problem();
  if (!problem->empty()) return nullptr;
  return new vesk::media::detail::GstBackend(*hooks);
}
