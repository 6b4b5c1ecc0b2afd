// The layering of this source tree, and the checker itself tried on small made-up trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/house_rules/checker.h"
#include "tests/support/paths.h"

namespace {

using house_rules::Rule;

// Checks the real source tree. If an order document can't be read the test stops there; otherwise
// each finding becomes its own failure, so one run reports every broken rule instead of only the
// first.
TEST(HouseRules, SourceTreeKeepsTheRules) {
  const auto found = house_rules::check_tree(orba_test::source_dir());
  ASSERT_TRUE(found) << found.error();
  for (const auto& finding : *found) ADD_FAILURE() << house_rules::describe(finding);
}

// Makes one quoted include line. The path must be written from the tree's root, so
// include("app.h") becomes #include "app.h" and is reported as Unresolved.
std::string include(const std::string& path) { return "#include \"" + path + "\"\n"; }

// A small tree that keeps every rule: each library, an order in src/ and quarnet/, vesk slices
// that reach each other only through their links, tests whose folders include each other, the
// one wipe, and includes and wipe calls that only a comment or a string holds.
std::map<std::string, std::string> clean_tree() {
  // Several entries are traps that must produce no finding. The unindented "A note ← …" line must
  // not count as a second order, or the tree would fail like the "two order lines" case. The
  // commented vesk_library call and the function definition must be skipped, or vesk_net would
  // link vesk_ui. The vesk_ui LINK list runs onto a second line. The includes of nowhere/ files
  // sit inside a raw string and a block comment, so reading them would give Unresolved findings.
  return {
      {"src/README.md",
       "Includes point down this list:\n\n    model ← backend ← app\n\nA note ← that is no order.\n"},
      {"quarnet/README.md", "    util ← client/response ← client\n"},
      {"vesk/CMakeLists.txt",
       "# vesk_library(vesk_net DIRS net LINK vesk_ui) in a comment\n"
       "function(vesk_library target)\nendfunction()\n"
       "vesk_library(vesk_core DIRS core LINK text json)\n"
       "vesk_library(vesk_net DIRS net EXCLUDE net/curl.cpp LINK vesk_core)\n"
       "vesk_library(vesk_layout DIRS layout LINK vesk_core)\n"
       "vesk_library(vesk_ui DIRS ui EXCLUDE_DIRS ui/native LINK\n  vesk_core vesk_layout)\n"
       "vesk_library(vesk_media DIRS media LINK vesk_net vesk_ui)\n"},
      {"lib/text/utf8.h", "#pragma once\n#include <string>\n"},
      {"lib/json/read.h", include("lib/text/utf8.h")},
      {"lib/secret/wipe.cpp", "#include <sodium.h>\nvoid wipe(void* p, unsigned long n) { sodium_memzero(p, n); }\n"},
      {"vesk/core/log.h",
       include("lib/text/utf8.h") + "// never explicit_bzero(p, n) here\n" +
           "const char* kSaid = \"sodium_memzero(p, n)\";\n" + "const char* kRaw = R\"x(\n" +
           include("nowhere/raw.h") + ")x\";\n/*\n" + include("nowhere/comment.h") + "*/\n"},
      {"vesk/net/http.h", include("vesk/core/log.h")},
      {"vesk/layout/flex.h", include("vesk/core/log.h")},
      {"vesk/ui/window.h", include("vesk/layout/flex.h")},
      {"vesk/media/player.h", include("vesk/net/http.h") + include("vesk/ui/window.h") + include("vesk/layout/flex.h")},
      {"quarnet/src/util/time.h", include("vesk/net/http.h")},
      {"quarnet/src/client/response/text.h", include("quarnet/src/util/time.h") + include("lib/json/read.h")},
      {"quarnet/src/client/quarnet.h", include("quarnet/src/client/response/text.h")},
      {"src/model/video.h", include("lib/text/utf8.h")},
      {"src/backend/live.h", include("src/model/video.h") + include("quarnet/src/client/quarnet.h")},
      {"src/app/app.h", include("src/backend/live.h") + include("vesk/media/player.h")},
      {"src/main.cpp", include("src/app/app.h")},
      {"tests/a/a.h", "#pragma once\n"},
      {"tests/a/a_test.cpp", include("src/app/app.h") + include("tests/b/b.h")},
      {"tests/b/b.h", include("tests/a/a.h")},
  };
}

// Creates each file's parent folders before writing it, so nested paths such as
// quarnet/src/client/response/text.h can be made in any order.
void write_tree(const std::filesystem::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [path, text] : files) {
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
}

// Keeps only the rule, file and target of a finding. Cases therefore ignore line numbers and
// message wording, and the defaulted == lets EXPECT_EQ compare whole vectors.
struct Expected {
  Rule rule;
  std::string file;
  std::string target;
  bool operator==(const Expected&) const = default;
};

// gtest finds this through argument-dependent lookup and uses it to print a mismatched Expected
// readably.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << house_rules::rule_name(e.rule) << " in " << e.file << " at " << e.target;
}

