#pragma once
// Whether this test program runs under AddressSanitizer (`make sanitize`), for the few tests
// that measure what the allocator does rather than what the program does: the resident set,
// page faults, memory handed back. Under ASan every block sits among shadow memory and freed
// blocks wait in a quarantine, so such a figure says nothing of the program; those tests skip
// themselves there, saying so, and run in the ordinary build.

#include <gtest/gtest.h>

namespace orba_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace orba_test

// Skips the current test under AddressSanitizer, with the reason it cannot run there.
#define ORBA_SKIP_UNDER_ADDRESS_SANITIZER(why)                                                   \
  if (orba_test::kUnderAddressSanitizer) GTEST_SKIP() << "left out under AddressSanitizer: " << why
