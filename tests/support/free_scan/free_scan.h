#pragma once
// Looks into every block this test program frees through operator delete: while armed, a
// freed block that still holds the needle is counted. A secret whose last copy is wiped
// before it is freed is never counted.

#include <cstddef>
#include <string_view>

namespace free_scan {

// The needle is copied (at most 255 bytes); nothing is allocated while armed.
void arm(std::string_view needle) noexcept;
// Called by the replaced operator delete for each block it frees.
void look_into(void* p) noexcept;
// Stops looking; the number of freed blocks that held the needle since `arm`.
std::size_t disarm() noexcept;

}  // namespace free_scan
