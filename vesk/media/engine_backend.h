#pragma once
// The engine kinds behind `MediaEngine` (internal to vesk/media).

#include <chrono>
#include <memory>
#include <string>

#include "vesk/media/engine.h"

namespace vesk::media::detail {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual EngineKind kind() const noexcept = 0;
  virtual void open(std::string_view url) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek_ms(std::uint64_t ms) = 0;
  virtual std::vector<EngineEvent> poll() = 0;
  virtual std::uint64_t position_ms() const = 0;
  virtual std::optional<std::uint64_t> duration_ms() const = 0;
  virtual int buffering_percent() const = 0;
  virtual bool is_playing() const = 0;
  virtual bool is_open() const = 0;
  virtual const Picture* current_picture() const = 0;
  virtual std::uint64_t picture_serial() const = 0;
  // Ends the open stream as failed (queued as an error event).
  virtual void fail_open_stream(event::Error failure) = 0;
  // How long the stream's server may keep a request waiting; from the next `open`. Kinds that
  // fetch nothing ignore it.
  virtual void set_answer_limit(std::chrono::seconds) {}
  // Woken whenever an event or a picture waits for `poll`; kinds that only change inside
  // `poll` never need to.
  virtual void set_wake(vesk::WakeHandle) {}
};

// The module file that holds the GStreamer kind.
inline constexpr const char* kGstreamerModule = "orba-gstreamer.so";

// What the program lends the GStreamer module, which compiles in its own copies of the little of
// ours it needs: the process-wide note that a thread was left running (vesk/core/exit_flag.h).
struct ModuleHooks {
  void (*note_detached_thread)() noexcept = nullptr;
};

// The GStreamer kind, or nothing with the reason in `problem` when GStreamer cannot run here
// (its module is missing, say).
std::unique_ptr<Backend> make_gstreamer_backend(std::string& problem);
std::unique_ptr<Backend> make_non_decoding_backend(std::string reason);
std::unique_ptr<Backend> make_synthesized_backend(const vesk::Clock& clock);

// The error text for an address that is not http or https.
std::string refused_address_message(std::string_view url);

}  // namespace vesk::media::detail
