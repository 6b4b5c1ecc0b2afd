// The image store with an injected fetch function and the decoders behind it, on pictures made
// in the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <array>

#include "tests/support/heap_count/heap_count.h"
#include "tests/support/malloc_count/malloc_count.h"
#include "tests/support/proc_status.h"
#include "tests/vesk/media/test_pictures.h"
#include "vesk/media/image_decode.h"
#include "vesk/media/image_store.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/wake_set.h"

namespace {

using namespace std::chrono_literals;
using orba_test::Rgba;

// A fetch function over a table of bodies; counts calls per address. An address missing from
// the table answers nothing (like a 404); "stall" waits until the store stops.
class FakeFetch {
 public:
  void put(const std::string& address, vesk::ImageBytes body) {
    std::lock_guard lock(mutex_);
    bodies_[address] = std::move(body);
  }
  int calls(const std::string& address) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(address);
    return it == calls_.end() ? 0 : it->second;
  }
  std::atomic<int> aborted{0};

  vesk::ImageFetch function() {
    return [this](const std::string& address, std::stop_token stop) -> std::optional<vesk::ImageBytes> {
      {
        std::lock_guard lock(mutex_);
        ++calls_[address];
      }
      if (address == "stall") {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        ++aborted;
        return std::nullopt;
      }
      std::lock_guard lock(mutex_);
      auto it = bodies_.find(address);
      if (it == bodies_.end()) return std::nullopt;
      return it->second;
    };
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, vesk::ImageBytes> bodies_;
  std::map<std::string, int> calls_;
};

vesk::ImageLookup settle(vesk::ImageStore& store, const std::string& address) {
  store.get(address);
  EXPECT_TRUE(store.block_until_idle(10s));
  return store.get(address);
}

// `jpeg` with the frame size of its start-of-frame marker (`sof`, 0xC0 baseline, 0xC2
// progressive) changed to `width` × `height`: a small file that declares a large picture.
vesk::ImageBytes with_declared_size(vesk::ImageBytes jpeg, std::uint8_t sof, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == sof) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xff);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xff);
      break;
    }
  }
  return jpeg;
}

TEST(ImageDecode, FormatsSniffedAndBroughtToSize) {
  struct Case {
    const char* name;
    vesk::ImageBytes bytes;
    std::uint32_t width, height;
  };
  const Rgba red{200, 30, 40, 255};
  const Case cases[] = {
      {"small jpeg kept", orba_test::encode_jpeg(480, 360, red), 480, 360},
      {"720p jpeg", orba_test::encode_jpeg(1280, 720, red), 960, 540},
      {"wide jpeg", orba_test::encode_jpeg(3000, 100, red), 960, 32},
      {"tall png", orba_test::encode_png(500, 2000, red), 240, 960},
      {"png exactly 960", orba_test::encode_png(960, 10, red), 960, 10},
      {"1080p webp", orba_test::encode_webp(1920, 1080, red), 960, 540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = vesk::decode_image(c.bytes, 960);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    // Scaling keeps a flat colour flat (JPEG within its own error).
    const auto px = image->rgba_at(image->width() / 2, image->height() / 2);
    EXPECT_NEAR(px[0], 200, 4);
    EXPECT_NEAR(px[1], 30, 4);
    EXPECT_NEAR(px[2], 40, 4);
    EXPECT_EQ(px[3], 255);
  }
}

TEST(ImageDecode, TranslucentPicturesArePremultiplied) {
  auto image = vesk::decode_image(orba_test::encode_png(8, 8, {255, 0, 0, 128}), 960);
  ASSERT_TRUE(image) << image.error();
  const std::uint32_t p = image->pixels()[0];
  EXPECT_EQ(p >> 24, 128u);
  EXPECT_EQ((p >> 16) & 0xff, 128u);  // red 255 × 128/255
  auto webp = vesk::decode_image(orba_test::encode_webp(8, 8, {0, 0, 255, 64}), 960);
  ASSERT_TRUE(webp) << webp.error();
  EXPECT_EQ(webp->pixels()[0] >> 24, 64u);
  EXPECT_EQ(webp->pixels()[0] & 0xff, 64u);
}

TEST(ImageDecode, RefusalsAndDamage) {
  // A JPEG whose frame header claims 20,000 × 20,000 (the real one is 16 × 16).
  const auto jpeg = with_declared_size(orba_test::encode_jpeg(16, 16, {1, 2, 3, 255}), 0xC0, 20000, 20000);
  auto truncated = orba_test::encode_png(64, 64, {9, 9, 9, 255});
  truncated.resize(truncated.size() / 2);
  struct Case {
    const char* name;
    vesk::ImageBytes bytes;
    std::string error;  // a prefix
  };
  const Case cases[] = {
      {"huge png header", orba_test::png_header_only(20000, 20000), "picture size 20000x20000 is refused"},
      {"huge jpeg header", jpeg, "picture size 20000x20000 is refused"},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "not a JPEG, PNG or WebP picture"},
      {"empty", {}, "not a JPEG, PNG or WebP picture"},
      {"truncated png", truncated, "PNG: "},
      {"jpeg signature only", {0xFF, 0xD8, 0xFF}, "JPEG: "},
      {"riff without webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, "WebP: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = vesk::decode_image(c.bytes, 960);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().starts_with(c.error)) << image.error();
  }
}

