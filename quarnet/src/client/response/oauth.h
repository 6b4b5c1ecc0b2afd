#pragma once
// The OAuth token endpoint's reply: a new token, or an OAuth error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quarnet/src/client/response/decode.h"

namespace quarnet::response {

// The token form. The tokens are secrets: their debug form hides them and they are wiped
// when the record goes away.
struct OauthTokenResponseInner {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint32_t expires_in = 0;  // the access token's lifetime in seconds

  OauthTokenResponseInner() = default;
  OauthTokenResponseInner(const OauthTokenResponseInner&) = default;
  OauthTokenResponseInner(OauthTokenResponseInner&&) noexcept = default;
  OauthTokenResponseInner& operator=(const OauthTokenResponseInner&) = default;
  OauthTokenResponseInner& operator=(OauthTokenResponseInner&&) noexcept = default;
  ~OauthTokenResponseInner();

  static constexpr std::string_view kName = "OauthTokenResponseInner";
  static constexpr auto fields() {
    return std::tuple{field<&OauthTokenResponseInner::access_token>("access_token"),
                      field<&OauthTokenResponseInner::refresh_token>("refresh_token", Presence::Optional),
                      field<&OauthTokenResponseInner::expires_in>("expires_in")};
  }
  bool operator==(const OauthTokenResponseInner&) const = default;
  std::string debug() const;
};

// The error form; only an object.
struct OauthTokenError {
  std::string error;
  std::string error_description;

  static constexpr std::string_view kName = "OauthTokenResponse::Error";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() {
    return std::tuple{field<&OauthTokenError::error>("error"),
                      field<&OauthTokenError::error_description>("error_description", Presence::Defaulted)};
  }
  bool operator==(const OauthTokenError&) const = default;
  std::string debug() const;
};

// The token form is tried first, so a reply with "access_token" and "expires_in" is a token
// even when it also carries "error".
struct OauthTokenResponse {
  std::variant<OauthTokenResponseInner, OauthTokenError> value;

  static constexpr std::string_view kName = "OauthTokenResponse";
  static bool decode(Element e, OauthTokenResponse& out, Ctx& ctx) {
    return decode_untagged<RecordCodec<OauthTokenResponseInner>, RecordCodec<OauthTokenError>>(e, out.value, kName,
                                                                                              ctx);
  }
  bool operator==(const OauthTokenResponse&) const = default;
  std::string debug() const;
};

// Decodes a whole reply body (only white space may follow the value).
std::expected<OauthTokenResponse, DecodeError> decode_oauth_token_response(std::string_view body);

}  // namespace quarnet::response
