/*
 * Plants two temporaries named like an interrupted save's beside a target and backdates them, one
 * by an hour and one by a minute. swept checks with symlink_status, so a link left in either place
 * counts as still there.
 */
#include "tests/support/stale_temporaries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace orba_test {

void age_path(const std::filesystem::path& path, std::chrono::minutes ago) {
  const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
  // Access and modification times both become `when`; AT_SYMLINK_NOFOLLOW sets a link's own times.
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

PlantedTemporaries::PlantedTemporaries(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  std::filesystem::create_directories(folder);
  const std::string prefix = "." + target.filename().string() + ".tmp-";
  old_ = folder / (prefix + "0123456789abcdef");
  young_ = folder / (prefix + "fedcba9876543210");
  for (const auto& [path, age] : {std::pair{old_, std::chrono::minutes(60)}, std::pair{young_, std::chrono::minutes(1)}}) {
    // Contents and mode are set before the aging, since writing the file would set its
    // modification time back to now.
    std::ofstream(path, std::ios::binary) << "partial";
    ::chmod(path.c_str(), 0600);
    age_path(path, age);
  }
}

bool PlantedTemporaries::swept() const {
  return !std::filesystem::exists(std::filesystem::symlink_status(old_)) &&
         std::filesystem::exists(std::filesystem::symlink_status(young_));
}

}  // namespace orba_test
