#pragma once
// Every test program of the modes runs in a private home: the XDG folders point into a
// temporary folder made at start, so the application's files (history owner, documents,
// caches) never touch the user's. Set before any test and before any thread starts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/paths.h"

namespace orba_test {

class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      const auto path = dir_->path() / var;
      std::filesystem::create_directories(path);
      ::setenv(var, path.c_str(), 1);
    }
    ::setenv("HOME", dir_->path().c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }
  const std::filesystem::path& path() const { return dir_->path(); }

 private:
  std::unique_ptr<TempDir> dir_;
};

}  // namespace orba_test
