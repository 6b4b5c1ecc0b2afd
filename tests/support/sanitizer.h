#pragma once
// Whether this test program runs under AddressSanitizer (`make sanitize`), for the few tests
// that measure what the allocator does rather than what the program does: the resident set,
// page faults, memory handed back. Under ASan every block sits among shadow memory and freed
// blocks wait in a quarantine, so such a figure says nothing of the program; those tests skip
// themselves there, saying so, and run in the ordinary build.

#include <gtest/gtest.h>

// GCC says AddressSanitizer is on with __SANITIZE_ADDRESS__, clang (before 17) only through
// __has_feature. ORBA_TEST_ASAN is defined under either, for a test that asks the sanitizer
// itself (<sanitizer/asan_interface.h>).
#if defined(__SANITIZE_ADDRESS__)
#define ORBA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBA_TEST_ASAN 1
#endif
#endif

namespace orba_test {

inline constexpr bool kUnderAddressSanitizer =
#if defined(ORBA_TEST_ASAN)
    true;
#else
    false;
#endif

}  // namespace orba_test

// Skips the current test under AddressSanitizer, with the reason it cannot run there.
#define ORBA_SKIP_UNDER_ADDRESS_SANITIZER(why)                                                   \
  if (orba_test::kUnderAddressSanitizer) GTEST_SKIP() << "left out under AddressSanitizer: " << why
