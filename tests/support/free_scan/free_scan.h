#pragma once
// Looks for a secret in the memory this test program holds through operator new: in every
// block freed while armed (as it is freed), and in every block still held when the look ends.
// A block counts when it holds any piece of `kPiece` bytes of the secret (the whole of a
// shorter one), so a copy that was only partly wiped is found too. Blocks are tracked from the
// program's start, so memory kept from before the look (a parser a thread keeps) is seen as
// well; nothing is allocated while looking.

#include <cstddef>
#include <string_view>

namespace free_scan {

inline constexpr std::size_t kPiece = 16;

// The secret is copied (at most 255 bytes) into memory that is not a tracked block.
void arm(std::string_view secret) noexcept;

struct Found {
  std::size_t freed = 0;  // blocks freed since `arm` that held a piece
  std::size_t live = 0;   // blocks still held at `disarm` that hold a piece
};
// Stops looking at freed blocks and looks into every block still held. The test wipes its own
// copies of the secret first (the input it handed over, what it decoded).
Found disarm() noexcept;

}  // namespace free_scan
