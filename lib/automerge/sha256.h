#pragma once
// SHA-256 of the concatenation of two byte strings (change hashes, chunk checksums).

#include <span>

#include "lib/automerge/encoding.h"
#include "lib/automerge/types.h"

namespace automerge::detail {

ChangeHash sha256(ByteView a, ByteView b);
// Of the concatenation of `pieces`.
ChangeHash sha256(std::span<const ByteView> pieces);
// libsodium's implementation, always; `sha256` agrees with it on every input.
ChangeHash sha256_portable(ByteView a, ByteView b);
bool sha256_uses_cpu_extensions();

}  // namespace automerge::detail
