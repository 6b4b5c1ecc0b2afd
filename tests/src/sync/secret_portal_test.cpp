// The Secret portal client against a fake portal on a private session bus (dbus-run-session),
// and the device key that comes out of it.

#include <gtest/gtest.h>

#include "src/sync/device_key.h"
#include "tests/support/noise_child_process.h"
#include "tests/support/noise_hex.h"
#include "tests/support/paths.h"
#include "vesk/persist/secret.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSecretHex = "000102030405060708090a0b0c0d0e0f10111213";

// The fake portal on a bus of its own; the bus ends with it.
struct PrivatePortal {
  orba_test::ChildProcess process;
  std::string address;

  explicit PrivatePortal(const std::string& mode)
      : process({"dbus-run-session", "--", FAKE_SECRET_PORTAL, "--mode", mode, "--secret-hex", std::string(kSecretHex)}) {
    if (auto line = process.next_line(10s); line && line->starts_with("ADDRESS ")) address = line->substr(8);
  }
};

class SecretPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orba_test::program_runs({"dbus-run-session", "--version"}))
      ORBA_MISSING("dbus-run-session is not installed (package dbus)");
  }
};

std::string error_of(const std::expected<vesk::SecretBytes, vesk::PortalError>& r) {
  return r ? "(succeeded)" : r.error().display();
}

TEST_F(SecretPortal, RetrievesTheSecretInEitherOrder) {
  for (const char* mode : {"ok", "response-first"}) {
    SCOPED_TRACE(mode);
    PrivatePortal portal(mode);
    ASSERT_FALSE(portal.address.empty());
    auto secret = vesk::Secret::retrieve({portal.address, 5s, 4096});
    ASSERT_TRUE(secret) << error_of(secret);
    EXPECT_EQ(orba_test::to_hex(secret->bytes()), kSecretHex);

    // The device key made from it is the one the same secret gives directly.
    auto from_portal = orba::derive_device_keypair([&] { return vesk::Secret::retrieve({portal.address, 5s, 4096}); });
    ASSERT_TRUE(from_portal) << from_portal.error().text();
    auto bytes = orba_test::unhex(kSecretHex);
    auto direct = orba::derive_device_keypair([&] {
      return std::expected<vesk::SecretBytes, vesk::PortalError>(vesk::SecretBytes(bytes.data(), bytes.size()));
    });
    EXPECT_EQ(orba::public_key_base64(*from_portal), orba::public_key_base64(*direct));
  }
}

TEST_F(SecretPortal, Failures) {
  struct Case {
    const char* mode;
    std::size_t max_bytes;
    std::string error;  // a prefix
  };
  const Case cases[] = {
      {"cancel", 4096, "the Secret portal request was cancelled"},
      {"oversize", 4096, "the Secret portal returned more than 4096 bytes"},
      {"ok", 19, "the Secret portal returned more than 19 bytes"},  // 20 bytes are never cut to 19
      {"silent", 4096, "timed out waiting for the Secret portal"},
      {"absent", 4096, "Secret portal call failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PrivatePortal portal(c.mode);
    ASSERT_FALSE(portal.address.empty());
    auto secret = vesk::Secret::retrieve({portal.address, 500ms, c.max_bytes});
    EXPECT_TRUE(error_of(secret).starts_with(c.error)) << error_of(secret);
  }
}

TEST(SecretPortalWithoutBus, IsADeviceKeyError) {
  // As in CI: no bus at all. There is no fallback that keeps a secret elsewhere.
  auto key = orba::derive_device_keypair(
      [] { return vesk::Secret::retrieve({"unix:path=/nonexistent/orba-test-bus", 2s, 4096}); });
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().text().starts_with("device key unavailable: could not connect to the session bus: "))
      << key.error().text();
}

}  // namespace
