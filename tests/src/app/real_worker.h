#pragma once
// The real fetch worker over loopback: the live catalogue client pointed at a loopback server
// and a fake yt-dlp first on PATH, with the test world's other services.

#include <initializer_list>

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

  // The site answers its start page (with a visitor cookie) and script, as a live start reads
  // them, and never answers the catalogue at `silent_paths`.
  void serve_silent_catalogue(std::initializer_list<const char*> silent_paths) {
    ScriptedReply start = ScriptedReply::text("<html></html>");
    start.headers.push_back({"Set-Cookie", "__Secure-YEC=CgtWSVNJVE9SMDAx; Path=/; Secure"});
    server.route("/", start);
    server.route("/sw.js", ScriptedReply::text(R"(var a={"clientVersion":"2.20250101.00.00"};)"));
    ScriptedReply stall;
    stall.stall = true;
    for (const char* path : silent_paths) server.route(path, stall);
  }
};

}  // namespace orba_test
