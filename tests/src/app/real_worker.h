#pragma once
// The real fetch worker over loopback: the live catalogue client pointed at a loopback server
// and a fake yt-dlp first on PATH, with the test world's other services.

#include "src/app/app.h"
#include "tests/src/app/app_fixture.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"

namespace orba_test {

struct RealWorker {
  LoopbackServer server;
  FakeYtDlp ytdlp;
  ScopedPath path{ScopedPath::prepended(ytdlp.dir())};
  World world;

  orba::AppServices services() {
    orba::AppServices s = world.services();
    s.fetch_worker = orba::fetch_worker_for(orba::Origins::all_at(server.origin()));
    return s;
  }
};

}  // namespace orba_test
