#pragma once
// The house's layering read from a source tree: every quoted include that points against the
// library rules or against the folder orders the tree writes down for itself (src/README.md,
// quarnet/README.md, the slices' links in vesk/CMakeLists.txt), every cycle of headers or of
// library folders, and every file that wipes memory itself instead of calling the one wipe.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace house_rules {

enum class Rule {
  Unresolved,    // a quoted include that names no file of the tree (paths are from its root)
  Library,       // against the library rules (lib, vesk, quarnet, src)
  VeskSlice,     // a vesk slice includes one it does not link
  SrcOrder,      // up the order of src/README.md
  QuarnetOrder,  // up the order of quarnet/README.md
  HeaderCycle,   // headers that include each other round
  FolderCycle,   // folders that include each other round, one of them a library's
  OwnWipe,       // explicit_bzero or sodium_memzero outside the one wipe
};

std::string_view rule_name(Rule rule) noexcept;

struct Finding {
  Rule rule;
  std::string file;     // from the tree's root
  int line = 0;         // of the include or the call
  std::string target;   // the include as written, or the function called
  std::string message;  // the rule broken, in words
};

// "file:line: includes \"target\": message" (or "calls target").
std::string describe(const Finding& finding);

// The findings in the tree at `root`, in file order. An error when a document the orders are
// read from is missing or states no order.
std::expected<std::vector<Finding>, std::string> check_tree(const std::filesystem::path& root);

}  // namespace house_rules
