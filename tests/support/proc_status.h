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

// Starts the peak resident set ("VmHWM") again from the resident set now, so that it tells the
// peak of what follows; false where the kernel does not allow it.
inline bool reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace orba_test
