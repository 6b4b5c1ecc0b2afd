#pragma once
// The small records of the application's state that its files and tests read: the back stack,
// the edge swipe, a failed stream, the demo clip, and the skip segment on screen.

#include <optional>
#include <string>
#include <vector>

#include "src/model/route.h"

namespace orba {

// The back stack: the route last navigated to, and the earlier ones (most recent last).
struct Navigation {
  Route current;
  std::vector<Route> back;
};

// Moves back on the back stack: the route that becomes current, or nothing when it is empty.
std::optional<Route> step_back(Navigation& navigation);

// The edge swipe that goes back.
struct SwipeGesture {
  bool armed = false;
  double start_x = 0;
  double start_y = 0;
  double edge = 24.0;
  double min_travel = 80.0;
  bool fired = false;
};

// A video the live application found no stream for, and what its player says of it.
struct StreamFailure {
  std::string video_id;
  std::string text;
  bool operator==(const StreamFailure&) const = default;
};

// The video of the offline start that plays a clip ("--play-demo"), and the clip's address:
// whenever the video is shown, the clip plays.
struct DemoClip {
  std::string video_id;
  std::string address;
};

// The Show segment the playback position is in, for redraws.
struct SegmentMarker {
  bool present = false;
  double end = 0;
  bool operator==(const SegmentMarker&) const = default;
};

}  // namespace orba
