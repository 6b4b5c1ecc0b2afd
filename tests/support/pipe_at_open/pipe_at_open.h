#pragma once
// A named pipe put in a state file's place at the very moment the code under test opens it,
// after whatever look it took at the file: what a race with another program does once in a
// while, here every time. Only the programs that use it link it: it stands in front of the C
// library's open and openat for the whole program (every other open passes straight through).
//
// Opening a pipe that no one writes to for reading waits for a writer for ever unless the
// open is non-blocking. Such an open is not let wait here: it is recorded (`waited`) and made
// non-blocking, so that a test of it fails instead of hanging.

#include <filesystem>

namespace orba_test {

class PipeAtOpen {
 public:
  // Armed for the next open of `file` (by its path, or by its name under a descriptor of its
  // folder): that open first swaps the file with a new pipe, so the file's bytes are kept
  // beside it under `aside()`.
  explicit PipeAtOpen(std::filesystem::path file);
  ~PipeAtOpen();
  PipeAtOpen(const PipeAtOpen&) = delete;
  PipeAtOpen& operator=(const PipeAtOpen&) = delete;

  std::filesystem::path aside() const;
  // The pipe was put in place (the file was opened).
  bool swapped() const;
  // That open would have waited for a writer: it was not non-blocking.
  bool waited() const;
};

}  // namespace orba_test
