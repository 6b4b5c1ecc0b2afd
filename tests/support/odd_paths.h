#pragma once
// What may sit at a state file's path besides the file we wrote: tests build each kind, take a
// snapshot of it, and check afterwards that it was left exactly as it was.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orba_test {

enum class PathKind { Regular, Symlink, Fifo, Folder, OtherOwner, Unreadable };

struct PathKindCase {
  const char* name;
  PathKind kind;
};
inline constexpr PathKindCase kPathKinds[] = {
    {"a regular file of ours", PathKind::Regular},
    {"a symbolic link to a regular file of ours", PathKind::Symlink},
    {"a named pipe", PathKind::Fifo},
    {"a folder", PathKind::Folder},
    {"another user's file", PathKind::OtherOwner},
    {"an unreadable file", PathKind::Unreadable},
};

// Makes `path` (and its missing parents) of the given kind; a file kind holds `bytes` (a link
// points at `<path>.target`, which holds them). False when this machine cannot make it (another
// user's file needs root).
bool make_path_kind(const std::filesystem::path& path, PathKind kind, const std::string& bytes);

// Everything about what is at a path that a program could change: type, identity, owner, mode,
// link target and content.
struct PathSnapshot {
  bool exists = false;
  mode_t mode = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  std::string link_target;
  std::string content;
  bool operator==(const PathSnapshot&) const = default;
};
PathSnapshot snapshot_path(const std::filesystem::path& path);

// While alive, this thread cannot read past file permissions even as root (the override
// capabilities leave its effective set), so an unreadable file is unreadable to the code under
// test. Restored when it goes.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride();
  ~WithoutPermissionOverride();
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  bool dropped_ = false;
  unsigned effective_[2] = {0, 0};
};

}  // namespace orba_test