TEST(ImageDecode, DeclaredSizeCostsRowsNotThePicture) {
  // A 2 KB file declaring 4096 × 4096 black pixels: 64 MiB if decoded whole. Rows stream into
  // the filter; interlaced passes need sums for the output (16 bytes a pixel), never the source.
  constexpr std::size_t MiB = 1024 * 1024;
  struct Case {
    const char* name;
    bool interlaced;
    std::uint32_t max_side;
    std::size_t limit;
  };
  const Case cases[] = {
      {"rows", false, 960, 8 * MiB},
      {"interlaced, thumbnail size", true, 480, 8 * MiB},
      {"interlaced", true, 960, 24 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bomb = orba_test::png_bomb(4096, 4096, c.interlaced);
    EXPECT_LT(bomb.size(), 40u * 1024);
    const std::size_t peak = heap_count::peak_during([&] {
      auto image = vesk::decode_image(bomb, c.max_side);
      ASSERT_TRUE(image) << image.error();
      EXPECT_EQ(image->width(), c.max_side);
      EXPECT_EQ(image->rgba_at(7, 7), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    });
    EXPECT_LT(peak, c.limit);
    // The result alone is counted, so the measure sees what it has to.
    EXPECT_GT(peak, std::size_t{c.max_side} * c.max_side * 4);
  }
}

// Some decoders hold the whole source picture before a row comes out: libjpeg every coefficient
// of a progressive JPEG, libwebp every pixel of a lossless WebP, whatever size the result is
// brought to. Such a picture is decoded when that fits the store's bound (1920 x 1080 does) and
// is refused otherwise, from its header, before anything of its size is allocated.
TEST(ImageDecode, PicturesHeldWholeAreBoundedBeforeTheyAreHeld) {
  constexpr std::size_t MiB = 1024 * 1024;
  constexpr std::uint64_t kBound = 960u * 540u;  // the store's
  using orba_test::JpegScans;
  const Rgba grey{90, 90, 90, 255};
  const std::string refused = "picture size 4096x4096 is refused for a ";
  struct Case {
    const char* name;
    vesk::ImageBytes bytes;
    std::optional<vesk::ImageSize> stored;  // or refused with `error` (a prefix)
    std::string error;
    std::size_t limit;  // on the bytes held at once while it decodes
  };
  const Case cases[] = {
      {"progressive JPEG declaring 4096 x 4096 (16 x 16 inside)",
       with_declared_size(orba_test::encode_jpeg(16, 16, grey, 90, JpegScans::Progressive), 0xC2, 4096, 4096),
       std::nullopt, refused + "progressive JPEG", 1 * MiB},
      {"progressive JPEG 4096 x 4096", orba_test::encode_jpeg(4096, 4096, grey, 90, JpegScans::Progressive),
       std::nullopt, refused + "progressive JPEG", 1 * MiB},
      {"lossless WebP 4096 x 4096", orba_test::encode_webp(4096, 4096, grey), std::nullopt, refused + "lossless WebP",
       1 * MiB},
      {"translucent WebP 4096 x 4096", orba_test::encode_lossy_webp(4096, 4096, {90, 90, 90, 128}), std::nullopt,
       refused + "translucent WebP", 1 * MiB},
      // Within the bound: the decoder's whole-picture buffers and the result.
      {"progressive JPEG 1920 x 1080", orba_test::encode_jpeg(1920, 1080, grey, 90, JpegScans::Progressive),
       vesk::ImageSize{960, 540}, "", 12 * MiB},
      {"lossless WebP 1920 x 1080", orba_test::encode_webp(1920, 1080, grey), vesk::ImageSize{960, 540}, "", 12 * MiB},
      // The others go row by row, so a large one costs rows and the result.
      {"baseline JPEG 4096 x 4096", orba_test::encode_jpeg(4096, 4096, grey), vesk::ImageSize{720, 720}, "", 4 * MiB},
      {"opaque lossy WebP 4096 x 4096", orba_test::encode_lossy_webp(4096, 4096, grey), vesk::ImageSize{720, 720}, "",
       4 * MiB},
      {"PNG declaring 4096 x 4096", orba_test::png_bomb(4096, 4096, false), vesk::ImageSize{720, 720}, "", 4 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::expected<vesk::Image, std::string>> image;
    const std::size_t peak = malloc_count::peak_during([&] { image = vesk::decode_image(c.bytes, 960, kBound); });
    if (c.stored) {
      ASSERT_TRUE(*image) << image->error();
      EXPECT_EQ((vesk::ImageSize{(*image)->width(), (*image)->height()}), *c.stored);
    } else {
      ASSERT_FALSE(*image);
      EXPECT_TRUE(image->error().starts_with(c.error)) << image->error();
    }
    EXPECT_LT(peak, c.limit);
  }
}

// Every scan of a progressive JPEG is a pass over all of its coefficients: a file of the same
// scan over and over costs CPU time without end, so past 500 scans the picture is refused.
TEST(ImageDecode, ScansPastTheLimitAreRefused) {
  const auto jpeg = orba_test::encode_jpeg(64, 64, {90, 90, 90, 255}, 90, orba_test::JpegScans::Progressive);
  // Its last scan (a refinement) from its marker to the end-of-picture marker.
  std::size_t last_scan = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last_scan = i;
  ASSERT_GT(last_scan, 0u);
  const vesk::ImageBytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last_scan), jpeg.end() - 2);
  const auto with_scans = [&](int total) {
    vesk::ImageBytes out(jpeg.begin(), jpeg.end() - 2);
    for (int n = 10; n < total; ++n) out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  };
  const auto at_limit = vesk::decode_image(with_scans(500), 960);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->width(), 64u);
  const auto past = vesk::decode_image(with_scans(501), 960);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "JPEG: more than 500 scans");
}

