#pragma once
// Small builders for the documents and files the history tests start from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "lib/automerge/document.h"

namespace orba_test {

// A new empty map under `key`.
inline automerge::ObjId put_map(automerge::AutoCommit& doc, automerge::ObjId parent,
                                std::string_view key) {
  auto m = doc.put_object(parent, key, automerge::ObjType::Map);
  EXPECT_TRUE(m);
  return m ? *m : automerge::ObjId{};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes, mode_t mode = 0600) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(p.c_str(), mode);
}

// The permission bits of the path itself (a symbolic link is not followed).
inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

}  // namespace orba_test