// Each call writes into a fresh TempDir, so cases can't see each other's files. EXPECT_TRUE is
// used rather than ASSERT_TRUE because gtest's ASSERT macros can't be used in a function that
// returns a value. On an error the result is treated as empty.
std::vector<Expected> check(const std::map<std::string, std::string>& files) {
  orba_test::TempDir dir;
  write_tree(dir.path(), files);
  const auto found = house_rules::check_tree(dir.path());
  EXPECT_TRUE(found) << found.error();
  std::vector<Expected> got;
  for (const auto& f : found.value_or(std::vector<house_rules::Finding>{})) got.push_back({f.rule, f.file, f.target});
  return got;
}

TEST(HouseRules, CleanTreePasses) { EXPECT_EQ(check(clean_tree()), std::vector<Expected>{}); }

// Each case lays its changed files over the clean tree. The expected list is ordered by file path,
// the order check_tree reports in. For example, src/model/up.h including src/backend/live.h closes
// a round between src/model and src/backend. That round is reported at src/backend/live.h, which
// sorts before up.h.
TEST(HouseRules, EachBrokenRuleIsFound) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changed;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"an include up the order of src/README.md (which closes a round of folders)",
       {{"src/model/up.h", include("src/backend/live.h")}},
       {{Rule::FolderCycle, "src/backend/live.h", "src/model/video.h"},
        {Rule::SrcOrder, "src/model/up.h", "src/backend/live.h"}}},
      {"an include in angle brackets up the order of src/README.md",
       {{"src/model/angled.h", "#include <src/backend/live.h>\n"}},
       {{Rule::FolderCycle, "src/backend/live.h", "src/model/video.h"},
        {Rule::SrcOrder, "src/model/angled.h", "src/backend/live.h"}}},
      {"a folder of src/ that its order leaves out",
       {{"src/extra/x.h", include("src/model/video.h")}},
       {{Rule::SrcOrder, "src/extra/x.h", "src/model/video.h"}}},
      {"an include up the order of quarnet/README.md",
       {{"quarnet/src/util/up.h", include("quarnet/src/client/response/text.h")}},
       {{Rule::FolderCycle, "quarnet/src/client/response/text.h", "quarnet/src/util/time.h"},
        {Rule::QuarnetOrder, "quarnet/src/util/up.h", "quarnet/src/client/response/text.h"}}},
      {"the model includes the catalogue client",
       {{"src/model/channel.h", include("quarnet/src/client/quarnet.h")}},
       {{Rule::Library, "src/model/channel.h", "quarnet/src/client/quarnet.h"}}},
      {"lib includes vesk",
       {{"lib/json/up.h", include("vesk/core/log.h")}},
       {{Rule::Library, "lib/json/up.h", "vesk/core/log.h"}}},
      {"quarnet includes a vesk slice beyond core and net",
       {{"quarnet/src/util/draw.h", include("vesk/ui/window.h")}},
       {{Rule::Library, "quarnet/src/util/draw.h", "vesk/ui/window.h"}}},
      {"a vesk slice includes one its library does not link",
       {{"vesk/net/draw.h", include("vesk/ui/window.h")}},
       {{Rule::VeskSlice, "vesk/net/draw.h", "vesk/ui/window.h"}}},
      {"src includes a test's folder that leads back into src",
       {{"src/app/fake.h", include("tests/b/b.h")}, {"tests/a/a.h", include("src/app/app.h")}},
       {{Rule::Library, "src/app/fake.h", "tests/b/b.h"}, {Rule::FolderCycle, "src/app/fake.h", "tests/b/b.h"}}},
      {"headers include each other",
       {{"lib/text/a.h", include("lib/text/b.h")}, {"lib/text/b.h", include("lib/text/a.h")}},
       {{Rule::HeaderCycle, "lib/text/a.h", "lib/text/b.h"}}},
      {"folders include each other, no header round among them",
       {{"lib/text/back.h", include("lib/json/read.h")}},
       {{Rule::FolderCycle, "lib/json/read.h", "lib/text/utf8.h"}}},
      {"memory wiped outside the one wipe",
       {{"vesk/ui/clear.cpp", "void clear(char* p) { sodium_memzero(p, 4); }\n"},
        {"src/app/forget.cpp", "void forget(char* p) {\n  ::explicit_bzero(p, 4);\n}\n"}},
       {{Rule::OwnWipe, "src/app/forget.cpp", "explicit_bzero"},
        {Rule::OwnWipe, "vesk/ui/clear.cpp", "sodium_memzero"}}},
      {"an include that is no path from the root",
       {{"src/app/rel.cpp", include("app.h")}},
       {{Rule::Unresolved, "src/app/rel.cpp", "app.h"}}},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop, since all cases share one
  // EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = clean_tree();
    // Assignment replaces existing entries as well as adding new ones. The test-folder case relies
    // on this to rewrite tests/a/a.h so it leads back into src/app.
    for (const auto& [path, text] : c.changed) files[path] = text;
    EXPECT_EQ(check(files), c.expected);
  }
}

