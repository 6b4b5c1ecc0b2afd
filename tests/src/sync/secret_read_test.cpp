// Secrets read from JSON leave no copy behind once what was read is dropped: a pairing invite's
// code (as JSON and as a base64 blob), the catalogue cache's login token and the token
// endpoint's reply. Neither a freed block nor one still held (the parser a thread keeps for
// its next text) may hold even a 16-byte piece of the secret.

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/json/read.h"
#include "lib/secret/wipe.h"
#include "quarnet/src/client/cache.h"
#include "quarnet/src/client/response/oauth.h"
#include "src/sync/invite.h"
#include "tests/support/free_scan/free_scan.h"

namespace {

constexpr char kKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// The parts in one string, written once: a string that grew would leave its earlier buffer,
// secret and all, to be handed out again unwiped.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : parts) out += p;
  return out;
}

std::string invite_with(const std::string& code) {
  return joined({R"({"publicKey":")", kKey, R"(","addresses":["127.0.0.1"],"port":12315,"pairingCode":")", code,
                 "\"}"});
}

std::string base64_of(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

TEST(SecretReads, NoPieceOfTheSecretStaysInMemoryOnceTheReadIsDropped) {
  struct Case {
    const char* name;
    const char* secret;  // outside the heap, where the look goes
    std::function<std::string(const std::string& secret)> text;
    std::function<bool(const std::string& text)> read;  // true when the secret was read
  } cases[] = {
      {"an invite's pairing code", "pairing-code-0123456789abcdefghij", invite_with,
       [](const std::string& text) {
         auto info = orba::parse_sync_device_info(text);
         return info && info->pairing_code && info->pairing_code->size() == 33;
       }},
      {"a pairing code in a base64 invite", "pairing-code-0123456789abcdefghij",
       [](const std::string& code) {
         std::string invite = invite_with(code);
         std::string text = joined({"grayjay://sync/", base64_of(invite)});
         secret::wipe(invite);
         return text;
       },
       [](const std::string& text) {
         auto info = orba::read_pairing_invite(text);
         return info && info->pairing_code && info->pairing_code->size() == 33;
       }},
      {"the cache file's login token", "ya29.access-token-0123456789abcdefghij",
       [](const std::string& token) {
         return joined({R"({"clients":{},"oauth_token":{"access_token":")", token,
                        R"(","refresh_token":"r","expires_at":"2025-01-02T03:04:05Z"}})"});
       },
       [](const std::string& text) {
         auto snapshot = quarnet::parse_cache(text);
         return snapshot && snapshot->oauth_token && snapshot->oauth_token->access_token.size() == 38;
       }},
      {"the token endpoint's reply", "ya29.access-token-0123456789abcdefghij",
       [](const std::string& token) { return joined({R"({"access_token":")", token, R"(","expires_in":3600})"}); },
       [](const std::string& text) {
         auto reply = quarnet::response::decode_oauth_token_response(text);
         return reply && std::get_if<quarnet::response::OauthTokenResponseInner>(&reply->value);
       }},
  };
  // The thread's kept parser exists before any secret is read, as in a running program.
  ASSERT_TRUE(json::parse(std::string_view(R"({"warm":"up"})")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string secret = c.secret;
    std::string text = c.text(secret);
    free_scan::arm(secret);
    secret::wipe(secret);
    EXPECT_TRUE(c.read(text));
    secret::wipe(text);
    const free_scan::Found found = free_scan::disarm();
    EXPECT_EQ(found.freed, 0u) << "a freed block held a piece of the secret";
    EXPECT_EQ(found.live, 0u) << "a block still held holds a piece of the secret";
  }
}

}  // namespace
