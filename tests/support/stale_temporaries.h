#pragma once
// The temporaries an atomic save leaves beside a state file when it is killed before its
// rename (".<file name>.tmp-<16 hex digits>"): tests plant them, old and young, and check that
// the file's opening swept the old ones and left a save in progress alone.

#include <chrono>
#include <filesystem>

namespace orba_test {

// Sets a path's times (not those of what a link points at) to `ago` before now.
void age_path(const std::filesystem::path& path, std::chrono::minutes ago);

// An old temporary (an hour) and a young one (a minute, a save in another instance) beside
// `target`, its folder made when missing. `swept()` after the opening: the old one is gone and
// the young one is still there.
class PlantedTemporaries {
 public:
  explicit PlantedTemporaries(const std::filesystem::path& target);
  bool swept() const;

 private:
  std::filesystem::path old_;
  std::filesystem::path young_;
};

}  // namespace orba_test
