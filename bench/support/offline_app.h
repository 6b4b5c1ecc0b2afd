#pragma once
// The application on the sample catalogue as a benchmark runs it: an owner of its own, an
// empty history that is never written, and a synthesized media engine.

#include <string>
#include <string_view>
#include <utility>

#include "src/app/app.h"
#include "src/history/store.h"
#include "vesk/media/engine.h"

namespace orba_bench {

inline orba::OrbaApp offline_app() {
  orba::AppServices s = orba::default_app_services();
  s.owner_id = [] { return std::string("user:bench"); };
  s.open_history = [](std::string_view) { return orba::new_history_doc(); };
  s.media_engine = [] { return vesk::media::MediaEngine::new_synthesized(); };
  return orba::OrbaApp::create(std::move(s));
}

}  // namespace orba_bench
