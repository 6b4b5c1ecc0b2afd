/*
 * Computes BLAKE3 digests in a fixed amount of memory. Input goes into a 64-byte block inside a
 * 1024-byte chunk. Each finished chunk's chaining value is pushed onto a stack, and `push_cv`
 * merges equal-sized subtrees using the bits of the chunk count. `update` holds back the last full
 * block and the last full chunk, because only `finalize` knows which one ends the input.
 * `finalize` wraps the pending chunk in an `Output`, folds the stack into it from the top, and
 * compresses the result once more with the root flag.
 */
#include "lib/blake3/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace blake3 {
namespace {

using Words8 = std::array<std::uint32_t, 8>;
using Words16 = std::array<std::uint32_t, 16>;

// The starting chaining value of every chunk and of every parent node. It also fills words 8 to 11
// of every compression state.
constexpr Words8 kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                        0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
// Between rounds, word i of the new message is word `kPermutation[i]` of the old one.
constexpr std::array<std::uint8_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                       1, 11, 12, 5,  9, 14, 15, 8};

// Flag bits, OR'd together into word 15 of the compression state.
constexpr std::uint32_t kChunkStart = 1u << 0;
constexpr std::uint32_t kChunkEnd = 1u << 1;
constexpr std::uint32_t kParent = 1u << 2;
constexpr std::uint32_t kRoot = 1u << 3;

// Mixes four state words with two message words, using additions, XORs and right rotations by 16,
// 12, 8 and 7.
inline void g(Words16& s, int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = std::rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = std::rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 7);
}

inline void round(Words16& s, const Words16& m) {
  // Columns, then diagonals.
  g(s, 0, 4, 8, 12, m[0], m[1]);
  g(s, 1, 5, 9, 13, m[2], m[3]);
  g(s, 2, 6, 10, 14, m[4], m[5]);
  g(s, 3, 7, 11, 15, m[6], m[7]);
  g(s, 0, 5, 10, 15, m[8], m[9]);
  g(s, 1, 6, 11, 12, m[10], m[11]);
  g(s, 2, 7, 8, 13, m[12], m[13]);
  g(s, 3, 4, 9, 14, m[14], m[15]);
}

// The compression function: seven rounds, the message words permuted between rounds. Returns
// the whole 16-word state; its first eight words are the new chaining value.
Words16 compress(const Words8& cv, const Words16& block, std::uint64_t counter,
                 std::uint32_t block_len, std::uint32_t flags) {
  // State layout: the chaining value, four IV words, the 64-bit counter split low then high, the
  // block's byte length, then the flags.
  Words16 s = {cv[0],  cv[1],  cv[2],  cv[3],
               cv[4],  cv[5],  cv[6],  cv[7],
               kIv[0], kIv[1], kIv[2], kIv[3],
               static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(counter >> 32),
               block_len, flags};
  Words16 m = block;
  for (int r = 0; r < 7; ++r) {
    round(s, m);
    // Seven rounds need only six permutations, so the last one is skipped.
    if (r == 6) break;
    Words16 p;
    for (std::size_t i = 0; i < 16; ++i) p[i] = m[kPermutation[i]];
    m = p;
  }
  // The first half becomes the output chaining value. The second half is XOR'd with the input
  // value, but this file reads only the first eight words.
  for (std::size_t i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

Words16 block_words(const std::uint8_t* bytes) {
  Words16 w;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t* b = bytes + 4 * i;
    // Words are read little-endian from 64 bytes, which callers always supply in full.
    w[i] = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }
  return w;
}

Words8 first8(const Words16& s) {
  Words8 out;
  std::copy_n(s.begin(), 8, out.begin());
  return out;
}

// The inputs of one compression that is still to be done: the last block of a chunk or a
// parent node, whose flags depend on whether it is the root.
struct Output {
  Words8 cv;
  Words16 block;
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  Words8 chaining_value() const { return first8(compress(cv, block, counter, block_len, flags)); }
  Digest root_bytes() const {
    // The root compression always uses counter 0 and adds kRoot, whatever counter the pending
    // output carried.
    const Words16 s = compress(cv, block, 0, block_len, flags | kRoot);
    Digest out;
    for (std::size_t i = 0; i < 8; ++i) {
      // Digest bytes are each word's bytes in little-endian order.
      out[4 * i] = static_cast<std::uint8_t>(s[i]);
      out[4 * i + 1] = static_cast<std::uint8_t>(s[i] >> 8);
      out[4 * i + 2] = static_cast<std::uint8_t>(s[i] >> 16);
      out[4 * i + 3] = static_cast<std::uint8_t>(s[i] >> 24);
    }
    return out;
  }
};

Output parent_output(const Words8& left, const Words8& right) {
  Words16 block;
  std::copy(left.begin(), left.end(), block.begin());
  std::copy(right.begin(), right.end(), block.begin() + 8);
  // A parent's block is the left child's value followed by the right's; it uses counter 0 and a
  // full block length.
  return Output{kIv, block, 0, kBlockLen, kParent};
}

}  // namespace