TEST(ImageDecode, InterlacedPicturesMatchTheirRowByRowTwins) {
  // A gradient with translucent stripes, stored both ways, at its own size and brought down.
  const std::uint32_t w = 300, h = 211;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
      p[3] = (y / 10) % 2 ? 255 : 96;
    }
  const auto rows = vesk_ui::encode_png(w, h, rgba);
  ASSERT_TRUE(rows);
  const auto interlaced = orba_test::encode_interlaced_png(w, h, rgba);
  for (std::uint32_t max_side : {960u, 100u, 37u}) {
    SCOPED_TRACE(max_side);
    auto a = vesk::decode_image(*rows, max_side);
    auto b = vesk::decode_image(interlaced, max_side);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    ASSERT_EQ(a->width(), b->width());
    ASSERT_EQ(a->height(), b->height());
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t{a->width()} * a->height(); ++i)
      for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((a->pixels()[i] >> s) & 0xff) - int((b->pixels()[i] >> s) & 0xff)));
    EXPECT_LE(worst, 1);
  }
  // At its own size the row-by-row picture is the source exactly (premultiplied).
  auto same = vesk::decode_image(*rows, 960);
  EXPECT_EQ(same->rgba_at(150, 15), (std::array<std::uint8_t, 4>{rgba[(15 * w + 150) * 4], rgba[(15 * w + 150) * 4 + 1],
                                                                   rgba[(15 * w + 150) * 4 + 2], 255}));
}

TEST(ImageDecode, BoxFilterAveragesAreas) {
  // Two columns, black and white, halved: one grey pixel per row.
  const std::vector<std::uint32_t> src = {0xff000000u, 0xffffffffu, 0xff000000u, 0xffffffffu};
  const auto out = vesk::box_downscale(src, {2, 2}, {1, 1});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], 0xff808080u);
  // Three to two: the middle source pixel is shared half and half.
  const std::vector<std::uint32_t> row = {0xff000000u, 0xff000000u + 0x00ff0000u, 0xff000000u};
  const auto two = vesk::box_downscale(row, {3, 1}, {2, 1});
  EXPECT_EQ((two[0] >> 16) & 0xff, 85u);
  EXPECT_EQ((two[1] >> 16) & 0xff, 85u);
  EXPECT_EQ(vesk::fitted_size(1280, 720, 960), (vesk::ImageSize{960, 540}));
  EXPECT_EQ(vesk::fitted_size(100000, 1, 960), (vesk::ImageSize{960, 1}));
}

