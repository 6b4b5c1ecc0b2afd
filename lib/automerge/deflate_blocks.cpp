#include "lib/automerge/deflate_blocks.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace automerge::detail {
namespace {

// Bits of a DEFLATE stream, least significant bit of each byte first. Reading past the end
// yields zero bits; `overrun` tells.
class BitReader {
 public:
  explicit BitReader(ByteView in) noexcept : in_(in) {}

  std::uint32_t peek(unsigned n) noexcept {
    refill();
    return static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
  }
  void skip(unsigned n) noexcept {
    buf_ >>= n;
    have_ -= n;
    pos_ += n;
  }
  std::uint32_t bits(unsigned n) noexcept {
    const std::uint32_t v = peek(n);
    skip(n);
    return v;
  }
  // Moves to the next byte boundary.
  void align() noexcept { skip(static_cast<unsigned>((8 - pos_ % 8) % 8)); }
  // Skips whole bytes; only at a byte boundary.
  void skip_bytes(std::size_t n) noexcept {
    pos_ += n * 8;
    next_ = pos_ / 8;
    buf_ = 0;
    have_ = 0;
  }
  std::size_t pos() const noexcept { return pos_; }
  bool overrun() const noexcept { return pos_ > in_.size() * 8; }

 private:
  void refill() noexcept {
    if (have_ >= 32) return;
    if (next_ + 8 <= in_.size()) {
      // Eight bytes at once; the bytes beyond the ones counted are read again next time,
      // with the same bits.
      std::uint64_t word;
      std::memcpy(&word, in_.data() + next_, 8);
      buf_ |= word << have_;
      next_ += (63 - have_) >> 3;
      have_ |= 56;
      return;
    }
    while (have_ <= 56) {
      const std::uint64_t byte = next_ < in_.size() ? in_[next_] : 0;
      ++next_;
      buf_ |= byte << have_;
      have_ += 8;
    }
  }

