#pragma once
// Wall-clock time for the catalogue client: Unix seconds, an injectable clock, and the
// RFC 3339 texts of the cache file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnet {

// Unix seconds now.
std::int64_t now_sec();

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::int64_t now_sec() const = 0;
};

class SystemWallClock final : public WallClock {
 public:
  std::int64_t now_sec() const override { return quarnet::now_sec(); }
};

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string format_rfc3339(std::int64_t unix_seconds);

// Any RFC 3339 date-time: "T", "t" or a space between date and time, optional fraction
// (dropped), "Z", "z" or a numeric offset. Nothing for anything else, including dates that
// do not exist.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace quarnet