// Whatever size a picture declares, the store keeps at most the pixels of the widest picture
// within its side (960 × 540): a square keeps its shape at 720 × 720, a wide one is as before.
TEST(ImageStore, EveryPictureFitsThePixelBound) {
  const struct {
    const char* name;
    vesk::ImageBytes bytes;
    vesk::ImageSize stored;
  } cases[] = {
      {"2 KB PNG declaring 4096 x 4096", orba_test::png_bomb(4096, 4096, false), {720, 720}},
      {"interlaced PNG declaring 4096 x 4096", orba_test::png_bomb(4096, 4096, true), {720, 720}},
      {"PNG declaring 1 x 4096", orba_test::png_bomb(1, 4096, false), {1, 960}},
      {"square JPEG 2000 x 2000", orba_test::encode_jpeg(2000, 2000, {9, 9, 9, 255}), {720, 720}},
      {"tall JPEG 1000 x 3000", orba_test::encode_jpeg(1000, 3000, {9, 9, 9, 255}), {320, 960}},
      {"tall JPEG 2000 x 3000", orba_test::encode_jpeg(2000, 3000, {9, 9, 9, 255}), {587, 881}},
      {"square WebP 1500 x 1500", orba_test::encode_webp(1500, 1500, {9, 9, 9, 255}), {720, 720}},
      {"wide JPEG 1280 x 720", orba_test::encode_jpeg(1280, 720, {9, 9, 9, 255}), {960, 540}},
      {"wider JPEG 4000 x 1000", orba_test::encode_jpeg(4000, 1000, {9, 9, 9, 255}), {960, 240}},
      {"thumbnail JPEG 480 x 360", orba_test::encode_jpeg(480, 360, {9, 9, 9, 255}), {480, 360}},
  };
  FakeFetch fake;
  for (const auto& c : cases) fake.put(c.name, c.bytes);
  vesk::ImageStore store(fake.function());
  for (const auto& c : cases) store.get(c.name);
  ASSERT_TRUE(store.block_until_idle(60s));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = store.get(c.name);
    ASSERT_TRUE(got.ready());
    EXPECT_EQ((vesk::ImageSize{got.image.width(), got.image.height()}), c.stored);
    EXPECT_LE(std::uint64_t{got.image.width()} * got.image.height(), 960u * 540u);
  }
  // The bound is the store's: without it the decoder keeps the longer side alone.
  auto square = vesk::decode_image(orba_test::png_bomb(4096, 4096, false), 960);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->width(), 960u);
}

TEST(ImageStore, OneFetchPerAddressAndPendingCounts) {
  FakeFetch fake;
  fake.put("a", orba_test::encode_png(10, 10, {1, 2, 3, 255}));
  fake.put("b", orba_test::encode_jpeg(20, 10, {1, 2, 3, 255}));
  vesk::ImageStore store(fake.function());
  EXPECT_TRUE(store.get("a").pending());
  EXPECT_TRUE(store.get("a").pending() || store.get("a").ready());
  store.get("b");
  EXPECT_LE(store.pending(), 2u);
  ASSERT_TRUE(store.block_until_idle(10s));
  EXPECT_EQ(store.pending(), 0u);
  const auto a = store.get("a");
  ASSERT_TRUE(a.ready());
  EXPECT_EQ(a.image.width(), 10u);
  EXPECT_TRUE(store.get("b").ready());
  EXPECT_EQ(fake.calls("a"), 1);
  EXPECT_EQ(fake.calls("b"), 1);
  // Ready pictures are the same pixels on every get, not copies.
  EXPECT_TRUE(store.get("a").image.same_as(a.image));

  // An empty address fails at once and is never fetched.
  EXPECT_TRUE(store.get("").failed());
  EXPECT_EQ(fake.calls(""), 0);
  EXPECT_EQ(store.pending(), 0u);
}

// The fetch is held until both gets have answered, so the second one surely meets the picture
// while it is pending.
TEST(ImageStore, TwoGetsOfAPendingPictureMakeOneFetch) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  const auto png = orba_test::encode_png(4, 4, {9, 9, 9, 255});
  vesk::ImageStore store([&](const std::string&, std::stop_token) -> std::optional<vesk::ImageBytes> {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return png;
  });
  EXPECT_TRUE(store.get("held").pending());
  EXPECT_TRUE(store.get("held").pending());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return started > 0; }));
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(store.block_until_idle(60s));
  EXPECT_TRUE(store.get("held").ready());
  std::lock_guard lock(mutex);
  EXPECT_EQ(started, 1);
}

