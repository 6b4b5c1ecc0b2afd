#pragma once
// The body of `main`: logging, the arguments, the mode they select, and the ending. A
// diagnostic mode's outcome becomes the exit status; otherwise the launcher runs the window.
// An error is printed as one line, "Error: " and its debug form, on standard error.
//
// Exits 2 and 3 end the process at once (flush, then _Exit) while the mode's threads may still
// run, as does any ending after a bounded join gave up on a thread: static destructors must not
// race threads that are still alive.

#include <optional>
#include <string>
#include <vector>

#include "vesk/ui/launch.h"

namespace orba {

struct EntryOptions {
  // Handed to the launcher (the start-up benchmark's first frame); never set from the command
  // line.
  std::optional<vesk_ui::launch::TestHook> test_hook;
};

// The process's arguments (program name first), read lossily where not UTF-8. Returns the exit
// status; does not return for exits 2 and 3.
int run_entry(const std::vector<std::string>& raw_args, const EntryOptions& options = {});

// Standard output, standard error and every logger.
void flush_process_output();

}  // namespace orba
