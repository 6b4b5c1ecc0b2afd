// SHA-256 for change hashes and chunk checksums. Loading a document hashes every change
// again, so on processors with the SHA extensions the compression function runs on them;
// elsewhere libsodium computes it.

#include "lib/automerge/sha256.h"

#include <sodium.h>

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace automerge::detail {
namespace {

#if defined(__x86_64__)

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

__attribute__((target("sha,sse4.1"))) void blocks_shani(std::uint32_t state[8],
                                                        const std::uint8_t* p, std::size_t n) {
  const __m128i byteswap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));  // a b c d
  __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));   // e f g h
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  s1 = _mm_shuffle_epi32(s1, 0x1B);
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);  // the rounds keep the state as ABEF and CDGH
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);
  for (; n > 0; --n, p += 64) {
    const __m128i abef = s0;
    const __m128i cdgh = s1;
    __m128i w[4];
    for (int i = 0; i < 16; ++i) {
      __m128i words;
      if (i < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
                                 byteswap);
      } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four words at a time.
        const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]),
                                        _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
        words = _mm_sha256msg2_epu32(x, w[(i + 3) & 3]);
      }
      w[i & 3] = words;
      __m128i msg =
          _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * i])));
      s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
    }
    s0 = _mm_add_epi32(s0, abef);
    s1 = _mm_add_epi32(s1, cdgh);
  }
  tmp = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);
  s1 = _mm_alignr_epi8(s1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), s1);
}

bool has_sha_extensions() {
  // CPUID directly: not every compiler's __builtin_cpu_supports knows "sha".
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_SSE4_1) == 0) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & bit_SHA) != 0;
  }();
  return yes;
}

#else

bool has_sha_extensions() { return false; }
void blocks_shani(std::uint32_t[8], const std::uint8_t*, std::size_t) {}

#endif

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

static_assert(sizeof(crypto_hash_sha256_state) <= 128 && alignof(crypto_hash_sha256_state) <= 16);

Sha256::Sha256() noexcept : cpu_(has_sha_extensions()) {
  std::memcpy(state_, kInitialState, sizeof state_);
  if (!cpu_) crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(sodium_));
}

// Whole blocks go straight through the block function; the rest waits in buf_.
void Sha256::update(ByteView piece) noexcept {
  const std::uint8_t* p = piece.data();
  std::size_t n = piece.size();
  if (n == 0) return;
  if (!cpu_) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(sodium_), p, n);
    return;
  }
  total_ += n;
  if (fill_ > 0) {
    const std::size_t take = std::min(n, 64 - fill_);
    std::memcpy(buf_ + fill_, p, take);
    fill_ += take;
    p += take;
    n -= take;
    if (fill_ < 64) return;
    blocks_shani(state_, buf_, 1);
    fill_ = 0;
  }
  blocks_shani(state_, p, n / 64);
  p += n / 64 * 64;
  n %= 64;
  std::memcpy(buf_, p, n);
  fill_ = n;
}

// Pads as SHA-256 does.
ChangeHash Sha256::finish() noexcept {
  ChangeHash h;
  if (!cpu_) {
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(sodium_), h.bytes.data());
    return h;
  }
  buf_[fill_++] = 0x80;
  const std::size_t padded = fill_ <= 56 ? 64 : 128;
  std::memset(buf_ + fill_, 0, padded - fill_);
  const std::uint64_t bits = total_ * 8;
  for (int i = 0; i < 8; ++i) buf_[padded - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  blocks_shani(state_, buf_, padded / 64);
  for (int i = 0; i < 8; ++i) {
    h.bytes[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    h.bytes[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    h.bytes[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    h.bytes[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  return h;
}

ChangeHash sha256_portable(ByteView a, ByteView b) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, a.data(), a.size());
  crypto_hash_sha256_update(&st, b.data(), b.size());
  ChangeHash h;
  crypto_hash_sha256_final(&st, h.bytes.data());
  return h;
}

ChangeHash sha256(ByteView a, ByteView b) {
  const ByteView pieces[] = {a, b};
  return sha256(pieces);
}

ChangeHash sha256(std::span<const ByteView> pieces) {
  Sha256 h;
  for (const ByteView p : pieces) h.update(p);
  return h.finish();
}

bool sha256_uses_cpu_extensions() { return has_sha_extensions(); }

}  // namespace automerge::detail
