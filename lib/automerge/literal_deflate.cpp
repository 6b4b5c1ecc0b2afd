#include "lib/automerge/literal_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace automerge::detail {
namespace {

constexpr unsigned kSymbols = 257;  // the 256 literals and the end of block
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kMaxCodeBits = 15;
constexpr std::size_t kMaxStored = 65535;

using Lengths = std::array<std::uint8_t, kSymbols>;

// Huffman code lengths for the counts (zero for unused symbols), none longer than DEFLATE
// allows. A code that comes out too long is built again from flatter counts: halving them
// (used symbols staying used) ends at equal counts, whose code is 9 bits at most.
Lengths code_lengths(std::array<std::uint64_t, kSymbols> freq) {
  for (;;) {
    std::array<std::uint16_t, kSymbols> leaf{};
    unsigned n = 0;
    for (unsigned s = 0; s < kSymbols; ++s) {
      if (freq[s] != 0) leaf[n++] = static_cast<std::uint16_t>(s);
    }
    std::sort(leaf.begin(), leaf.begin() + n, [&](std::uint16_t a, std::uint16_t b) {
      return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
    });
    Lengths len{};
    if (n == 1) {
      len[leaf[0]] = 1;
      return len;
    }
    // Nodes 0..n-1 are the leaves in ascending weight, n.. the joined nodes, made in ascending
    // weight too: the two lightest are always at the front of one queue or the other.
    std::array<std::uint64_t, 2 * kSymbols> weight{};
    std::array<std::uint16_t, 2 * kSymbols> parent{};
    for (unsigned i = 0; i < n; ++i) weight[i] = freq[leaf[i]];
    unsigned next_leaf = 0;
    unsigned next_joined = n;
    unsigned made = n;
    const auto lightest = [&] {
      if (next_leaf < n && (next_joined == made || weight[next_leaf] <= weight[next_joined])) return next_leaf++;
      return next_joined++;
    };
    while (made < 2 * n - 1) {
      const unsigned a = lightest();
      const unsigned b = lightest();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = static_cast<std::uint16_t>(made);
      ++made;
    }
    // A parent is made after its children: depths from the root down.
    std::array<std::uint8_t, 2 * kSymbols> depth{};
    unsigned deepest = 0;
    for (unsigned i = made - 1; i-- > 0;) {
      depth[i] = static_cast<std::uint8_t>(std::min<unsigned>(depth[parent[i]] + 1u, 255u));
      if (i < n) deepest = std::max<unsigned>(deepest, depth[i]);
    }
    if (deepest <= kMaxCodeBits) {
      for (unsigned i = 0; i < n; ++i) len[leaf[i]] = depth[i];
      return len;
    }
    for (std::uint64_t& f : freq) {
      if (f != 0) f = (f >> 1) | 1;
    }
  }
}

std::uint32_t reversed(std::uint32_t code, unsigned bits) {
  std::uint32_t r = 0;
  for (unsigned b = 0; b < bits; ++b) r |= ((code >> b) & 1u) << (bits - 1 - b);
  return r;
}

// Canonical codes for the lengths, bit-reversed: DEFLATE sends a code's first bit first, and
// bits are packed from the least significant end.
std::array<std::uint32_t, kSymbols> canonical_codes(const Lengths& len) {
  std::array<std::uint32_t, kMaxCodeBits + 1> count{};
  for (const std::uint8_t l : len) ++count[l];
  count[0] = 0;
  std::array<std::uint32_t, kMaxCodeBits + 1> next{};
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::array<std::uint32_t, kSymbols> codes{};
  for (unsigned s = 0; s < kSymbols; ++s) {
    if (len[s] != 0) codes[s] = reversed(next[len[s]]++, len[s]);
  }
  return codes;
}

class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) noexcept : out_(out) {}
  // At most 56 bits between flushes.
  void put(std::uint64_t v, unsigned bits) noexcept {
    buf_ |= v << have_;
    have_ += bits;
  }
  // Writes the whole bytes held; writes 8 bytes, so 8 bytes of room must follow.
  void flush() noexcept {
    std::memcpy(out_, &buf_, 8);
    out_ += have_ / 8;
    buf_ = have_ >= 8 ? buf_ >> (have_ & ~7u) : buf_;
    have_ &= 7;
  }
  std::uint8_t* end() noexcept {
    flush();
    return out_ + (have_ != 0 ? 1 : 0);
  }

 private:
  std::uint8_t* out_;
  std::uint64_t buf_ = 0;
  unsigned have_ = 0;
};

