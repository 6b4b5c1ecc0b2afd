// A secret read as JSON leaves no copy in the parser's memory once its document is dropped,
// wherever in the document's string buffer its string was copied: at the start, or at the far
// end of the buffer, where a document of many empty strings puts the string after them (each
// empty string takes five bytes of the buffer for three of text, the most any string takes).

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/json/read.h"
#include "lib/secret/wipe.h"
#include "tests/support/free_scan/free_scan.h"

namespace {

// An array of empty strings with the secret among them, in a string that never grows: one that
// grew would leave its earlier buffer, secret and all, to be handed out again unwiped.
std::string array_of(std::size_t empty_before, std::string_view secret, std::size_t empty_after) {
  std::string out;
  out.reserve(2 + 3 * (empty_before + empty_after) + secret.size() + 3);
  out += '[';
  for (std::size_t i = 0; i < empty_before; ++i) out += "\"\",";
  out += '"';
  out += secret;
  out += '"';
  for (std::size_t i = 0; i < empty_after; ++i) out += ",\"\"";
  out += ']';
  return out;
}

TEST(JsonSecretRead, TheStringBufferIsWipedToItsEnd) {
  constexpr char kSecret[] = "pairing-code-0123456789abcdefghij";  // outside the heap, where the look goes
  struct Case {
    const char* name;
    std::size_t before, after;
  };
  const Case cases[] = {
      {"the only string", 0, 0},
      {"first of many", 0, 3000},
      {"after many empty strings, at the buffer's end", 3000, 0},
      {"after a few", 20, 0},
  };
  // The thread's kept parser exists before any secret is read, as in a running program.
  ASSERT_TRUE(json::parse(std::string_view(R"({"warm":"up"})")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = array_of(c.before, kSecret, c.after);
    free_scan::arm(kSecret);
    {
      auto doc = json::parse(json::Input::secret(text));
      ASSERT_TRUE(doc) << doc.error();
      auto read = json::as_string(doc->root().at(c.before).value_unsafe());
      EXPECT_EQ(read, std::string_view(kSecret));
    }
    secret::wipe(text);
    const free_scan::Found found = free_scan::disarm();
    EXPECT_EQ(found.freed, 0u) << "a freed block held a piece of the secret";
    EXPECT_EQ(found.live, 0u) << "a block still held holds a piece of the secret";
  }
}

}  // namespace