TEST(ImageStore, FailuresAreRememberedUntilTheyExpire) {
  FakeFetch fake;
  fake.put("junk", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  vesk::ManualClock clock;
  vesk::ImageStoreOptions options;
  options.clock = &clock;
  vesk::ImageStore store(fake.function(), options);
  EXPECT_TRUE(settle(store, "missing").failed());  // the fetch answered nothing (a 404)
  EXPECT_TRUE(settle(store, "junk").failed());     // fetched, but no picture
  clock.advance(4min + 59s);
  EXPECT_TRUE(store.get("missing").failed());
  EXPECT_EQ(fake.calls("missing"), 1);
  clock.advance(1s);
  fake.put("missing", orba_test::encode_png(4, 4, {5, 5, 5, 255}));
  EXPECT_TRUE(store.get("missing").pending());  // expired: fetched again
  ASSERT_TRUE(store.block_until_idle(10s));
  EXPECT_TRUE(store.get("missing").ready());
  EXPECT_EQ(fake.calls("missing"), 2);
}

TEST(ImageStore, EvictsLeastRecentlyUsedByBytes) {
  FakeFetch fake;
  for (const char* a : {"one", "two", "three"}) fake.put(a, orba_test::encode_png(100, 100, {7, 7, 7, 255}));
  vesk::ImageStoreOptions options;
  options.cache_bytes = 2 * 100 * 100 * 4;  // room for two
  vesk::ImageStore store(fake.function(), options);
  ASSERT_TRUE(settle(store, "one").ready());
  ASSERT_TRUE(settle(store, "two").ready());
  ASSERT_TRUE(store.get("one").ready());  // "two" is now the least recently used
  ASSERT_TRUE(settle(store, "three").ready());
  EXPECT_EQ(store.cached_bytes(), 2u * 100 * 100 * 4);
  EXPECT_TRUE(store.get("one").ready());
  EXPECT_TRUE(store.get("two").pending());  // evicted: fetched again
  EXPECT_TRUE(store.block_until_idle(10s));
  EXPECT_EQ(fake.calls("two"), 2);
  EXPECT_EQ(fake.calls("one"), 1);
}

TEST(ImageStore, WakesOncePerFinishedPicture) {
  FakeFetch fake;
  fake.put("x", orba_test::encode_png(3, 3, {1, 1, 1, 255}));
  fake.put("y", orba_test::encode_webp(3, 3, {1, 1, 1, 255}));
  vesk::ImageStore store(fake.function());
  std::atomic<int> wakes{0};
  vesk_ui::WakeSet set([&] { ++wakes; });
  set.adopt(store.wake_handle());
  for (const char* a : {"x", "y", "missing"}) store.get(a);
  ASSERT_TRUE(store.block_until_idle(10s));
  // The last finished picture's wake may still be on its way out of the worker.
  for (int i = 0; i < 1000 && wakes.load() < 3; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(wakes.load(), 3);
}

// Pictures whose bodies are megabytes (a small picture and trailing bytes): once they are
// decoded, neither the bodies nor the decoder's scratch stay resident on the store's threads.
TEST(ImageStore, LargeBodiesDoNotStayResident) {
  constexpr long kMiB = 1024;  // in kB
  FakeFetch fake;
  auto body = orba_test::encode_jpeg(64, 64, {9, 9, 9, 255});
  body.resize(std::size_t{6} << 20, 0);
  for (int i = 0; i < 16; ++i) fake.put("big" + std::to_string(i), body);
  body = {};
  const long before = orba_test::resident_kb();
  vesk::ImageStore store(fake.function());
  for (int i = 0; i < 16; ++i) store.get("big" + std::to_string(i));
  ASSERT_TRUE(store.block_until_idle(60s));
  EXPECT_TRUE(store.get("big0").ready());
  EXPECT_LT(orba_test::resident_kb() - before, 4 * kMiB) << "kB";
}

TEST(ImageStore, StalledFetchBlocksUntilTheLimitAndIsAbortedOnDrop) {
  FakeFetch fake;
  fake.put("quick", orba_test::encode_png(2, 2, {1, 1, 1, 255}));
  std::optional<vesk::ImageStore> store;
  store.emplace(fake.function());
  store->get("stall");
  store->get("quick");
  EXPECT_FALSE(store->block_until_idle(150ms));
  EXPECT_EQ(store->pending(), 1u);  // the quick one finished; the stalled one is left
  EXPECT_TRUE(store->get("quick").ready());
  EXPECT_TRUE(store->get("stall").pending());
  const auto start = std::chrono::steady_clock::now();
  store.reset();
  const auto drop_time = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(fake.aborted.load(), 1);
  EXPECT_LT(drop_time, 2s);
}

}  // namespace
