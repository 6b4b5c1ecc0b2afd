#include "src/sync/invite.h"

#include <sodium.h>

#include <array>

#include "lib/json/read.h"
#include "lib/text/unicode.h"
#include "src/sync/base64.h"
#include "src/sync/json_record.h"

namespace orba {

namespace {

constexpr std::array<std::string_view, 4> kKnownMembers = {"publicKey", "addresses", "port", "pairingCode"};

// Wipes a buffer that held a decoded invite when the reading ends.
struct WipeOnExit {
  std::vector<std::uint8_t>& bytes;
  ~WipeOnExit() { sodium_memzero(bytes.data(), bytes.size()); }
};

}  // namespace

std::expected<SyncDeviceInfo, std::string> parse_sync_device_info(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::unexpected(doc.error());
  const json::Element root = doc->root();
  json::Object object;
  if (root.get_object().get(object) != simdjson::SUCCESS)
    return std::unexpected("invalid type: expected an object, found " + std::string(json::kind_name(root)));
  if (auto dup = json::find_duplicate_key(object)) {
    for (std::string_view known : kKnownMembers)
      if (*dup == known) return std::unexpected("duplicate field `" + std::string(known) + "`");
    return std::unexpected(std::string("duplicate field"));
  }

  SyncDeviceInfo info;
  auto key = json::member(object, "publicKey");
  if (!key) return std::unexpected(missing_field("publicKey"));
  auto key_text = json::as_string(*key);
  if (!key_text) return std::unexpected(invalid_type("publicKey", "a string", *key));
  info.public_key = std::string(*key_text);

  auto addresses = json::member(object, "addresses");
  if (!addresses) return std::unexpected(missing_field("addresses"));
  json::Array list;
  if (addresses->get_array().get(list) != simdjson::SUCCESS)
    return std::unexpected(invalid_type("addresses", "an array", *addresses));
  for (json::Element item : list) {
    auto address = json::as_string(item);
    if (!address) return std::unexpected(invalid_type("addresses", "an array of strings", item));
    info.addresses.emplace_back(*address);
  }

  auto port = json::member(object, "port");
  if (!port) return std::unexpected(missing_field("port"));
  auto port_value = json::as_int<std::int32_t>(*port);
  if (!port_value) return std::unexpected(invalid_type("port", "a signed 32-bit integer", *port));
  info.port = *port_value;

  if (auto code = json::member(object, "pairingCode"); code && !code->is_null()) {
    auto code_text = json::as_string(*code);
    if (!code_text) return std::unexpected(invalid_type("pairingCode", "a string", *code));
    info.pairing_code = SecretText(*code_text);
  }
  return info;
}

std::expected<void, SyncError> validate_pairing_metadata(const SyncDeviceInfo& info) {
  auto key = decode_base64_any(info.public_key);
  if (!key) return std::unexpected(key.error());
  const auto invalid = [] { return std::unexpected(SyncError::pairing(std::string(kPairingMetadataInvalid))); };
  if (key->size() != 32) return invalid();
  if (info.addresses.empty() || info.addresses.size() > kMaxAddresses) return invalid();
  for (const std::string& a : info.addresses)
    if (a.empty() || a.size() > kMaxAddressBytes) return invalid();
  if (info.port < 1 || info.port > 65535) return invalid();
  if (info.pairing_code && info.pairing_code->size() > kMaxPairingCodeBytes) return invalid();
  return {};
}

std::expected<SyncDeviceInfo, SyncError> read_pairing_invite(std::string_view invite) {
  const std::string_view trimmed = text::trim(invite);
  if (trimmed.empty() || trimmed.size() > kMaxInviteBytes)
    return std::unexpected(SyncError::pairing(std::string(kInviteEmptyOrTooLarge)));

  if (auto info = parse_sync_device_info(trimmed)) {
    if (auto valid = validate_pairing_metadata(*info); !valid) return std::unexpected(valid.error());
    return std::move(*info);
  }

  const std::size_t cut = trimmed.find_last_of("/:");
  const std::string_view encoded = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
  auto decoded = decode_base64_any(encoded);
  if (!decoded) return std::unexpected(decoded.error());
  WipeOnExit wipe{*decoded};
  if (decoded->size() > kMaxInviteBytes)
    return std::unexpected(SyncError::pairing(std::string(kDecodedInviteTooLarge)));

  auto info = parse_sync_device_info(
      std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  if (!info) return std::unexpected(SyncError::pairing(std::string(kUnrecognizedPairingBlob) + info.error()));
  if (auto valid = validate_pairing_metadata(*info); !valid) return std::unexpected(valid.error());
  return std::move(*info);
}

}  // namespace orba
