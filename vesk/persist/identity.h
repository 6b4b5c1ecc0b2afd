#pragma once
// The platform's user identity: a 32-byte key that names the local user of this profile
// across starts. This system keeps no such identity, so the loader always answers with an
// error; callers fall back to their own means (an owner file, the user and host names).
// The loader is a plain function so that tests can put another in its place.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace vesk {

struct UnixIdentity {
  std::array<std::uint8_t, 32> key{};
};

struct IdentityError {
  std::string message;
};

using IdentityLoader = std::function<std::expected<UnixIdentity, IdentityError>()>;

std::expected<UnixIdentity, IdentityError> load_unix_identity();

}  // namespace vesk
