#pragma once
// Image checks of the diagnostic modes: starting fetches ahead of a still, and fetching one
// address through the store and once more directly to report what came back.

#include <chrono>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/media/image_store.h"

namespace orba {

// Starts the fetch and decode of every non-empty address (the handles are dropped).
void prewarm_image_urls(vesk::ImageStore& store, const std::vector<std::string>& addresses);

// For a non-empty address not in `probed` (which then gains it): fetches it through the store,
// waits up to `limit` for the store, fetches it again with `fetch` and writes one line: the byte
// count, the sniffed format and whether the store decoded it, or "FETCH FAILED".
void probe_image_url(vesk::ImageStore& store, std::set<std::string, std::less<>>& probed, std::string_view label,
                     std::string_view address, const vesk::ImageFetch& fetch, std::ostream& out,
                     std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace orba
