#pragma once
// Fields of /proc/self/status (the kernel's view of this process's memory), for tests and
// benchmarks that report or bound what the process holds.

#include <fstream>
#include <string>
#include <string_view>

namespace orba_test {

// The value of a field such as "VmRSS" or "VmHWM", in kB; -1 when the field is absent.
inline long status_kb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// The resident set, in kB.
inline long resident_kb() { return status_kb("VmRSS"); }

}  // namespace orba_test
