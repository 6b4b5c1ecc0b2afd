#include "tests/support/pipe_at_open/pipe_at_open.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

namespace orba_test {
namespace {

struct Armed {
  std::mutex lock;
  bool armed = false;
  std::filesystem::path file;
  std::atomic<bool> swapped{false};
  std::atomic<bool> waited{false};
};
Armed& state() {
  static Armed a;
  return a;
}

// The path with its folder's symbolic links resolved (the file itself is not followed).
std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  // Only the folder is canonicalised, so a link at the file's own name is compared by name, not
  // followed; ec keeps a missing folder from throwing.
  return std::filesystem::weakly_canonical(p.parent_path(), ec) / p.filename();
}

std::filesystem::path aside_of(const std::filesystem::path& file) { return file.string() + ".aside"; }

std::filesystem::path folder_of_descriptor(int dirfd) {
  // Otherwise the folder is read from the descriptor's /proc/self/fd link; a failure gives an
  // empty path.
  if (dirfd == AT_FDCWD) return std::filesystem::current_path();
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  std::error_code ec;
  return std::filesystem::read_symlink(link, ec);
}

// Whether this open is of the armed file; if so it is disarmed and the pipe swapped in.
bool swap_if_armed(int dirfd, const char* name, int flags) {
  Armed& a = state();
  std::lock_guard guard(a.lock);
  if (!a.armed || name == nullptr) return false;
  const std::filesystem::path path(name);
  if (resolved(path.is_absolute() ? path : folder_of_descriptor(dirfd) / path) != a.file) return false;
  // Disarmed before the swap is tried, so only the first matching open is swapped, even if mkfifo
  // or the exchange then fails.
  a.armed = false;
  const std::filesystem::path aside = aside_of(a.file);
  if (::mkfifo(aside.c_str(), 0600) != 0) return false;
  if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, a.file.c_str(), RENAME_EXCHANGE) != 0) return false;
  a.swapped = true;
  // Set only when the caller's open would have blocked on the pipe; the flag is added either way.
  if ((flags & O_NONBLOCK) == 0) a.waited = true;
  return true;
}

template <class Fn>
Fn real(const char* name) {
  // RTLD_NEXT finds the next definition after this library, the C library's, not these wrappers.
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_argument(int flags, va_list args) {
  // The mode argument is passed only with O_CREAT or O_TMPFILE; reading it otherwise would read an
  // argument that was never passed.
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

PipeAtOpen::PipeAtOpen(std::filesystem::path file) {
  Armed& a = state();
  std::lock_guard guard(a.lock);
  // Stored absolute, normalised and with its folder resolved, the form swap_if_armed builds for
  // each open, so relative and linked spellings match.
  a.file = resolved(std::filesystem::absolute(file).lexically_normal());
  a.armed = true;
  a.swapped = false;
  a.waited = false;
}

PipeAtOpen::~PipeAtOpen() {
  Armed& a = state();
  std::lock_guard guard(a.lock);
  a.armed = false;
}

std::filesystem::path PipeAtOpen::aside() const { return aside_of(state().file); }
bool PipeAtOpen::swapped() const { return state().swapped; }
bool PipeAtOpen::waited() const { return state().waited; }

}  // namespace orba_test

extern "C" int open(const char* file, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = orba_test::mode_argument(flags, args);
  va_end(args);
  // Checked before the real call so the pipe is in place when the file is opened.
  if (orba_test::swap_if_armed(AT_FDCWD, file, flags)) flags |= O_NONBLOCK;
  // The real function is looked up once, at the first call, and kept in the static.
  static const auto real_open = orba_test::real<int (*)(const char*, int, ...)>("open");
  return real_open(file, flags, mode);
}

extern "C" int openat(int dirfd, const char* file, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = orba_test::mode_argument(flags, args);
  va_end(args);
  if (orba_test::swap_if_armed(dirfd, file, flags)) flags |= O_NONBLOCK;
  static const auto real_openat = orba_test::real<int (*)(int, const char*, int, ...)>("openat");
  return real_openat(dirfd, file, flags, mode);
}
