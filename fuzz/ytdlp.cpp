// What yt-dlp prints, mapped as the backend maps it: the first byte picks the operation, the
// JSON listings (search, trending, channel, playlist) or the tab-separated fields of --print
// (video details, playback); the rest is the printed text. Any output maps or fails with a
// message, and a listing never holds more entries than were asked for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "src/backend/ytdlp.h"

namespace {

// A fixed day, so a run maps the same input the same way.
constexpr std::int64_t kToday = 1'734'000'000 / 86'400;

template <class R>
void check(const R& result) {
  if (!result && result.error().message.empty()) std::abort();
}

void check_listing(const orba::CatalogueAnswer& answer) {
  check(answer);
  if (!answer) return;
  std::size_t listed = 0;
  if (const auto* videos = std::get_if<orba::CatalogueResult::Videos>(&answer->value)) listed = videos->videos.size();
  if (const auto* channel = std::get_if<orba::CatalogueResult::Channel>(&answer->value)) listed = channel->uploads.size();
  if (listed > orba::kYtDlpEntries) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const orba::ServiceOrigins origins = orba::default_service_origins();
  const std::string_view printed(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: check_listing(orba::ytdlp_videos(printed, "Search", kToday, origins)); break;
    case 1: check_listing(orba::ytdlp_videos(printed, "Trending", kToday, origins)); break;
    case 2: check_listing(orba::ytdlp_channel(printed, kToday, origins)); break;
    case 3: {
      auto page = orba::ytdlp_playlist(printed, "PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf", kToday, origins);
      check(page);
      if (page && (page->videos.size() > orba::kYtDlpEntries || page->playlist.video_ids.size() != page->videos.size()))
        std::abort();
      break;
    }
    case 4: check(orba::ytdlp_video(printed, kToday, origins)); break;
    default: {
      auto source = orba::ytdlp_playback(printed, "dQw4w9WgXcQ");
      check(source);
      if (source && (source->url.empty() || source->fps == 0)) std::abort();
      break;
    }
  }
  return 0;
}