  ByteView in_;
  std::uint64_t buf_ = 0;
  unsigned have_ = 0;     // bits in buf_
  std::size_t next_ = 0;  // next byte to load into buf_
  std::size_t pos_ = 0;   // bits consumed
};

// A canonical Huffman code: a table over the first bits for the short codes (most of the
// symbols of a stream), and the code's counts per length for the longer ones.
constexpr unsigned kMaxBits = 15;
constexpr unsigned kFastBits = 10;

class HuffmanTable {
 public:
  // False for an over-subscribed code. An incomplete code is accepted (a stream may have a
  // single distance code); bits that no code has fail when decoded.
  bool build(const std::uint8_t* lengths, std::size_t n) {
    count_.fill(0);
    for (std::size_t s = 0; s < n; ++s) ++count_[lengths[s]];
    count_[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left = (left << 1) - count_[len];
      if (left < 0) return false;
    }
    // Symbols in code order: by length, then by symbol.
    std::array<std::uint16_t, kMaxBits + 2> offset{};
    for (unsigned len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count_[len];
    sorted_.resize(n);
    for (std::size_t s = 0; s < n; ++s)
      if (lengths[s] != 0) sorted_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    fast_.fill(0);
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len) {
      for (unsigned k = 0; k < count_[len]; ++k, ++code, ++index) {
        // Codes are stored most significant bit first: reverse them to index by the bits
        // as they are read.
        std::uint32_t rev = 0;
        for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
        const auto entry = static_cast<std::uint16_t>(sorted_[index] << 4 | len);
        for (std::uint32_t i = rev; i < fast_.size(); i += 1u << len) fast_[i] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 for bits that no code has.
  int decode(BitReader& in) const noexcept {
    const std::uint32_t bits = in.peek(kMaxBits);
    const std::uint16_t e = fast_[bits & ((1u << kFastBits) - 1)];
    if (e != 0) {
      in.skip(e & 15);
      return e >> 4;
    }
    // A longer code, bit by bit.
    std::uint32_t code = 0;
    std::uint32_t first = 0;
    std::uint32_t index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= (bits >> (len - 1)) & 1u;
      const std::uint32_t n = count_[len];
      if (code - first < n) {
        in.skip(len);
        return sorted_[index + code - first];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<std::uint16_t, std::size_t{1} << kFastBits> fast_{};
  std::array<std::uint16_t, kMaxBits + 1> count_{};
  std::vector<std::uint16_t> sorted_;
};

constexpr unsigned kLengthExtra(int sym) {
  const int s = sym - 257;
  return s < 8 || s == 28 ? 0 : static_cast<unsigned>(s / 4 - 1);
}
constexpr unsigned kDistanceExtra(int code) { return code < 4 ? 0 : static_cast<unsigned>(code / 2 - 1); }

// Steps over the symbols of one Huffman-coded block up to its end-of-block symbol.
bool skip_symbols(BitReader& in, const HuffmanTable& litlen, const HuffmanTable& dist) {
  for (;;) {
    if (in.overrun()) return false;
    const int sym = litlen.decode(in);
    if (sym < 0 || sym > 285) return false;
    if (sym < 256) continue;
    if (sym == 256) return true;
    in.skip(kLengthExtra(sym));
    const int d = dist.decode(in);
    if (d < 0 || d > 29) return false;
    in.skip(kDistanceExtra(d));
  }
}

bool fixed_tables(HuffmanTable& litlen, HuffmanTable& dist) {
  std::array<std::uint8_t, 288> l{};
  for (std::size_t s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::array<std::uint8_t, 30> d{};
  d.fill(5);
  return litlen.build(l.data(), l.size()) && dist.build(d.data(), d.size());
}

bool dynamic_tables(BitReader& in, HuffmanTable& litlen, HuffmanTable& dist) {
  const unsigned nlit = in.bits(5) + 257;
  const unsigned ndist = in.bits(5) + 1;
  const unsigned nclen = in.bits(4) + 4;
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> clen{};
  for (unsigned i = 0; i < nclen; ++i) clen[kOrder[i]] = static_cast<std::uint8_t>(in.bits(3));
  HuffmanTable lengths_code;
  if (nlit > 286 || ndist > 30 || !lengths_code.build(clen.data(), clen.size())) return false;
  std::array<std::uint8_t, 286 + 30> lengths{};
  for (unsigned i = 0; i < nlit + ndist;) {
    const int sym = lengths_code.decode(in);
    if (sym < 0 || in.overrun()) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.bits(2);
    } else if (sym == 17) {
      repeat = 3 + in.bits(3);
    } else {
      repeat = 11 + in.bits(7);
    }
    if (i + repeat > nlit + ndist) return false;
    for (unsigned k = 0; k < repeat; ++k) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;  // a block must be able to end
  return litlen.build(lengths.data(), nlit) && dist.build(lengths.data() + nlit, ndist);
}

}  // namespace

std::optional<DeflateStreamEnds> find_stream_ends(ByteView stream) {
  BitReader in(stream);
  HuffmanTable litlen, dist;
  bool fixed_ready = false;
  for (;;) {
    const std::size_t header = in.pos();
    const bool last = in.bits(1) != 0;
    const unsigned type = in.bits(2);
    if (type == 0) {
      in.align();
      const std::uint32_t len = in.bits(16);
      const std::uint32_t nlen = in.bits(16);
      if ((len ^ 0xffffu) != nlen) return std::nullopt;
      in.skip_bytes(len);
    } else if (type == 1) {
      if (!fixed_ready && !fixed_tables(litlen, dist)) return std::nullopt;
      fixed_ready = true;
      if (!skip_symbols(in, litlen, dist)) return std::nullopt;
    } else if (type == 2) {
      fixed_ready = false;
      if (!dynamic_tables(in, litlen, dist) || !skip_symbols(in, litlen, dist)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (last) {
      // The stream must end in its last byte: nothing may follow it.
      if ((in.pos() + 7) / 8 != stream.size()) return std::nullopt;
      return DeflateStreamEnds{header, in.pos()};
    }
  }
}

bool make_continuable(Bytes& stream) {
  const auto ends = find_stream_ends(stream);
  if (!ends) return false;
  stream[ends->last_block_bit / 8] &= static_cast<std::uint8_t>(~(1u << (ends->last_block_bit % 8)));
  // An empty stored block: three header bits (not last, stored) in the bits after the end,
  // zero up to the byte boundary, then length 0 and its complement.
  const unsigned used = static_cast<unsigned>(ends->end_bit % 8);
  if (used != 0) stream.back() &= static_cast<std::uint8_t>((1u << used) - 1);
  const unsigned spare = used == 0 ? 0 : 8 - used;
  if (spare < 3) stream.push_back(0);
  for (const std::uint8_t b : {0x00, 0x00, 0xff, 0xff}) stream.push_back(b);
  return true;
}

}  // namespace automerge::detail
