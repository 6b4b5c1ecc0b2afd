/*
 * Builds each kind of path the state-file tests need, records what is at a path as a PathSnapshot,
 * and lets a thread give up the capabilities that let root read past file permissions.
 * Capabilities are read and written with raw capget and capset using version 3, whose data is two
 * 32-bit words per set; capabilities below 32 sit in the first word. WithoutPermissionOverride
 * saves both effective words first and writes them back only if its own drop succeeded.
 */
#include "tests/support/odd_paths.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace orba_test {
namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& p, const std::string& bytes) {
  // Truncates so an existing file is replaced; mode 0600 is set after the bytes are written.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(p.c_str(), 0600);
}

bool get_caps(__user_cap_data_struct (&data)[2]) {
  // Pid 0 in the header means the calling thread, so only this thread's capabilities are read or
  // changed.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool set_caps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

bool make_path_kind(const fs::path& path, PathKind kind, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  switch (kind) {
    case PathKind::Regular:
      write_bytes(path, bytes);
      return true;
    case PathKind::Symlink: {
      // The link stores this path as given, e.g. /tmp/d/state points to /tmp/d/state.target.
      const fs::path target = path.string() + ".target";
      write_bytes(target, bytes);
      fs::create_symlink(target, path);
      return true;
    }
    case PathKind::Fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case PathKind::Folder:
      return fs::create_directory(path);
    case PathKind::OtherOwner:
      // Changing the owner needs root, so without it false comes back before anything is written.
      if (::geteuid() != 0) return false;
      write_bytes(path, bytes);
      return ::chown(path.c_str(), 65534, 65534) == 0;
    case PathKind::Unreadable:
      write_bytes(path, bytes);
      return ::chmod(path.c_str(), 0) == 0;
  }
  return false;
}

PathSnapshot snapshot_path(const fs::path& path) {
  PathSnapshot s;
  struct stat st {};
  // lstat describes a link itself, not its target; a missing path gives the default snapshot with
  // exists false.
  if (::lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mode = st.st_mode;
  s.inode = st.st_ino;
  s.owner = st.st_uid;
  if (S_ISLNK(st.st_mode)) {
    s.link_target = fs::read_symlink(path).string();
    // A relative target is read against the link's folder; content is the target's, while mode,
    // inode and owner are the link's.
    const fs::path target = fs::path(path).parent_path() / s.link_target;
    std::ifstream in(target, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    s.content = out.str();
  } else if (S_ISREG(st.st_mode)) {
    // Read past the mode bits on purpose: the test wants the bytes whatever their mode.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    s.content = out.str();
  }
  return s;
}

WithoutPermissionOverride::WithoutPermissionOverride() {
  __user_cap_data_struct data[2]{};
  if (!get_caps(data)) return;
  effective_[0] = data[0].effective;
  effective_[1] = data[1].effective;
  // Both capability numbers are below 32, so their bits are in data[0]; if neither is in effect
  // there is nothing to drop and dropped_ stays false.
  const unsigned override_bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  if ((data[0].effective & override_bits) == 0) return;
  data[0].effective &= ~override_bits;
  dropped_ = set_caps(data);
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (!dropped_) return;
  __user_cap_data_struct data[2]{};
  if (!get_caps(data)) return;
  data[0].effective = effective_[0];
  data[1].effective = effective_[1];
  set_caps(data);
}

}  // namespace orba_test
