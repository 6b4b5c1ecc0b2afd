// The program's image fetch function against the loopback server, alone and inside a real
// image store.

#include "src/fetch/image_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/proc_status.h"
#include "tests/support/sanitizer.h"
#include "tests/vesk/media/test_pictures.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;

TEST(ImageFetchAddress, SchemeRelativeBecomesHttps) {
  EXPECT_EQ(image_fetch_address("//i.ytimg.com/vi/x/hq.jpg"), "https://i.ytimg.com/vi/x/hq.jpg");
  EXPECT_EQ(image_fetch_address("https://a/b"), "https://a/b");
  EXPECT_EQ(image_fetch_address("http://a/b"), "http://a/b");
  EXPECT_EQ(image_fetch_address("file:///etc/passwd"), "file:///etc/passwd");  // refused by the client
  EXPECT_EQ(image_fetch_address("/relative"), "/relative");
  EXPECT_EQ(image_fetch_address(""), "");
}

// No time limit is under test here: the fetch's limit is far beyond any of these transfers, so a
// body at the cap on a loaded machine still arrives whole. The limit has a case of its own below.
// The cap is written out (4 MiB), not taken from the code, so that moving it fails here.
TEST(ImageFetch, RepliesTable) {
  constexpr std::size_t kCap = std::size_t{4} << 20;
  LoopbackServer server;
  const std::string picture = "\xFF\xD8\xFF picture bytes";
  server.route("/ok", ScriptedReply::text(picture));
  server.route("/gone", ScriptedReply::text("not here", 404));
  server.route("/moved", ScriptedReply::redirect(302, server.url("/ok")));
  server.route("/to-file", ScriptedReply::redirect(302, "file:///etc/passwd"));
  server.route("/loop", ScriptedReply::redirect(302, server.url("/loop")));
  server.route("/huge", ScriptedReply::text(std::string(kCap + 1, 'x')));
  server.route("/limit", ScriptedReply::text(std::string(kCap, 'x')));
  // "/hopN" is N redirects away from the picture.
  server.route("/hop0", ScriptedReply::text(picture));
  for (int n = 1; n <= 6; ++n)
    server.route("/hop" + std::to_string(n), ScriptedReply::redirect(302, server.url("/hop" + std::to_string(n - 1))));

  const auto fetch = make_image_fetch(10min);
  struct Case {
    std::string address;
    std::optional<std::size_t> size;  // the body's size, or nothing
  };
  const Case cases[] = {
      {server.url("/ok"), picture.size()},
      {server.url("/gone"), std::nullopt},     // 404: nothing, not an empty picture
      {server.url("/moved"), picture.size()},  // 302 then 200
      {server.url("/to-file"), std::nullopt},  // a redirect to a local file is never followed
      {server.url("/loop"), std::nullopt},     // more than five redirects
      {server.url("/hop5"), picture.size()},   // five redirects are followed
      {server.url("/hop6"), std::nullopt},     // a sixth is not
      {server.url("/huge"), std::nullopt},     // the cap + 1
      {server.url("/limit"), kCap},
      {"file:///etc/passwd", std::nullopt},
      {"data:image/png;base64,AAAA", std::nullopt},
      {"//127.0.0.1:1/x", std::nullopt},  // https on a closed port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto body = fetch(c.address, {});
    ASSERT_EQ(body.has_value(), c.size.has_value());
    if (body) {
      EXPECT_EQ(body->size(), *c.size);
    }
  }
  EXPECT_EQ(server.count("/loop"), 6u);  // the first request and five redirects
  EXPECT_EQ(server.count("/hop0"), 1u);  // reached from "/hop5" only
  const auto seen = server.requests_to("/ok");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].header("User-Agent"), kImageUserAgent);
}

// A server that never answers: the time limit ends the fetch with nothing.
TEST(ImageFetch, StalledServerEndsAtTheLimit) {
  LoopbackServer server;
  ScriptedReply stall;
  stall.stall = true;
  server.route("/stall", stall);
  const auto fetch = make_image_fetch(400ms);
  EXPECT_FALSE(fetch(server.url("/stall"), {}).has_value());
  EXPECT_EQ(server.count("/stall"), 1u);
}

// Bodies that never end, fetched four at a time as the image store's threads do: each transfer
// stops at the cap, holds no more than the cap while it runs, and gives all of it back to the
// system when it ends (the process's resident set, as the kernel counts it).
TEST(ImageFetch, EndlessBodiesStopAtTheCapAndLeaveNothingBehind) {
  ORBA_SKIP_UNDER_ADDRESS_SANITIZER("it measures the resident set");
  LoopbackServer server;
  ScriptedReply endless = ScriptedReply::text(std::string(std::size_t{64} << 10, 'x'));
  endless.endless = true;
  server.route("/endless.jpg", endless);
  server.route("/small.jpg", ScriptedReply::text("\xFF\xD8\xFF small"));
  const auto fetch = make_image_fetch(10min);
  // The transport's libraries are loaded and set up by a first request, outside the measure.
  ASSERT_TRUE(fetch(server.url("/small.jpg"), {}));
  constexpr int kThreads = 4, kEach = 3;
  constexpr long kMiB = 1024;  // in kB
  constexpr long kCap = static_cast<long>(kImageBodyLimit / 1024);

  const long before = orba_test::resident_kb();
  ASSERT_TRUE(orba_test::reset_peak_resident());
  std::atomic<int> bodies{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i)
        if (fetch(server.url("/endless.jpg"), {})) ++bodies;
    });
  for (auto& t : threads) t.join();
  const long peak = orba_test::status_kb("VmHWM") - before, after = orba_test::resident_kb() - before;

  EXPECT_EQ(bodies.load(), 0);
  EXPECT_EQ(server.count("/endless.jpg"), std::size_t{kThreads * kEach});
  EXPECT_LT(peak, kThreads * (kCap + 2 * kMiB)) << "kB";
  EXPECT_LT(after, 8 * kMiB) << "kB";
}