TEST(HouseRules, FindingNamesFileLineIncludeAndRule) {
  orba_test::TempDir dir;
  auto files = clean_tree();
  files["src/model/up.h"] = "#pragma once\n\n" + include("src/app/app.h");
  write_tree(dir.path(), files);
  const auto found = house_rules::check_tree(dir.path());
  ASSERT_TRUE(found) << found.error();
  // Looks the finding up by rule instead of by position. The change also closes a round of src
  // folders, so the tree reports more than this one finding.
  const auto order = std::ranges::find(*found, Rule::SrcOrder, &house_rules::Finding::rule);
  ASSERT_NE(order, found->end());
  EXPECT_EQ(house_rules::describe(*order),
            "src/model/up.h:3: includes \"src/app/app.h\": src/app/ stands above src/model/ in the order of "
            "src/README.md (model ← backend ← app) [order of src/]");
}

// Each case breaks one of the three documents the orders come from. The error text must name that
// document.
TEST(HouseRules, OrdersThatCannotBeReadAreAnError) {
  struct Case {
    const char* name;
    std::string path, text;  // empty text: the file is left out
    std::string error_names;
  };
  const std::vector<Case> cases = {
      {"no order line", "src/README.md", "Includes point down, model first.\n", "src/README.md"},
      {"two order lines", "src/README.md", "    model ← app\n    app ← model\n", "src/README.md"},
      {"no document", "quarnet/README.md", "", "quarnet/README.md"},
      {"no slice libraries", "vesk/CMakeLists.txt", "add_library(vesk INTERFACE)\n", "vesk/CMakeLists.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orba_test::TempDir dir;
    auto files = clean_tree();
    // An empty text means the file is removed rather than written empty. That is how the
    // missing-document case is built.
    if (c.text.empty()) {
      files.erase(c.path);
    } else {
      files[c.path] = c.text;
    }
    write_tree(dir.path(), files);
    const auto found = house_rules::check_tree(dir.path());
    // An unreadable order must give an error and no findings at all, rather than a partial check.
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().find(c.error_names), std::string::npos) << found.error();
  }
}

}  // namespace