// `counter` is the chunk's index in the input, and each chunk starts again from kIv.
Hasher::ChunkState Hasher::fresh_chunk(std::uint64_t counter) noexcept {
  ChunkState c;
  c.cv = kIv;
  c.counter = counter;
  return c;
}

// The first chunk has index 0, and the stack starts empty.
Hasher::Hasher() noexcept : chunk_(fresh_chunk(0)) {}

// Merges completed subtrees: after `total_chunks` chunks, the stack holds one chaining value
// per 1 bit of the count, so the new value is merged once per trailing 0 bit.
void Hasher::push_cv(const std::array<std::uint32_t, 8>& cv, std::uint64_t total_chunks) noexcept {
  Words8 v = cv;
  while ((total_chunks & 1) == 0) {
    // E.g. after the 4th chunk (binary 100), chunk 3 merges with chunk 2, then that pair merges
    // with the pair of chunks 0 and 1, leaving one entry. The stack length always equals the
    // number of 1 bits in the count, and the loop ends because the count is at least 1.
    v = parent_output(stack_[--stack_len_], v).chaining_value();
    total_chunks >>= 1;
  }
  stack_[stack_len_++] = v;
}

Hasher& Hasher::update(std::span<const std::uint8_t> input) noexcept {
  const std::uint8_t* p = input.data();
  std::size_t n = input.size();
  while (n > 0) {
    // A full chunk is only finished once more input shows it is not the last one.
    if (chunk_.len() == kChunkLen) {
      // The held-back block is this chunk's last one, so it gets ChunkEnd. This check runs before
      // the block check below because a full chunk also has a full block; otherwise that block
      // would be compressed without ChunkEnd.
      const Output out{chunk_.cv, block_words(chunk_.block.data()), chunk_.counter, kBlockLen,
                       (chunk_.blocks_compressed == 0 ? kChunkStart : 0) | kChunkEnd};
      // The number of chunks completed so far, which is also the next chunk's index.
      const std::uint64_t total = chunk_.counter + 1;
      push_cv(out.chaining_value(), total);
      chunk_ = fresh_chunk(total);
    }
    // Likewise a full block is compressed only when more input follows it.
    if (chunk_.block_len == kBlockLen) {
      const std::uint32_t flags = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
      chunk_.cv = first8(compress(chunk_.cv, block_words(chunk_.block.data()), chunk_.counter,
                                  kBlockLen, flags));
      ++chunk_.blocks_compressed;
      chunk_.block_len = 0;
      // Zeroing means a final short block is padded with zeros when `finalize` reads all sixteen
      // words.
      chunk_.block.fill(0);
    }
    const std::size_t take = std::min<std::size_t>(kBlockLen - chunk_.block_len, n);
    std::memcpy(chunk_.block.data() + chunk_.block_len, p, take);
    // block_len never exceeds 64, so it fits in a uint8_t.
    chunk_.block_len = static_cast<std::uint8_t>(chunk_.block_len + take);
    p += take;
    n -= take;
  }
  return *this;
}

Hasher& Hasher::update(std::string_view input) noexcept {
  return update(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
}

Digest Hasher::finalize() const noexcept {
  // Uses the real length of the last block. With no input at all this is an empty, all-zero block
  // flagged as both start and end of a chunk.
  Output out{chunk_.cv, block_words(chunk_.block.data()), chunk_.counter, chunk_.block_len,
             (chunk_.blocks_compressed == 0 ? kChunkStart : 0) | kChunkEnd};
  // Works from the top of the stack, the most recent and smallest subtree, down to the bottom.
  // Each entry becomes the left child of the output built so far. With an empty stack, the chunk
  // itself is the root.
  for (std::size_t i = stack_len_; i > 0; --i) {
    out = parent_output(stack_[i - 1], out.chaining_value());
  }
  return out.root_bytes();
}

// One-shot forms over a temporary Hasher.
Digest hash(std::span<const std::uint8_t> input) noexcept { return Hasher().update(input).finalize(); }
Digest hash(std::string_view input) noexcept { return Hasher().update(input).finalize(); }

std::string to_hex(const Digest& d) {
  // Two digits per byte, high nibble first, always lower case.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * d.size());
  for (std::uint8_t b : d) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace blake3
