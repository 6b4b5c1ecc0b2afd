// The hash against every case of the official test vectors, fed whole and in uneven pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/blake3/blake3.h"
#include "lib/json/read.h"
#include "tests/support/paths.h"

namespace {

// Fills n bytes with i mod 251, so the pattern runs 0 to 250 and restarts: for n = 253 the last
// two bytes are 0 and 1.
std::vector<std::uint8_t> vector_input(std::size_t n) {
  std::vector<std::uint8_t> in(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(i % 251);
  return in;
}

TEST(Blake3, EveryOfficialVector) {
  ORBA_REQUIRE_SHARED(shared);
  const std::string text = orba_test::read_file(shared / "reference" / "blake3-test-vectors.json");
  auto doc = json::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  auto cases = doc->root()["cases"].get_array();
  ASSERT_FALSE(cases.error());
  std::size_t seen = 0;
  for (json::Element c : cases.value()) {
    const auto len = json::as_int<std::uint64_t>(c["input_len"].value());
    const auto extended = json::as_string(c["hash"].value());
    ASSERT_TRUE(len && extended);
    // The vector holds an extended output at two hex digits per byte, so only its first 2 *
    // kOutLen characters are the plain digest.
    const std::string expected(extended->substr(0, 2 * blake3::kOutLen));
    const std::vector<std::uint8_t> in = vector_input(*len);
    EXPECT_EQ(blake3::to_hex(blake3::hash(in)), expected) << "input_len " << *len;

    // Pieces of 1, 63, 64, 65, 1023, 1024, 1025 bytes in turn must give the same digest.
    blake3::Hasher h;
    static constexpr std::size_t kSteps[] = {1, 63, 64, 65, 1023, 1024, 1025};
    std::size_t at = 0;
    // Piece sizes cycle through kSteps and the last piece is cut to what remains; an empty input
    // makes no update call.
    for (std::size_t i = 0; at < in.size(); ++i) {
      const std::size_t n = std::min(kSteps[i % std::size(kSteps)], in.size() - at);
      h.update(std::span(in).subspan(at, n));
      at += n;
    }
    EXPECT_EQ(blake3::to_hex(h.finalize()), expected) << "pieces, input_len " << *len;
    ++seen;
  }
  // Counting the cases makes a shortened or empty vector file fail instead of passing with nothing
  // checked.
  EXPECT_EQ(seen, 35u);
}

TEST(Blake3, FinalizeLeavesTheStateForMoreInput) {
  blake3::Hasher h;
  h.update("ab");
  const auto first = h.finalize();
  // A second finalize must match the first, and the later update must continue from "ab", not from
  // an empty state.
  EXPECT_EQ(h.finalize(), first);
  h.update("c");
  EXPECT_EQ(h.finalize(), blake3::hash("abc"));
  EXPECT_NE(first, blake3::hash("abc"));
}

}  // namespace
