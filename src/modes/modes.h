#pragma once
// The entry point's modes: choosing one from the arguments (select.h), the normal launch with
// its presets (launch.h, presets.h), and the diagnostic modes, each of which runs against the
// context's origins and streams (context.h) and returns its outcome: the probes of the engine,
// yt-dlp, trending, the live catalogue and avatars, and the stills, all without a window, and
// the scroll bench, which presents into a window when a display is named. The modes sit above the application they drive; nothing below includes them.

#include "src/modes/bench.h"
#include "src/modes/probe_avatars.h"
#include "src/modes/probe_engine.h"
#include "src/modes/probe_live.h"
#include "src/modes/probe_trending.h"
#include "src/modes/probe_ytdlp.h"
#include "src/modes/shots.h"
