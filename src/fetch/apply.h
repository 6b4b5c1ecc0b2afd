#pragma once
// Applying what the "orba-fetch" worker answered to the model: search results, home feed,
// video page, channel, playlist, comments, enrichment, source status, the failures of the
// pages that wait and the searches stopped when their page was left, and what a dropped
// request tells the user. The stream and its failure are the player's, which the application
// applies itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/messages.h"

namespace orba {

struct AppModel;

inline constexpr std::string_view kTooManyRequests = "Too many requests are pending. Please try again.";
// Channels asked for after one search.
inline constexpr std::size_t kSearchChannelFetches = 6;

// Applies one event to the model; true when it changed anything. The channels whose details
// the answer lacks go to `channels_to_ask`. A stream, or a stream's failure, changes nothing
// here (false).
bool apply_worker_event(AppModel& m, WorkerEvent& event, std::vector<std::string>& channels_to_ask);

// Stores a search's answer in the model as the worker's event does: videos with their channels,
// playlists, channel rows, shared avatars and the result ids of the query. The channels of the
// first videos (at most six) go to `channels_to_ask`.
bool apply_search_results(AppModel& m, WorkerEvent::SearchResults& r, std::vector<std::string>& channels_to_ask);

// A request the full or closed queue dropped, told where it was asked for: "Too many requests
// are pending. Please try again." as the error of the search with the current query, of the
// home feed, or else as a notice. A stream request is the player's and changes nothing here.
void apply_dropped_request(AppModel& m, const FetchRequest& request);

}  // namespace orba
