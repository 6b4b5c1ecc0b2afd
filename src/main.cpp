// Orba's entry point: see src/modes/entry.h.

#include <string>
#include <vector>

#include "src/modes/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return orba::run_entry(args);
}
