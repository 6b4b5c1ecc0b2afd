#pragma once
// A sound sink whose opening never comes back until the test lets it go, as a sound server's
// client can (JACK's waited for ever on a lock a killed process left). It ranks above every
// other sound sink, so the automatic sink tries it first; let go, it fails to open, and the
// automatic sink goes on to the next.
//
// In a test program it is registered in the process (`register_stuck_sound_sink`); built as a
// GStreamer plugin (stuck_sound_plugin.cpp) it is found through GST_PLUGIN_PATH by a program
// the test starts, where nothing lets it go. Either way, when STUCK_SOUND_SINK_MARK names a file,
// the sink creates it as its opening begins to wait.

namespace orba_test {

inline constexpr const char* kStuckSoundSink = "orbastucksoundsink";

// Registers the sink (once; GStreamer must have started).
void register_stuck_sound_sink();
// Openings waiting now.
int stuck_sound_sink_openings();
// Lets every waiting opening, and every later one, go on (and fail).
void release_stuck_sound_sinks();

}  // namespace orba_test
