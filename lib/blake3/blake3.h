#pragma once
// The BLAKE3 hash (plain hash mode, 32-byte output), written from the BLAKE3 paper.
// Portable and allocation-free: a chunk state plus a stack of at most 54 chaining values,
// enough for any input below 2^64 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace blake3 {

inline constexpr std::size_t kOutLen = 32;
inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;

using Digest = std::array<std::uint8_t, kOutLen>;

// Incremental hashing: feed bytes with `update` in any pieces, then `finalize`. The result
// does not depend on how the input was split. `finalize` leaves the state as it was, so more
// input may follow.
class Hasher {
 public:
  Hasher() noexcept;

  Hasher& update(std::span<const std::uint8_t> input) noexcept;
  Hasher& update(std::string_view input) noexcept;
  Digest finalize() const noexcept;

 private:
  struct ChunkState {
    std::array<std::uint32_t, 8> cv{};
    std::uint64_t counter = 0;
    std::array<std::uint8_t, kBlockLen> block{};
    std::uint8_t block_len = 0;
    std::uint8_t blocks_compressed = 0;
    std::size_t len() const noexcept { return kBlockLen * blocks_compressed + block_len; }
  };

  void push_cv(const std::array<std::uint32_t, 8>& cv, std::uint64_t total_chunks) noexcept;
  static ChunkState fresh_chunk(std::uint64_t counter) noexcept;

  ChunkState chunk_;
  std::array<std::array<std::uint32_t, 8>, 54> stack_{};
  std::uint8_t stack_len_ = 0;
};

Digest hash(std::span<const std::uint8_t> input) noexcept;
Digest hash(std::string_view input) noexcept;

// The digest as 64 lower-case hexadecimal digits.
std::string to_hex(const Digest& d);

}  // namespace blake3
