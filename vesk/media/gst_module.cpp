// The GStreamer kind of the media engine lives in a module of its own (gst_backend.cpp, built as
// orba-gstreamer.so), opened when an engine first opens a stream or tells its kind: GStreamer
// and the libraries under it are then neither mapped nor resolved at start.

#include "vesk/core/exit_flag.h"
#include "vesk/core/module.h"
#include "vesk/media/engine_backend.h"

namespace vesk::media::detail {

std::unique_ptr<Backend> make_gstreamer_backend(std::string& problem) {
  using Entry = Backend* (*)(std::string*, const ModuleHooks*);
  static constexpr ModuleHooks kHooks{vesk::note_detached_thread};
  static const std::expected<void*, std::string> entry =
      vesk::module_entry(kGstreamerModule, "orba_gstreamer_backend");
  if (!entry) {
    problem = entry.error();
    return nullptr;
  }
  return std::unique_ptr<Backend>(reinterpret_cast<Entry>(*entry)(&problem, &kHooks));
}

}  // namespace vesk::media::detail
