/*
 * Implements the published text cell: a shared mutex guards text and version, readers copy under a
 * shared lock, and publish asks the wake handle, stores under an exclusive lock, then wakes the
 * loop outside the lock.
 */
#include "vesk/core/published_text.h"

#include <limits>
#include <mutex>

namespace vesk {

std::shared_ptr<PublishedText> PublishedText::create(std::string initial) {
  return std::make_shared<PublishedText>(std::move(initial), WakeHandle(), 0);
}

std::shared_ptr<PublishedText> PublishedText::create_with(std::string initial, WakeHandle wake,
                                                          std::uint64_t version) {
  return std::make_shared<PublishedText>(std::move(initial), std::move(wake), version);
}

PublishedText::Publication PublishedText::publish(std::string text) {
  // Refused before locking; the answer carries the current version, read under its own shared
  // lock.
  if (!wake_.authorize_publication()) return {false, version()};
  std::uint64_t stored;
  {
    std::unique_lock lock(mutex_);
    // The largest version is final: one more would wrap to 0, so the text stays and the
    // publication is refused.
    if (version_ == std::numeric_limits<std::uint64_t>::max()) return {false, version_};
    text_ = std::move(text);
    stored = ++version_;
  }
  // Only now: a loop woken before the store could read the old text and go idle.
  wake_.wake();
  return {true, stored};
}

std::string PublishedText::read() const {
  std::shared_lock lock(mutex_);
  return text_;
}

std::pair<std::string, std::uint64_t> PublishedText::read_versioned() const {
  std::shared_lock lock(mutex_);
  return {text_, version_};
}

std::uint64_t PublishedText::version() const {
  std::shared_lock lock(mutex_);
  return version_;
}

}  // namespace vesk
