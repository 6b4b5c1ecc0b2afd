#include "vesk/ui/start_heap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/proc_status.h"
#include "tests/support/sanitizer.h"

namespace vesk_ui {
namespace {

// Pages this process has taken in so far: first writes to fresh pages, and pages mapped ahead.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

using orba_test::resident_kb;

// Small allocations, each written whole, as a start makes them.
std::vector<std::unique_ptr<char[]>> fill(std::size_t pieces, std::size_t bytes) {
  std::vector<std::unique_ptr<char[]>> out;
  out.reserve(pieces);
  for (std::size_t i = 0; i < pieces; ++i) {
    out.emplace_back(new char[bytes]);
    std::memset(out.back().get(), 1, bytes);
  }
  return out;
}

TEST(StartHeap, TheAllocationsThatFollowFindTheirPagesMapped) {
  ORBA_SKIP_UNDER_ADDRESS_SANITIZER("it counts page faults, which shadow memory adds to");
  const StartHeap head(std::size_t{2} << 20);
  if (head.mapped() == 0) GTEST_SKIP() << "this kernel maps no pages ahead on request (Linux 5.14 or later does)";
  EXPECT_GE(head.mapped(), std::size_t{1800} << 10);
  // 1.5 MiB: without the head start, about 380 fresh pages of heap, each taken in by a fault.
  const long before = minor_faults();
  const auto pieces = fill(1536, 1000);
  EXPECT_LT(minor_faults() - before, 40);
}

TEST(StartHeap, WhatTheStartLeftUnusedIsGivenBack) {
  ORBA_SKIP_UNDER_ADDRESS_SANITIZER("it measures the resident set");
  const long before = resident_kb();
  {
    const StartHeap head(std::size_t{8} << 20);
    if (head.mapped() == 0) GTEST_SKIP() << "this kernel maps no pages ahead on request (Linux 5.14 or later does)";
    EXPECT_GE(head.mapped(), std::size_t{7} << 20);
    const auto pieces = fill(100, 1000);
  }
  EXPECT_LT(resident_kb() - before, 1024);
}

}  // namespace
}  // namespace vesk_ui
