#pragma once
// SHA-256 of the concatenation of two byte strings (change hashes, chunk checksums).

#include <span>

#include "lib/automerge/encoding.h"
#include "lib/automerge/types.h"

namespace automerge::detail {

ChangeHash sha256(ByteView a, ByteView b);
// Of the concatenation of `pieces`.
ChangeHash sha256(std::span<const ByteView> pieces);

// The same of bytes given a piece at a time, so that the pieces need not be listed first.
class Sha256 {
 public:
  Sha256() noexcept;
  void update(ByteView piece) noexcept;
  ChangeHash finish() noexcept;

 private:
  bool cpu_;  // on the processor's SHA extensions; libsodium's state otherwise
  std::uint32_t state_[8];
  std::uint8_t buf_[128];
  std::size_t fill_ = 0;
  std::uint64_t total_ = 0;
  alignas(16) unsigned char sodium_[128];
};
// libsodium's implementation, always; `sha256` agrees with it on every input.
ChangeHash sha256_portable(ByteView a, ByteView b);
bool sha256_uses_cpu_extensions();

}  // namespace automerge::detail
