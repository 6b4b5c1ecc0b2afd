/*
 * Image checks for the diagnostic modes. The prewarm starts store fetches without waiting for
 * them. The probe compares the store's decode result with a separate direct fetch of the same
 * address.
 */
#include "src/modes/images.h"

#include <fmt/format.h>

#include <ostream>

#include "src/modes/report.h"

namespace orba {

void prewarm_image_urls(vesk::ImageStore& store, const std::vector<std::string>& addresses) {
  for (const auto& a : addresses) {
    // Only starting the fetch matters here; the returned handle is dropped at once.
    if (!a.empty()) store.get(a);
  }
}

void probe_image_url(vesk::ImageStore& store, std::set<std::string, std::less<>>& probed, std::string_view label,
                     std::string_view address, const vesk::ImageFetch& fetch, std::ostream& out,
                     std::chrono::milliseconds limit) {
  // emplace returns false for an address already in the set, so each address is probed at most
  // once per set. An empty address is never probed.
  if (address.empty() || !probed.emplace(address).second) return;
  store.get(address);
  // The first get starts the fetch. The second get, after a wait of up to `limit`, reads the
  // result, so a slow image that is still loading counts as decoded unless it has already failed.
  store.block_until_idle(limit);
  const bool decoded = !store.get(address).failed();
  // This fetch does not go through the store. A failure here is reported even when the store
  // decoded the image.
  const auto bytes = fetch(std::string(address), {});
  if (!bytes) {
    out << fmt::format("  {}: FETCH FAILED (store.decode={}) — {}\n", label, decoded, short_url(address));
    return;
  }
  out << fmt::format("  {}: {} bytes, format={}, ImageStore.decode={} — {}\n", label, bytes->size(),
                     sniff_image_format(bytes->bytes()), decoded ? "OK" : "FAILED", short_url(address));
}

}  // namespace orba
