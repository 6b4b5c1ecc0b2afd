/*
 * Holds a secret fetched through the Secret portal in a heap block that is wiped before it is
 * freed. retrieve finds the session bus, loads the portal module's entry on first use, and hands
 * it a request with a random token, a deadline and one fixed-size buffer. It then copies what the
 * entry wrote into a SecretBytes, and a guard wipes and frees the request buffer on every way out.
 */
#include "vesk/persist/secret.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "lib/secret/wipe.h"
#include "vesk/core/module.h"
#include "vesk/core/session_bus.h"
#include "vesk/persist/secret_portal.h"

namespace vesk {

// ---- SecretBytes ----

SecretBytes::SecretBytes(const std::uint8_t* data, std::size_t size) {
  // An empty secret allocates nothing; data_ stays null and release has nothing to wipe.
  if (size == 0) return;
  data_ = new std::uint8_t[size];
  size_ = size;
  std::memcpy(data_, data, size);
}

SecretBytes::SecretBytes(SecretBytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& o) noexcept {
  if (this != &o) {
    // The current bytes are wiped and freed before the other's are taken; the self-move check
    // keeps a block from being wiped in place.
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { release(); }

void SecretBytes::release() noexcept {
  if (data_) {
    secret::wipe(data_, size_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

// ---- the portal ----

namespace {

PortalError error(std::string text) { return PortalError{std::move(text)}; }

std::string random_token() {
  std::uint8_t raw[8];
  randombytes_buf(raw, sizeof raw);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "vesk_secret_";
  for (std::uint8_t b : raw) {
    // Each random byte becomes two hex digits (0xa3 gives "a3"), so 16 digits follow the prefix.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

std::expected<SecretBytes, PortalError> Secret::retrieve() { return retrieve(SecretOptions{}); }

std::expected<SecretBytes, PortalError> Secret::retrieve(const SecretOptions& options) {
  if (sodium_init() < 0) return std::unexpected(error("libsodium could not be initialised"));
  detail::PortalRequest request;
  request.deadline = std::chrono::steady_clock::now() + options.timeout;
  request.bus_address = options.bus_address;
  if (request.bus_address.empty()) {
    // Never autolaunched: without a session bus there is no portal either.
    auto found = session_bus_address();
    if (!found) return std::unexpected(error("no session bus"));
    request.bus_address = std::move(*found);
  }
  // The exchange on the bus and GIO under it are loaded only now.
  using Entry = bool (*)(const detail::PortalRequest*, std::size_t*, std::string*);
  // A function-local static is set on the first call only, so a failed load is kept too and later
  // calls answer the same error without trying again.
  static const std::expected<void*, std::string> entry = module_entry(detail::kSecretModule, detail::kSecretModuleEntry);
  if (!entry) return std::unexpected(error("the Secret portal cannot be reached: " + entry.error()));

  request.token = random_token();
  // The secret lands in one buffer of fixed size, so no stale copy is left by a reallocation.
  request.capacity = options.max_bytes + 1;
  request.buffer = new (std::nothrow) std::uint8_t[request.capacity];
  if (!request.buffer) return std::unexpected(error("out of memory"));
  struct BufferGuard {
    detail::PortalRequest& r;
    ~BufferGuard() {
      secret::wipe(r.buffer, r.capacity);
      delete[] r.buffer;
    }
  } buffer_guard{request};

  std::size_t size = 0;
  std::string problem;
  if (!reinterpret_cast<Entry>(*entry)(&request, &size, &problem)) return std::unexpected(error(std::move(problem)));
  // The returned SecretBytes copies the bytes before buffer_guard runs, so the wipe comes after
  // the copy.
  return SecretBytes(request.buffer, size);
}

}  // namespace vesk
