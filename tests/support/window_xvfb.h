#pragma once
// A private X server for the window tests and the idle-window measurement: Xvfb on a display
// number it picks itself (-displayfd), no TCP, stopped (only this child) when the object goes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orba_test {

class Xvfb {
 public:
  // Why no private X server can run here, or nothing when one can.
  static std::optional<std::string> unavailable();

  // `extra`: more of the server's options (say "-extension", "MIT-SHM": a server without shared
  // memory, whose clients send their pictures through the connection).
  explicit Xvfb(const std::vector<std::string>& extra = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const noexcept { return pid_ > 0 && !display_.empty(); }
  // ":N".
  const std::string& display() const noexcept { return display_; }
  // Points this process's DISPLAY at the server and keeps SDL on X11.
  void use() const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The two kinds of server a window's picture goes to: with shared memory (the picture is a
// segment the server reads in), and without (SDL keeps the picture in its own heap and sends it
// through the connection). For tests run once on each.
struct XServerKind {
  const char* name;
  std::vector<std::string> options;  // the server's, for `Xvfb`
};
inline const std::vector<XServerKind> kXServerKinds = {{"SharedMemory", {}},
                                                       {"NoSharedMemory", {"-extension", "MIT-SHM"}}};
// A test's name for its kind of server (`info`: the test framework's parameter info).
template <class Info>
std::string x_server_kind_name(const Info& info) {
  return info.param.name;
}

}  // namespace orba_test
