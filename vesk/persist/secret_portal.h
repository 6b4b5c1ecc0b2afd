#pragma once
// Between `Secret` and its exchange with the portal in the module orba-secret.so
// (secret_portal.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace vesk::detail {

inline constexpr const char* kSecretModule = "orba-secret.so";
inline constexpr const char* kSecretModuleEntry = "orba_secret_retrieve";

struct PortalRequest {
  std::string bus_address;  // found already
  std::string token;        // the request's handle token
  std::chrono::steady_clock::time_point deadline;
  std::uint8_t* buffer = nullptr;  // the caller's, wiped by the caller
  std::size_t capacity = 0;        // the largest secret accepted, plus one
};

// The size of the secret written into the buffer, or what went wrong.
std::expected<std::size_t, std::string> retrieve_through_portal(const PortalRequest& request);

}  // namespace vesk::detail
