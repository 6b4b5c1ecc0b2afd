#pragma once
// The desktop Secret portal client: the application's master secret, which the portal keeps
// for it and hands over through a pipe (org.freedesktop.portal.Secret.RetrieveSecret).
//
// The secret is read with a size bound and a time limit: a secret larger than the bound is an
// error, never cut short. Nothing here stores or logs the secret, and SecretBytes wipes its
// memory when dropped. There is no fallback: without a portal the answer is a PortalError.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vesk {

struct PortalError {
  std::string message;
  const std::string& display() const noexcept { return message; }
};

// Owned secret bytes, wiped on destruction. Move-only; no debug form.
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const std::uint8_t* data, std::size_t size);
  SecretBytes(SecretBytes&& o) noexcept;
  SecretBytes& operator=(SecretBytes&& o) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }

 private:
  void release() noexcept;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

struct SecretOptions {
  // A D-Bus address ("unix:path=..."); empty means the user's session bus.
  std::string bus_address;
  std::chrono::milliseconds timeout{25'000};
  std::size_t max_bytes = 4096;
};

class Secret {
 public:
  static std::expected<SecretBytes, PortalError> retrieve();
  static std::expected<SecretBytes, PortalError> retrieve(const SecretOptions& options);
};

}  // namespace vesk
