// The stuck sound sink as a GStreamer plugin, for a program the test starts (see
// stuck_sound_sink.h).

#include <gst/gst.h>

#include "tests/vesk/media/stuck_sound_sink.h"

namespace orba_test {
bool register_stuck_sound_sink_in(GstPlugin* plugin);
}

namespace {
gboolean plugin_init(GstPlugin* plugin) { return orba_test::register_stuck_sound_sink_in(plugin); }
}  // namespace

#define PACKAGE "orba-tests"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orbastucksound, "A sound sink that never opens", plugin_init,
                  "1.0", "LGPL", "orba-tests", "https://127.0.0.1/")