// The code-length code: the lengths 0 to 15 all in 4 bits (a complete code of 16 symbols; the
// repeat symbols are not used). Its code for length `l` is `l`, sent first bit first.
constexpr unsigned kLengthCodeBits = 4;
std::uint32_t length_code(unsigned l) { return reversed(l, kLengthCodeBits); }

Bytes stored(ByteView in) {
  Bytes out;
  out.reserve(in.size() + 5 * (in.size() / kMaxStored + 1));
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kMaxStored, in.size() - at);
    const bool last = at + n == in.size();
    out.push_back(last ? 1 : 0);  // the block header, padded to the byte boundary
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
               in.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < in.size());
  return out;
}

}  // namespace

Bytes deflate_literals(ByteView in) {
  // The counts below are 32-bit (far beyond what a document holds).
  if (in.size() >= (std::uint64_t{1} << 32)) return stored(in);
  std::array<std::uint64_t, kSymbols> freq{};
  {
    // Four tables, so that runs of one byte do not wait on one counter.
    std::array<std::array<std::uint32_t, 256>, 4> part{};
    std::size_t i = 0;
    for (; i + 4 <= in.size(); i += 4) {
      ++part[0][in[i]];
      ++part[1][in[i + 1]];
      ++part[2][in[i + 2]];
      ++part[3][in[i + 3]];
    }
    for (; i < in.size(); ++i) ++part[0][in[i]];
    for (unsigned s = 0; s < 256; ++s) {
      freq[s] = std::uint64_t{part[0][s]} + part[1][s] + part[2][s] + part[3][s];
    }
  }
  freq[kEndOfBlock] = 1;
  const Lengths len = code_lengths(freq);
  const std::array<std::uint32_t, kSymbols> codes = canonical_codes(len);

  // Header: final-block bit and type, the three counts, the code-length code, then the code
  // lengths of the 257 literal/length symbols and of two distance symbols (one bit each: a
  // complete code, which every decoder takes, though no distance follows).
  constexpr std::uint64_t kHeaderBits = 3 + 5 + 5 + 4 + 19 * 3 + (kSymbols + 2) * kLengthCodeBits;
  std::uint64_t bits = kHeaderBits;
  for (unsigned s = 0; s < kSymbols; ++s) bits += freq[s] * len[s];
  const std::uint64_t coded_bytes = (bits + 7) / 8;
  const std::uint64_t stored_bytes = in.size() + 5 * ((in.size() + kMaxStored - 1) / kMaxStored);
  if (in.empty() || coded_bytes >= stored_bytes) return stored(in);

  Bytes out(coded_bytes + 8);
  BitWriter w(out.data());
  w.put(1, 1);  // the last block
  w.put(2, 2);  // dynamic codes
  w.put(kSymbols - 257, 5);
  w.put(2 - 1, 5);
  w.put(19 - 4, 4);
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (const std::uint8_t s : kOrder) {
    w.put(s < 16 ? kLengthCodeBits : 0, 3);
    w.flush();
  }
  for (unsigned s = 0; s < kSymbols; ++s) {
    w.put(length_code(len[s]), kLengthCodeBits);
    w.flush();
  }
  for (int d = 0; d < 2; ++d) w.put(length_code(1), kLengthCodeBits);
  w.flush();

  // Each byte's code and its length in one table: three codes (45 bits at most) between
  // flushes.
  std::array<std::uint32_t, 256> entry{};
  for (unsigned s = 0; s < 256; ++s) entry[s] = codes[s] << 4 | len[s];
  const std::uint8_t* p = in.data();
  const std::size_t n = in.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t a = entry[p[i]];
    const std::uint32_t b = entry[p[i + 1]];
    const std::uint32_t c = entry[p[i + 2]];
    w.put(a >> 4, a & 15);
    w.put(b >> 4, b & 15);
    w.put(c >> 4, c & 15);
    w.flush();
  }
  for (; i < n; ++i) {
    w.put(entry[p[i]] >> 4, entry[p[i]] & 15);
    w.flush();
  }
  w.put(codes[kEndOfBlock], len[kEndOfBlock]);
  const std::uint8_t* end = w.end();
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace automerge::detail
