// automerge-tool run as a real subprocess: what it refuses to read, and dumps of documents
// nested deeper than any fixed limit.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lib/automerge/document.h"
#include "tests/support/paths.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string tool() { return (orba_test::binary_dir() / "tools" / "automerge-tool" / "automerge-tool").string(); }

TEST(AutomergeTool, InputsThatAreNotRegularFilesAreRefused) {
  orba_test::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);  // no writer: reading it would wait forever
  for (const fs::path& path : {tmp.path(), tmp / "fifo", fs::path("/dev/null"), tmp / "absent"}) {
    for (const char* cmd : {"heads", "dump"}) {
      const orba_test::RunResult r = orba_test::run_program({tool(), cmd, path.string()});
      EXPECT_EQ(r.status, 2) << cmd << ' ' << path;
      EXPECT_EQ(r.out, "") << cmd << ' ' << path;
    }
  }
}

TEST(AutomergeTool, DumpShowsMapsNestedAsDeepAsTheDocumentHolds) {
  orba_test::TempDir tmp;
  automerge::AutoCommit doc;
  constexpr int kDepth = 3000;
  automerge::ObjId obj = automerge::ROOT;
  for (int i = 0; i < kDepth; ++i) obj = doc.put_object(obj, "m", automerge::ObjType::Map).value();
  ASSERT_TRUE(doc.put(obj, "leaf", automerge::ScalarValue::str("bottom")).has_value());
  const auto saved = doc.save();
  std::ofstream(tmp / "deep.automerge", std::ios::binary)
      .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));

  const orba_test::RunResult r = orba_test::run_program({tool(), "dump", (tmp / "deep.automerge").string()});
  ASSERT_EQ(r.status, 0);
  std::size_t maps = 0;
  for (std::size_t at = 0; (at = r.out.find(R"(["map",{"m":)", at)) != std::string::npos; ++at) ++maps;
  EXPECT_EQ(maps, kDepth - 1u);  // the innermost map holds the leaf, not another "m"
  EXPECT_NE(r.out.find(R"({"leaf":[["str","bottom",")"), std::string::npos);
  // Every map and array that opens also closes.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), std::count(r.out.begin(), r.out.end(), '}'));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), std::count(r.out.begin(), r.out.end(), ']'));
}

}  // namespace
