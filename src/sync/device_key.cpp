/*
 * Builds this device's key pair. derive_device_keypair fetches the host secret and hashes the
 * label, one zero byte and the secret with SHA-256. It then hands the 32-byte digest to
 * device_keypair_from_secret, which turns it into the X25519 pair, and public_key_base64 encodes
 * that pair's public half.
 */
#include "src/sync/device_key.h"

#include <sodium.h>

#include "lib/secret/wipe.h"
#include "src/sync/base64.h"
#include "vesk/core/log.h"

namespace orba {

std::expected<DeviceKeypair, SyncError> derive_device_keypair() {
  return derive_device_keypair([] { return vesk::Secret::retrieve(); });
}

std::expected<DeviceKeypair, SyncError> derive_device_keypair(const SecretRetriever& retrieve) {
  auto secret = retrieve();
  if (!secret) return std::unexpected(SyncError::device_key(secret.error().display()));
  // A secret shorter than 16 bytes is refused before anything is hashed, so a weak secret never
  // yields a key.
  if (secret->size() < kMinDeviceSecretBytes)
    return std::unexpected(SyncError::device_key("host secret broker returned insufficient key material"));
  if (!noise::crypto_ready()) return std::unexpected(SyncError::device_key("Curve25519 is unavailable"));

  noise::SecretArray<crypto_hash_sha256_BYTES> material;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const unsigned char zero = 0;
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kDeviceKeyLabel.data()),
                            kDeviceKeyLabel.size());
  // The zero byte marks where the label ends and the secret begins in the hashed input.
  crypto_hash_sha256_update(&state, &zero, 1);
  crypto_hash_sha256_update(&state, secret->bytes().data(), secret->size());
  crypto_hash_sha256_final(&state, material.data());
  // The hash state holds data derived from the secret, so it is wiped as soon as the digest is
  // out.
  secret::wipe(&state, sizeof state);
  return device_keypair_from_secret(material.span());
}

std::expected<DeviceKeypair, SyncError> device_keypair_from_secret(std::span<const std::uint8_t> material) {
  // Any length other than kDhLen is refused before a key pair is built.
  if (material.size() != noise::kDhLen)
    return std::unexpected(SyncError::device_key("device key material has an invalid length"));
  auto keys = noise::KeyPair::from_private(material.first<noise::kDhLen>());
  if (!keys) return std::unexpected(SyncError::device_key("Curve25519 is unavailable"));
  DeviceKeypair out(std::move(*keys));
  if (!out.keys_.locked()) {
    // A limit on locked memory: the key works all the same, it may only reach swap.
    vesk::log("orba::sync")->debug("device key not locked in memory");
  }
  return out;
}

std::string public_key_base64(const DeviceKeypair& keypair) {
  return encode_base64_standard(keypair.public_key());
}

}  // namespace orba
