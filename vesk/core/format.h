#pragma once
// Short display texts for counts, durations and ages, as cards, badges and status lines show
// them. Pure functions of their argument.

#include <cstdint>
#include <string>

namespace vesk::format {

// A count in at most four characters plus a unit: below 1000 as it is ("999"); above that in
// thousands, millions, billions or trillions with one decimal below ten units ("1.2K", "9.9M")
// and none from ten units on ("12K", "999K"). Digits are cut off, never rounded up, so a count
// never reads as more than it is ("999,999" is "999K", not "1000K").
std::string compact_count(std::uint64_t n);

// A clock-style duration: "m:ss" below an hour ("0:00", "4:05"), else "h:mm:ss" ("1:02:03").
std::string timecode(std::uint64_t seconds);

// How long ago something happened: "just now" below a minute (and for times in the future,
// which a clock set back can produce), then "1 minute ago", "5 hours ago", "3 days ago",
// "2 weeks ago", "4 months ago", "1 year ago"; a unit counts whole units only.
std::string relative(std::int64_t seconds_ago);

}  // namespace vesk::format
