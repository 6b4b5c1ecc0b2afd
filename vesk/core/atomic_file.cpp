/*
 * Replaces files whole. Missing folders are created with a private mode, and the bytes go to a
 * randomly named hidden temporary beside the target. The temporary is synced and then renamed over
 * the target, so readers see either the old or the new contents. remove_stale_temporaries deletes,
 * by the same naming pattern, temporaries left behind by interrupted writes.
 */
#include "vesk/core/atomic_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vesk {
namespace {

// Reads errno when called, so it must come straight after the failing system call.
IoError error(std::string context) { return IoError{errno, std::move(context)}; }

}  // namespace

std::expected<void, IoError> create_private_folders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    errno = ENOTDIR;
    return std::unexpected(error("create folder " + dir.string()));
  }
  if (errno != ENOENT) return std::unexpected(error("inspect folder " + dir.string()));
  // Recursion stops at the root, whose parent path is itself.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto r = create_private_folders(dir.parent_path()); !r) return r;
  }
  // EEXIST is accepted because another process may create the folder between the stat and the
  // mkdir.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(error("create folder " + dir.string()));
  return {};
}

namespace {

std::expected<void, IoError> write_all(int fd, std::string_view bytes, const std::string& what) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop continues from where it stopped and
    // retries on EINTR.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error("write " + what));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::string temporary_name(const std::filesystem::path& path) {
  char suffix[17];
  static constexpr char kHex[] = "0123456789abcdef";
  // Sixteen random lower-case hex digits from libsodium, the exact form that
  // remove_stale_temporaries matches.
  for (char& c : suffix) c = kHex[randombytes_uniform(16)];
  suffix[16] = '\0';
  return "." + path.filename().string() + ".tmp-" + suffix;
}

}  // namespace

std::string IoError::message() const {
  return code ? context + ": " + std::strerror(code) : context;
}

std::expected<void, IoError> write_creating_parent(const std::filesystem::path& path,
                                                   std::string_view bytes) {
  return write_creating_parent_with_mode(path, bytes, 0644);
}

std::expected<void, IoError> write_creating_parent_with_mode(const std::filesystem::path& path,
                                                             std::string_view bytes, mode_t mode) {
  if (path.empty() || !path.has_filename()) {
    errno = EINVAL;
    return std::unexpected(error("write file " + path.string()));
  }
  // A bare file name is written into the current folder.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  if (auto r = create_private_folders(dir); !r) return r;

  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = dir / temporary_name(path);
    // O_EXCL fails on a name already taken, which retries with a new name up to 8 times; any other
    // error ends the loop. O_NOFOLLOW refuses a symbolic link at that name.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(error("create temporary file in " + dir.string()));

  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };

  // The umask may have narrowed the mode at creation; set it exactly before any byte lands.
  if (::fchmod(fd, mode) != 0) return fail(error("set mode of " + tmp.string()));
  if (auto r = write_all(fd, bytes, tmp.string()); !r) return fail(r.error());
  if (::fsync(fd) != 0) return fail(error("sync " + tmp.string()));
  if (::close(fd) != 0) {
    // The descriptor is released even when close fails, so fail must not close it a second time.
    fd = -1;
    return fail(error("close " + tmp.string()));
  }
  fd = -1;
  // The temporary sits in the target's folder, so the rename stays on one filesystem and replaces
  // the target in one step.
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    return fail(error("replace " + path.string()));

  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The rename is done; a folder that cannot be synced leaves the new file in place.
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::size_t remove_stale_temporaries(const std::filesystem::path& target, std::chrono::system_clock::time_point now) {
  if (!target.has_filename()) return 0;
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = "." + target.filename().string() + ".tmp-";
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return 0;
  const int dfd = ::dirfd(folder);
  // A temporary last changed 600 seconds or more before now is old enough to remove; one changed
  // 300 seconds ago survives.
  const auto cutoff = std::chrono::system_clock::to_time_t(now - kStaleTemporaryAge);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 16) continue;
    const std::string_view suffix = name.substr(prefix.size());
    if (!std::ranges::all_of(suffix, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) continue;
    struct stat st {};
    // Symbolic links are inspected, not followed, so only a regular file owned by this effective
    // user can be removed.
    if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime > cutoff) continue;
    if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(folder);
  return removed;
}

}  // namespace vesk
