#pragma once
// Whole-file atomic writes: the file at `path` is either replaced completely by `bytes` or
// left as it was. Missing parent folders are created (mode 0700).
//
// Steps: a temporary file beside the target, created with O_EXCL at its final mode; the bytes
// written and fsynced; renamed over the target; the folder fsynced. The temporary is removed
// on any failure.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk {

struct IoError {
  int code = 0;         // errno
  std::string context;  // what was being done, with the path
  std::string message() const;
};

// Creates `dir` and its missing parents, each with mode 0700 (narrowed by the umask). A folder
// that exists is left exactly as it is: its mode is the user's choice (a read-only folder stays
// read-only). Something else than a folder on the way is ENOTDIR.
std::expected<void, IoError> create_private_folders(const std::filesystem::path& dir);

std::expected<void, IoError> write_creating_parent(const std::filesystem::path& path,
                                                   std::string_view bytes);
std::expected<void, IoError> write_creating_parent_with_mode(const std::filesystem::path& path,
                                                             std::string_view bytes, mode_t mode);

// A kill between the temporary's creation and its rename leaves it behind. Removes, beside
// `target`, the temporaries of `target` ("." + file name + ".tmp-" + 16 lower-case hex digits)
// that are regular files of this user last changed at least `kStaleTemporaryAge` before `now`
// (a younger one may belong to a save in progress in another instance). Anything else is
// left alone; failures are ignored. Returns how many were removed.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};
std::size_t remove_stale_temporaries(const std::filesystem::path& target,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace vesk
