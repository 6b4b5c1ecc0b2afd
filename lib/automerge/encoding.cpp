/*
 * Reads and writes the LEB128 integers of the binary format and consumes bytes from a bounded
 * range through Reader. Reader never throws: on bad input it calls fail() and returns zero or an
 * empty view. The writers share one template each for the Bytes and Buffer outputs, and the size
 * functions return the encoded length without writing anything. A helper asks the kernel to back a
 * memory region with huge pages.
 */
#include "lib/automerge/encoding.h"

#include <sys/mman.h>

#include <cstdint>

namespace automerge::detail {

void prefer_huge_pages(const void* p, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  // Rounds the start up and the end down to 2 MiB boundaries, so only whole aligned huge pages
  // inside the region are advised; a region smaller than one such page advises nothing.
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

namespace {

template <class Out>
void uleb_into(Out& out, std::uint64_t v) {
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out.push_back(b);
  } while (v != 0);
}

template <class Out>
void leb_into(Out& out, std::int64_t v) {
  for (;;) {
    const std::uint8_t b = static_cast<std::uint8_t>(v) & 0x7f;
    v >>= 7;  // arithmetic shift keeps the sign
    // Stops once the remaining bits are pure sign and bit 6 of this byte already shows that sign;
    // for example, 64 gives 0x40 with v now 0, so 0xC0 is written and then 0x00.
    const bool done = (v == 0 && (b & 0x40) == 0) || (v == -1 && (b & 0x40) != 0);
    if (done) {
      out.push_back(b);
      return;
    }
    out.push_back(b | 0x80);
  }
}

}  // namespace

void put_uleb_long(Bytes& out, std::uint64_t v) { uleb_into(out, v); }
void put_uleb_long(Buffer& out, std::uint64_t v) { uleb_into(out, v); }
void put_leb_long(Bytes& out, std::int64_t v) { leb_into(out, v); }
void put_leb_long(Buffer& out, std::int64_t v) { leb_into(out, v); }

std::size_t uleb_size(std::uint64_t v) noexcept {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

std::size_t leb_size(std::int64_t v) noexcept {
  std::size_t n = 1;
  for (;;) {
    const std::uint8_t b = static_cast<std::uint8_t>(v) & 0x7f;
    v >>= 7;
    if ((v == 0 && (b & 0x40) == 0) || (v == -1 && (b & 0x40) != 0)) return n;
    ++n;
  }
}

std::uint64_t Reader::uleb() noexcept {
  std::uint64_t result = 0;
  for (unsigned i = 0;; ++i) {
    if (p_ == end_) {
      fail("truncated LEB128");
      return 0;
    }
    const std::uint8_t b = *p_++;
    // The tenth byte holds only bit 63, so any value above 1 would overflow 64 bits.
    if (i == 9 && b > 1) {
      fail("LEB128 value exceeds 64 bits");
      return 0;
    }
    result |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) {
      // A zero final byte after others adds no bits, so non-minimal encodings are rejected.
      if (i > 0 && b == 0) {
        fail("overlong LEB128");
        return 0;
      }
      return result;
    }
  }
}

std::int64_t Reader::leb() noexcept {
  std::uint64_t result = 0;
  std::uint8_t prev = 0;
  for (unsigned i = 0;; ++i) {
    if (p_ == end_) {
      fail("truncated LEB128");
      return 0;
    }
    const std::uint8_t b = *p_++;
    // In the tenth byte only bit 63 is real, so the byte must be pure sign: 0x00 or 0x7f.
    if (i == 9 && b != 0x00 && b != 0x7f) {
      fail("LEB128 value exceeds 64 bits");
      return 0;
    }
    result |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) {
      // A final byte that only repeats the sign of the byte before it is redundant.
      if (i > 0 && ((b == 0x00 && (prev & 0x40) == 0) || (b == 0x7f && (prev & 0x40) != 0))) {
        fail("overlong LEB128");
        return 0;
      }
      const unsigned bits = 7 * (i + 1);
      // Sign-extends from the last byte's bit 6; for example, the single byte 0x7f gives 7 bits
      // with bit 6 set, which yields -1.
      if (bits < 64 && (b & 0x40) != 0) result |= ~std::uint64_t{0} << bits;
      return static_cast<std::int64_t>(result);
    }
    prev = b;
  }
}

std::uint8_t Reader::byte() noexcept {
  if (p_ == end_) {
    fail("truncated data");
    return 0;
  }
  return *p_++;
}

ByteView Reader::take(std::uint64_t n) noexcept {
  // The length is checked before the narrowing cast, so a huge n fails instead of being truncated;
  // on failure the position does not move.
  if (n > remaining()) {
    fail("length exceeds the data");
    return {};
  }
  ByteView v(p_, static_cast<std::size_t>(n));
  p_ += n;
  return v;
}

ByteView Reader::rest() noexcept {
  ByteView v(p_, remaining());
  p_ = end_;
  return v;
}

}  // namespace automerge::detail
