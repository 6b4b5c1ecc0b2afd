#include "quarnet/src/client/response/oauth.h"

#include "lib/text/debug.h"
#include "lib/secret/wipe.h"

namespace quarnet::response {

namespace {
constexpr std::string_view kRedacted = "[redacted]";
}  // namespace

OauthTokenResponseInner::~OauthTokenResponseInner() {
  secret::wipe(access_token);
  secret::wipe(refresh_token);
}

std::string OauthTokenResponseInner::debug() const {
  return text::DebugStruct("OauthTokenResponseInner")
      .raw_field("access_token", kRedacted)
      .raw_field("refresh_token", refresh_token ? "Some([redacted])" : "None")
      .field("expires_in", expires_in)
      .finish();
}

std::string OauthTokenError::debug() const {
  return text::DebugStruct("Error").field("error", error).field("error_description", error_description).finish();
}

std::string OauthTokenResponse::debug() const {
  return std::visit([](const auto& v) { return v.debug(); }, value);
}

std::expected<OauthTokenResponse, DecodeError> decode_oauth_token_response(std::string_view body) {
  // The token reply keeps its own texts, so it may leave its document behind; the document is
  // read where nothing keeps a copy of the tokens.
  auto reply = response::decode_text<OauthTokenResponse>(json::Input::secret(body));
  if (!reply) return std::unexpected(std::move(reply).error());
  return OauthTokenResponse(std::move(*reply));
}

}  // namespace quarnet::response
