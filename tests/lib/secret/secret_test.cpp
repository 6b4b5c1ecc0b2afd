// The one wipe and the secret text: what each leaves behind in memory once it lets go.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/secret/text.h"
#include "lib/secret/wipe.h"
#include "tests/support/free_scan/free_scan.h"

namespace {

constexpr std::string_view kSecret = "grayjay://sync/AAAA-secret-pairing-code-0123456789";

bool all_zero(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Each case holds the secret, then a shorter value in the same storage: the rest of the secret
// sits past size(), where a wipe of size() bytes alone never looks.
TEST(SecretWipe, ClearsTheWholeCapacityNotOnlyTheSize) {
  {
    std::string s(kSecret);
    s.assign("short");
    const char* bytes = s.data();
    const std::size_t capacity = s.capacity();
    secret::wipe(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.data(), bytes) << "the storage stays with the string";
    EXPECT_TRUE(all_zero(bytes, capacity)) << "a string shortened over a longer secret";
  }
  {
    std::string s("pin 4711");  // short enough to live inside the string object itself
    const char* bytes = s.data();
    const std::size_t capacity = s.capacity();
    secret::wipe(s);
    EXPECT_TRUE(all_zero(bytes, capacity)) << "a short string";
  }
  {
    std::vector<std::uint8_t> v(kSecret.begin(), kSecret.end());
    v.resize(4);
    const std::uint8_t* bytes = v.data();
    const std::size_t capacity = v.capacity();
    secret::wipe(v);
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(all_zero(bytes, capacity)) << "a byte vector shortened over a longer secret";
  }
}

TEST(SecretWipe, TakeLeavesNothingInTheSource) {
  std::string from("pin 4711");  // inline: a plain move would leave the bytes where they were
  const char* bytes = from.data();
  const std::size_t capacity = from.capacity();
  const std::string taken = secret::take(from);
  EXPECT_EQ(taken, "pin 4711");
  EXPECT_TRUE(from.empty());
  EXPECT_TRUE(all_zero(bytes, capacity));
}

static_assert(!std::is_copy_constructible_v<secret::Text> && !std::is_copy_assignable_v<secret::Text>,
              "a copy of a secret is made on purpose, with clone()");

// Growth, erasure, assignment, a move and the drop each let go of bytes that held the secret.
TEST(SecretText, NoPieceOfTheSecretOutlivesItsEdits) {
  free_scan::arm(kSecret);
  {
    secret::Text text;
    for (char c : kSecret) text.insert(text.size(), std::string_view(&c, 1));  // grows past its first buffer
    EXPECT_EQ(text.view(), kSecret);
    secret::Text copy = text.clone();
    EXPECT_EQ(copy, text);
    copy.erase(0, 10);
    copy.assign("replaced");
    secret::Text moved = std::move(text);
    EXPECT_TRUE(text.empty());  // NOLINT: the moved-from state is what is checked
    EXPECT_EQ(moved.view(), kSecret);
    secret::LockedText shared(moved.view());
    EXPECT_EQ(shared.take().view(), kSecret);
  }
  const free_scan::Found found = free_scan::disarm();
  EXPECT_EQ(found.freed, 0u);
  EXPECT_EQ(found.live, 0u);
}

TEST(SecretText, EditsKeepTheRightBytes) {
  secret::Text t("héllo");
  t.insert(0, ">> ");
  t.erase(3, 1);  // "h"
  t.insert(t.size(), " world, this grows past the first allocation");
  EXPECT_EQ(t.view(), ">> éllo world, this grows past the first allocation");
  t.assign(t.view().substr(3, 5));  // a view of its own bytes
  EXPECT_EQ(t.view(), "éllo");
  t.clear();
  EXPECT_TRUE(t.empty());
}

TEST(LockedText, TakeHandsOverAndEmpties) {
  secret::LockedText buffer("  grayjay://invite  ");
  const auto v0 = buffer.version();
  EXPECT_EQ(buffer.take().view(), "  grayjay://invite  ");
  EXPECT_EQ(buffer.read(), "");
  EXPECT_GT(buffer.version(), v0);
  secret::Text out("old");
  buffer.assign("new");
  EXPECT_EQ(buffer.read_into(out), buffer.version());
  EXPECT_EQ(out.view(), "new");
}

}  // namespace
