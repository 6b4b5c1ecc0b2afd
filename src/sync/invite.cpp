#include "src/sync/invite.h"

#include <tuple>

#include "lib/json/decode.h"
#include "lib/secret/wipe.h"
#include "lib/text/unicode.h"
#include "src/sync/base64.h"

namespace orba {

namespace {

// The pairing code goes straight into wiped storage: no plain copy of it is made.
struct PairingCodeCodec {
  using Stored = secret::Text;
  static bool decode(json::Element e, secret::Text& out, json::Ctx& ctx) {
    auto code = json::as_string(e);
    if (!code) return ctx.invalid_type(e, json::Expectation::words("a string"));
    out = secret::Text(*code);
    return true;
  }
};

// An invite: null is a value of its own that only the pairing code accepts, faults are found
// in the table's order, a failure names the field, never what the invite held, and any key
// given twice fails it (a blob that repeats keys is no invite). A port out of range is
// reported as one of the wrong type.
struct InviteForm : SyncDeviceInfo {
  using Base = SyncDeviceInfo;
  static constexpr std::string_view kName = "SyncDeviceInfo";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules{.table_order = true, .any_duplicate = true};
  static constexpr auto fields() {
    using json::field;
    using json::Presence;
    using T = InviteForm;
    return std::tuple{field<&T::public_key>("publicKey"),
                      field<&T::addresses, json::StringListCodec>("addresses"),
                      field<&T::port, json::RangeAsType<json::IntCodec<std::int32_t>>>("port"),
                      field<&T::pairing_code, json::OptCodec<PairingCodeCodec>>("pairingCode", Presence::Optional)};
  }
};

// Wipes a buffer that held a decoded invite when the reading ends.
struct WipeOnExit {
  std::vector<std::uint8_t>& bytes;
  ~WipeOnExit() { secret::wipe(bytes); }
};

}  // namespace

std::expected<SyncDeviceInfo, std::string> parse_sync_device_info(std::string_view json_text) {
  // The invite carries the pairing code: read where nothing keeps a copy of it.
  auto info = json::decode_text<InviteForm>(json::Input::secret(json_text), json::Wording::Fields);
  if (!info) return std::unexpected(std::move(info).error());
  return static_cast<SyncDeviceInfo&&>(*info);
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

namespace {

// A desktop lists every address it has (container and VPN interfaces among them): the first
// ones that fit the bound are kept and tried, the rest left out.
std::expected<SyncDeviceInfo, SyncError> validated(SyncDeviceInfo info) {
  if (info.addresses.size() > kMaxAddresses) info.addresses.resize(kMaxAddresses);
  if (auto valid = validate_pairing_metadata(info); !valid) return std::unexpected(valid.error());
  return info;
}

}  // namespace

std::expected<SyncDeviceInfo, SyncError> read_pairing_invite(std::string_view invite) {
  const std::string_view trimmed = text::trim(invite);
  if (trimmed.empty() || trimmed.size() > kMaxInviteBytes)
    return std::unexpected(SyncError::pairing(std::string(kInviteEmptyOrTooLarge)));

  if (auto info = parse_sync_device_info(trimmed)) return validated(std::move(*info));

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
  return validated(std::move(*info));
}

}  // namespace orba
