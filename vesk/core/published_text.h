#pragma once
// A published text: a text cell shared between a text field (which may publish from another
// thread) and the code that reads it. Readers take a shared lock and get a copy; a publication
// replaces the text and counts a version, but only once the cell's wake handle authorises it:
// after the window loop has closed the handle, publications are refused and the old text
// stays. The loop is woken after the new text is stored, never before.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include "vesk/core/wake.h"

namespace vesk {

class PublishedText {
 public:
  struct Publication {
    bool accepted = false;
    std::uint64_t version = 0;  // the new version, or the unchanged one when refused
    bool operator==(const Publication&) const = default;
  };

  // A cell holding `initial` at version 0, with a wake handle of its own.
  static std::shared_ptr<PublishedText> create(std::string initial = {});
  // A cell with a given wake handle and version (restoring a cell, or a test of the limits).
  static std::shared_ptr<PublishedText> create_with(std::string initial, WakeHandle wake,
                                                    std::uint64_t version = 0);

  // Replaces the text when the wake handle authorises it and the version can still grow;
  // otherwise drops `text` and leaves the cell as it was.
  Publication publish(std::string text);
  // A copy of the current text.
  std::string read() const;
  // The text and its version, read together.
  std::pair<std::string, std::uint64_t> read_versioned() const;
  std::uint64_t version() const;
  const WakeHandle& wake() const noexcept { return wake_; }

  PublishedText(std::string initial, WakeHandle wake, std::uint64_t version)
      : text_(std::move(initial)), version_(version), wake_(std::move(wake)) {}

 private:
  mutable std::shared_mutex mutex_;
  std::string text_;
  std::uint64_t version_;
  WakeHandle wake_;
};

}  // namespace vesk
