#pragma once
// The live catalogue: the backend that asks the video site itself, through the catalogue
// client, on a runtime of its own (two worker threads) while the caller blocks.
//
// `LiveCatalogue` is what the fetch worker needs of it: the backend operations plus the mixed
// search that fills in playlists, channels and avatars, and its own playlist lookup.
// `LiveBackend` is the real one.

#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/backend/backend.h"
#include "src/backend/origins.h"

namespace quarnet {
class CacheStorage;
}
namespace vesk {
class Sleeper;
}

namespace orba {

// The items of one search, each kind in the reply's order.
struct SearchItems {
  std::vector<Video> videos;
  std::vector<PlaylistRecord> playlists;
  std::vector<Channel> channels;

  bool operator==(const SearchItems&) const = default;
};

class LiveCatalogue : public Backend {
 public:
  // Videos, playlists and channels of one search.
  virtual BackendResult<SearchItems> search_items(std::string_view query) = 0;
  // A playlist with its videos.
  virtual BackendResult<PlaylistPage> live_playlist(std::string_view playlist_id) = 0;

  // Its pages (`Backend::begin_page`): within one, a question asked again (the same search,
  // the same video's details) is answered from the first answer, so that a page sends each
  // request once; and once the page's token is set (its time limit ran out, or the user left
  // it) its queries end, attempts and waits included, failing as `kNoAnswerInTime`. Outside a
  // page every call asks anew.
};

// The failure of a query cut off by its page's time limit: the network did not answer.
inline constexpr std::string_view kNoAnswerInTime = "the video site did not answer in time";

// Answers the site's stream challenges, when it can.
class BotguardProvider {
 public:
  virtual ~BotguardProvider() = default;
  virtual std::string name() const = 0;
  // A proof-of-origin token for a video's streams, or why there is none. The live backend
  // never asks: it reads metadata only.
  virtual std::expected<std::string, std::string> attest(std::string_view video_id) const = 0;
  virtual bool enabled() const = 0;
};

inline constexpr std::string_view kNullBotguardName = "null (metadata-only)";

// The only provider: it answers nothing, so the live backend reads metadata only.
class NullBotguard final : public BotguardProvider {
 public:
  std::string name() const override { return std::string(kNullBotguardName); }
  std::expected<std::string, std::string> attest(std::string_view) const override {
    return std::unexpected(std::string(kNullBotguardName));
  }
  bool enabled() const override { return false; }
};

inline constexpr std::string_view kMetadataOnlyLabel = "no_botguard (metadata only)";
inline constexpr std::string_view kBotguardLabel = "botguard enabled (streams available)";
// At most this many comments of a video.
inline constexpr std::size_t kMaxComments = 60;

class LiveBackend final : public LiveCatalogue {
 public:
  struct Impl;
  explicit LiveBackend(std::unique_ptr<Impl> impl);
  ~LiveBackend() override;
  LiveBackend(const LiveBackend&) = delete;
  LiveBackend& operator=(const LiveBackend&) = delete;

  // The mode label.
  std::string name() const override;
  CatalogueAnswer search(std::string_view query) override;
  CatalogueAnswer video(std::string_view video_id) override;
  CatalogueAnswer channel(std::string_view channel_id) override;
  CatalogueAnswer related(std::string_view video_id) override;
  CatalogueAnswer trending() override;
  // The first 60 comments of the video's first page; none when it has no comments.
  BackendResult<std::vector<Comment>> comments(std::string_view video_id) override;
  // Most viewed videos of the last week about the topic.
  CatalogueAnswer popular_search(std::string_view topic) override;
  BackendResult<SearchItems> search_items(std::string_view query) override;
  BackendResult<PlaylistPage> live_playlist(std::string_view playlist_id) override;
  void begin_page(std::stop_token stop) override;
  void end_page() override;

 private:
  std::unique_ptr<Impl> impl_;
};

// A live backend on its own two-worker runtime, asking `origins` (tests point them at
// loopback). `cache` holds the client's cache file; none means the file at its usual place.
// Once `stop` is set, a query in progress ends at once (its transfer and retry waits stop)
// and later ones fail at once: the owner's thread can then end within its join bound.
// `sleeper` times the waits between attempts (real sleeping when none; tests move their own).
// Fails with the runtime's or the client's error.
std::expected<std::unique_ptr<LiveBackend>, BackendError> live_backend_new(
    const BotguardProvider& provider, Origins origins = default_origins(),
    std::shared_ptr<quarnet::CacheStorage> cache = nullptr, std::stop_token stop = {},
    std::shared_ptr<const vesk::Sleeper> sleeper = nullptr);

// `live_backend_new` with the null provider: metadata only.
std::expected<std::unique_ptr<LiveBackend>, BackendError> live_backend_default();

}  // namespace orba