// Finite bodies just under the cap, fetched and decoded inside a real store on its four threads:
// each body reaches the decoder in the pages it arrived in, never copied whole, and goes back to
// the system once its picture is decoded. Half of them are a small picture followed by filler
// (they decode), half are filler after a JPEG's first bytes (they do not). The server sends each
// body as one 64 KiB piece repeated, so the measure is the fetch's and the store's alone.
TEST(ImageFetch, LargeFiniteBodiesAreHeldOnceInsideTheStore) {
  ORBA_SKIP_UNDER_ADDRESS_SANITIZER("it measures the resident set");
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  const auto jpeg = orba_test::encode_jpeg(64, 48, {200, 40, 40, 255});
  std::string picture(jpeg.begin(), jpeg.end());
  picture.resize(kPiece, 'x');
  std::string filler = "\xFF\xD8\xFF";
  filler.resize(kPiece, 'x');
  LoopbackServer server;
  server.route("/first.jpg", ScriptedReply::text(picture));
  for (auto [path, piece] : {std::pair{"/decodes.jpg", &picture}, std::pair{"/broken.jpg", &filler}}) {
    ScriptedReply large = ScriptedReply::text(*piece);
    large.repeated_to = kImageBodyLimit - 1;
    server.route(path, large);
  }

  vesk::ImageStoreOptions options;
  options.threads = 4;
  vesk::ImageStore store(make_image_fetch(10min), options);
  // The store's threads, the transport and the decoder are set up by a first picture, outside
  // the measure.
  store.get(server.url("/first.jpg"));
  ASSERT_TRUE(store.block_until_idle(10min));
  ASSERT_TRUE(store.get(server.url("/first.jpg")).ready());
  constexpr int kPictures = 12;
  constexpr long kMiB = 1024;  // in kB
  constexpr long kCap = static_cast<long>(kImageBodyLimit / 1024);
  const auto address = [&](int i) {
    return server.url(std::string(i % 2 ? "/broken.jpg" : "/decodes.jpg") + "?n=" + std::to_string(i));
  };

  const long before = orba_test::resident_kb();
  ASSERT_TRUE(orba_test::reset_peak_resident());
  for (int i = 0; i < kPictures; ++i) store.get(address(i));
  ASSERT_TRUE(store.block_until_idle(10min));
  const long peak = orba_test::status_kb("VmHWM") - before, after = orba_test::resident_kb() - before;

  for (int i = 0; i < kPictures; ++i) {
    const auto got = store.get(address(i));
    EXPECT_EQ(got.ready(), i % 2 == 0) << address(i);
    if (got.ready()) {
      EXPECT_EQ(got.image.width(), 64u);
    }
  }
  EXPECT_EQ(server.count("/decodes.jpg") + server.count("/broken.jpg"), std::size_t{kPictures});
  EXPECT_LT(peak, static_cast<long>(options.threads) * (kCap + 2 * kMiB)) << "kB";
  EXPECT_LT(after, 8 * kMiB) << "kB";
}

TEST(ImageFetch, InsideTheStore) {
  LoopbackServer server;
  const auto jpeg = orba_test::encode_jpeg(1280, 720, {10, 120, 200, 255});
  server.route("/thumb.jpg", ScriptedReply::text(std::string(jpeg.begin(), jpeg.end())));
  ScriptedReply stall;
  stall.stall = true;
  server.route("/stall.jpg", stall);

  // The stalled transfer can end only through the store's stop: its own limit is an hour away,
  // and the store waits a minute for its threads before it gives up on them and says so.
  orba_test::LogCapture log{"vesk::image_store"};
  vesk::ImageStoreOptions options;
  options.stop_limit = 1min;
  std::optional<vesk::ImageStore> store;
  store.emplace(make_image_fetch(1h), options);
  store->get(server.url("/thumb.jpg"));
  store->get(server.url("/missing.jpg"));
  store->get(server.url("/stall.jpg"));
  // The picture and the 404 finish however loaded the machine is; the stalled one never does.
  const auto give_up = std::chrono::steady_clock::now() + 2min;
  while (store->pending() > 1 && std::chrono::steady_clock::now() < give_up) store->block_until_idle(20ms);
  const auto thumb = store->get(server.url("/thumb.jpg"));
  ASSERT_TRUE(thumb.ready());
  EXPECT_EQ(thumb.image.width(), 960u);
  EXPECT_EQ(thumb.image.height(), 540u);
  EXPECT_TRUE(store->get(server.url("/missing.jpg")).failed());
  EXPECT_EQ(store->pending(), 1u);
  EXPECT_FALSE(store->block_until_idle(50ms));

  // Dropping the store ends the stalled transfer instead of leaving it to run out its limit.
  store.reset();
  EXPECT_EQ(log.count(spdlog::level::warn, "did not stop"), 0u);
}

}  // namespace
}  // namespace orba
