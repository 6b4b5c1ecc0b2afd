#pragma once
// Snapshots from plain texts, for tests whose point is what happens to the texts: history
// entries of these video ids (no watch time, remembered by the id) and subscriptions of these
// channel addresses (created at 0).

#include <ostream>
#include <string>
#include <vector>

#include "src/sync/snapshot.h"

namespace orba {
// How a failing expectation shows a pulled video.
inline void PrintTo(const WatchedVideo& v, std::ostream* os) {
  *os << "{" << v.video_id << " at " << v.watched_at << " from " << v.address << "}";
}
}  // namespace orba

namespace orba_test {

inline std::vector<orba::WatchedVideo> watched(const std::vector<std::string>& ids) {
  std::vector<orba::WatchedVideo> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) out.push_back({id, 0, id});
  return out;
}

inline std::vector<orba::Subscription> subscribed(const std::vector<std::string>& urls, std::int64_t at = 0) {
  std::vector<orba::Subscription> out;
  out.reserve(urls.size());
  for (const std::string& url : urls) {
    orba::Subscription& s = out.emplace_back();
    s.channel.url = url;
    s.creation_time = at;
  }
  return out;
}

// The ids of a pulled history, and the addresses of pulled subscriptions.
inline std::vector<std::string> ids_of(const std::vector<orba::WatchedVideo>& videos) {
  std::vector<std::string> out;
  for (const orba::WatchedVideo& v : videos) out.push_back(v.video_id);
  return out;
}
inline std::vector<std::string> urls_of(const std::vector<orba::Subscription>& subscriptions) {
  std::vector<std::string> out;
  for (const orba::Subscription& s : subscriptions) out.push_back(s.channel.url);
  return out;
}

}  // namespace orba_test
