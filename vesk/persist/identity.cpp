#include "vesk/persist/identity.h"

namespace vesk {

std::expected<UnixIdentity, IdentityError> load_unix_identity() {
  // Deliberately not derived from the device key of the Secret portal: the portal is missing
  // or refuses on some starts, and an identity that came and went would change every name
  // derived from it between runs.
  return std::unexpected(IdentityError{"no platform user identity is available"});
}

}  // namespace vesk
