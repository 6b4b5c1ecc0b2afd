#pragma once
// This device's Noise static key. Paired devices know this program only by its public half,
// so the key is derived afresh at every start from the application's secret in the desktop
// Secret portal and never written anywhere.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lib/noise/noise.h"
#include "src/sync/error.h"
#include "vesk/persist/secret.h"

namespace orba {

// Hashed ahead of the secret, followed by one zero byte. Changing it changes every device
// key, and paired devices would no longer recognise this one: it must stay as it is.
inline constexpr std::string_view kDeviceKeyLabel = "vesk-orba/grayjay-sync/device-key";
static_assert(kDeviceKeyLabel.size() == 33);

inline constexpr std::size_t kMinDeviceSecretBytes = 16;

// An X25519 key pair; move-only, wiped when dropped, with no debug form. It lives as long as
// the program, on locked memory pages where the system allows it.
class DeviceKeypair {
 public:
  DeviceKeypair(DeviceKeypair&&) noexcept = default;
  DeviceKeypair& operator=(DeviceKeypair&&) noexcept = default;
  DeviceKeypair(const DeviceKeypair&) = delete;
  DeviceKeypair& operator=(const DeviceKeypair&) = delete;

  const noise::KeyPair& keys() const noexcept { return *keys_; }
  const noise::PublicKey& public_key() const noexcept { return keys_->public_key(); }

 private:
  friend std::expected<DeviceKeypair, SyncError> device_keypair_from_secret(
      std::span<const std::uint8_t> material);
  explicit DeviceKeypair(noise::KeyPair keys) : keys_(std::move(keys)) {}
  noise::Locked<noise::KeyPair> keys_;
};

using SecretRetriever = std::function<std::expected<vesk::SecretBytes, vesk::PortalError>()>;

// From the desktop Secret portal (`vesk::Secret::retrieve`).
std::expected<DeviceKeypair, SyncError> derive_device_keypair();
// The same with another source of the secret.
std::expected<DeviceKeypair, SyncError> derive_device_keypair(const SecretRetriever& retrieve);
// 32 bytes of key material used as the private key.
std::expected<DeviceKeypair, SyncError> device_keypair_from_secret(std::span<const std::uint8_t> material);
// The public key in standard base64 with "=" fill (44 characters).
std::string public_key_base64(const DeviceKeypair& keypair);

}  // namespace orba
