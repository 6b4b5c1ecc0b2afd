#pragma once
// The source labels the fetch worker sends with its status: where the catalogue's answers come
// from, or what the last request met. The top bar's connection chip reads them.

#include <string_view>

namespace orba {

inline constexpr std::string_view kConnectingLabel = "connecting…";
inline constexpr std::string_view kOfflineLabel = "offline";
inline constexpr std::string_view kLiveLabel = "live (quarnet)";
// The home feed found nothing to show; after its failure, the network could not be reached.
inline constexpr std::string_view kNoLiveDataLabel = "offline — no live data";
// A request other than the home feed failed because the network could not be reached. (Not
// "offline": that label ends the home feed's wait, and this failure is not the home feed's.)
inline constexpr std::string_view kUnreachableLabel = "network unreachable";
// A request failed although the network could be reached: the site, or the proxy before it,
// refused, or what came could not be used.
inline constexpr std::string_view kUnavailableLabel = "catalogue unavailable";
inline constexpr std::string_view kTrendingLabel = "live · trending";
inline constexpr std::string_view kPopularLabel = "live · popular";

}  // namespace orba
