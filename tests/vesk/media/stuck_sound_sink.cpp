/*
 * Defines a GStreamer element whose first opening (the NULL to READY change) blocks until
 * release_stuck_sound_sinks is called, and then reports failure. Every other state change goes to
 * the plain element class. One process-wide Gate is shared by every instance and by the functions
 * below. It holds the mutex, the release flag and the count of openings now waiting, and
 * stuck_sound_sink_openings reads that count under the same mutex.
 */
#include "tests/vesk/media/stuck_sound_sink.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Once set, nothing clears it, so every opening after a release fails at once without waiting.
  bool released = false;
  // Raised before an opening waits and lowered after it wakes; stuck_sound_sink_openings reports
  // it.
  int waiting = 0;
};

Gate& gate() {
  static Gate* const g = new Gate;  // a waiting opening may outlive the program's statics
  return *g;
}

struct StuckSoundSink {
  GstElement parent;
};
struct StuckSoundSinkClass {
  GstElementClass parent_class;
};

GType stuck_sound_sink_get_type();
G_DEFINE_TYPE(StuckSoundSink, stuck_sound_sink, GST_TYPE_ELEMENT)

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));

GstStateChangeReturn stuck_change_state(GstElement* element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // The count is raised before the mark file is created, both under the lock.
    ++g.waiting;
    if (const char* mark = std::getenv("STUCK_SOUND_SINK_MARK")) {
      const int fd = ::open(mark, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    g.changed.notify_all();
    // The wait gives up the mutex, so the count can be read and the flag set meanwhile. The
    // predicate covers spurious wakeups and a release that came before this opening.
    g.changed.wait(lock, [&g] { return g.released; });
    --g.waiting;
    // Returning here skips the parent's change, so the element never reaches READY.
    return GST_STATE_CHANGE_FAILURE;
  }
  return GST_ELEMENT_CLASS(stuck_sound_sink_parent_class)->change_state(element, transition);
}

void stuck_sound_sink_class_init(StuckSoundSinkClass* klass) {
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "Stuck sound sink", "Sink/Audio",
                                        "A sound output whose opening never comes back", "Orba tests");
  gst_element_class_add_static_pad_template(element, &sink_template);
  element->change_state = stuck_change_state;
}

void stuck_sound_sink_init(StuckSoundSink* sink) {
  gst_element_add_pad(GST_ELEMENT(sink), gst_pad_new_from_static_template(&sink_template, "sink"));
}

}  // namespace

namespace orba_test {

// Above every sound sink GStreamer has (the highest rank among them is primary + 1).
bool register_stuck_sound_sink_in(GstPlugin* plugin) {
  // Rank primary + 100 puts it above any sink ranked primary + 1.
  return gst_element_register(plugin, kStuckSoundSink, GST_RANK_PRIMARY + 100, stuck_sound_sink_get_type());
}

void register_stuck_sound_sink() {
  // The static local makes repeated calls register only once; a null plugin registers the element
  // in this process alone.
  static const bool registered = register_stuck_sound_sink_in(nullptr);
  (void)registered;
}

int stuck_sound_sink_openings() {
  std::lock_guard lock(gate().mutex);
  return gate().waiting;
}

void release_stuck_sound_sinks() {
  {
    std::lock_guard lock(gate().mutex);
    gate().released = true;
  }
  // Notified after the lock is dropped, so woken openings can take the mutex at once.
  gate().changed.notify_all();
}

}  // namespace orba_test
