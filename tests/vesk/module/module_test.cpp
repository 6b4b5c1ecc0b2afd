#include "vesk/core/module.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/paths.h"
#include "tests/support/run_program.h"

namespace {

TEST(ModuleEntry, FoundThroughTheRunPathOrSaysWhatIsMissing) {
  struct Case {
    const char* file;
    const char* symbol;
    const char* error;  // nullptr: the entry is found
  } cases[] = {
      {"orba-gstreamer.so", "orba_gstreamer_backend", nullptr},
      {"orba-curl.so", "orba_curl_transport", nullptr},
      {"orba-no-such-module.so", "orba_entry", "the module orba-no-such-module.so is missing"},
      {"orba-curl.so", "orba_no_such_entry", "the module orba-curl.so has no entry orba_no_such_entry"},
      // Only the entry is exported; what the module compiles in of ours stays its own.
      {"orba-gstreamer.so", "_ZN4vesk3logESt17basic_string_viewIcSt11char_traitsIcEE",
       "the module orba-gstreamer.so has no entry _ZN4vesk3logESt17basic_string_viewIcSt11char_traitsIcEE"},
  };
  for (const auto& c : cases) {
    const auto entry = vesk::module_entry(c.file, c.symbol);
    if (c.error) {
      ASSERT_FALSE(entry) << c.file << " " << c.symbol;
      EXPECT_EQ(entry.error(), c.error);
    } else {
      ASSERT_TRUE(entry) << entry.error();
      EXPECT_NE(*entry, nullptr);
    }
  }
}

// The program starts without the libraries that only a stream, a request, text beyond ASCII or
// a login hash need: its modules and dlopen bring them in on first use.
TEST(ModuleEntry, TheProgramLinksNoneOfWhatFirstUseOpens) {
  const auto program = orba_test::binary_dir() / "src" / "orba";
  const orba_test::RunResult listed = orba_test::run_program({"ldd", program.string()});
  ASSERT_EQ(listed.status, 0);
  ASSERT_NE(listed.out.find("libSDL2"), std::string::npos) << listed.out;
  for (const char* library : {"libgstreamer-1.0", "libgstapp", "libcurl", "libssl", "libcrypto", "libicuuc",
                              "libgnutls", "libnghttp2"}) {
    EXPECT_EQ(listed.out.find(library), std::string::npos) << library << " is loaded at start:\n" << listed.out;
  }
}

}  // namespace
