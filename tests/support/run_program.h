#pragma once
// Runs a program as a real subprocess and collects what it writes on standard output.

#include <string>
#include <vector>

namespace orba_test {

struct RunResult {
  int status = -1;  // the exit status; -1 when the program did not start or did not exit
  std::string out;
};

// Runs args[0] (looked up on PATH when it has no slash) with the arguments that follow.
// Standard error is left to the test's own.
RunResult run_program(const std::vector<std::string>& args);

}  // namespace orba_test
