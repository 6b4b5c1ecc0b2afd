#include "lib/automerge/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace automerge::detail {
namespace {

// ---- The format's symbols -----------------------------------------------------------------

constexpr std::uint32_t kWindow = 32768;
constexpr unsigned kMaxMatch = 258;
constexpr unsigned kLitLenSymbols = 286;  // 256 literals, the end of block, 29 lengths
constexpr unsigned kDistSymbols = 30;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxLengthCodeBits = 7;
constexpr std::size_t kMaxStored = 65535;

struct Symbols {
  std::array<std::uint16_t, 29> len_base{};
  std::array<std::uint8_t, 29> len_extra{};
  std::array<std::uint8_t, kMaxMatch + 1> len_slot{};  // by match length
  std::array<std::uint16_t, 30> dist_base{};
  std::array<std::uint8_t, 30> dist_extra{};
  // By distance - 1 up to 256, then by (distance - 1) >> 7: every slot past 256 spans a
  // multiple of 128 distances.
  std::array<std::uint8_t, 512> dist_slot{};

  unsigned slot_of_distance(std::uint32_t d) const noexcept {
    return d <= 256 ? dist_slot[d - 1] : dist_slot[256 + ((d - 1) >> 7)];
  }
};

constexpr Symbols make_symbols() {
  Symbols s;
  unsigned base = 3;
  for (unsigned slot = 0; slot < 28; ++slot) {
    s.len_extra[slot] = static_cast<std::uint8_t>(slot < 8 ? 0 : slot / 4 - 1);
    s.len_base[slot] = static_cast<std::uint16_t>(base);
    base += 1u << s.len_extra[slot];
  }
  s.len_base[28] = 258;
  s.len_extra[28] = 0;
  for (unsigned slot = 0, len = 3; len <= kMaxMatch; ++len) {
    while (slot < 27 && len >= s.len_base[slot + 1]) ++slot;
    s.len_slot[len] = static_cast<std::uint8_t>(len == kMaxMatch ? 28 : slot);
  }
  std::uint32_t dist = 1;
  for (unsigned slot = 0; slot < 30; ++slot) {
    s.dist_extra[slot] = static_cast<std::uint8_t>(slot < 4 ? 0 : slot / 2 - 1);
    s.dist_base[slot] = static_cast<std::uint16_t>(dist);
    dist += 1u << s.dist_extra[slot];
  }
  for (unsigned slot = 0; slot < 30; ++slot) {
    const std::uint32_t first = s.dist_base[slot];
    const std::uint32_t last = first + (1u << s.dist_extra[slot]) - 1;
    for (std::uint32_t d = first; d <= last; ++d) {
      if (d <= 256) {
        s.dist_slot[d - 1] = static_cast<std::uint8_t>(slot);
      } else {
        s.dist_slot[256 + ((d - 1) >> 7)] = static_cast<std::uint8_t>(slot);
      }
    }
  }
  return s;
}

constexpr Symbols kSym = make_symbols();
static_assert(kSym.len_base[27] == 227 && kSym.len_extra[27] == 5);
static_assert(kSym.dist_base[29] == 24577 && kSym.dist_extra[29] == 13);

// ---- Huffman codes ------------------------------------------------------------------------

// Code lengths for the counts (zero for unused symbols), none longer than `max_bits`, for
// `n` symbols (at most 288). A code that comes out too long is built again from flatter
// counts: halving them (used symbols staying used) ends at equal counts, whose code fits.
void code_lengths(const std::uint32_t* counts, unsigned n, unsigned max_bits, std::uint8_t* len) {
  std::array<std::uint64_t, 288> freq{};
  for (unsigned s = 0; s < n; ++s) freq[s] = counts[s];
  std::fill(len, len + n, 0);
  for (;;) {
    std::array<std::uint16_t, 288> leaf{};
    unsigned m = 0;
    for (unsigned s = 0; s < n; ++s) {
      if (freq[s] != 0) leaf[m++] = static_cast<std::uint16_t>(s);
    }
    if (m == 0) return;
    if (m == 1) {
      len[leaf[0]] = 1;
      return;
    }
    std::sort(leaf.begin(), leaf.begin() + m, [&](std::uint16_t a, std::uint16_t b) {
      return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
    });
    // Nodes 0..m-1 are the leaves in ascending weight, m.. the joined nodes, made in
    // ascending weight too: the two lightest are always at the front of one queue or the
    // other.
    std::array<std::uint64_t, 2 * 288> weight{};
    std::array<std::uint16_t, 2 * 288> parent{};
    for (unsigned i = 0; i < m; ++i) weight[i] = freq[leaf[i]];
    unsigned next_leaf = 0;
    unsigned next_joined = m;
    unsigned made = m;
    const auto lightest = [&] {
      if (next_leaf < m && (next_joined == made || weight[next_leaf] <= weight[next_joined])) return next_leaf++;
      return next_joined++;
    };
    while (made < 2 * m - 1) {
      const unsigned a = lightest();
      const unsigned b = lightest();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = static_cast<std::uint16_t>(made);
      ++made;
    }
    // A parent is made after its children: depths from the root down.
    std::array<std::uint8_t, 2 * 288> depth{};
    unsigned deepest = 0;
    for (unsigned i = made - 1; i-- > 0;) {
      depth[i] = static_cast<std::uint8_t>(std::min<unsigned>(depth[parent[i]] + 1u, 255u));
      if (i < m) deepest = std::max<unsigned>(deepest, depth[i]);
    }
    if (deepest <= max_bits) {
      for (unsigned i = 0; i < m; ++i) len[leaf[i]] = depth[i];
      return;
    }
    for (unsigned s = 0; s < n; ++s) {
      if (freq[s] != 0) freq[s] = (freq[s] >> 1) | 1;
    }
  }
}

// Every decoder takes a complete code; one of a single symbol is made complete with a second
// one that is never sent.
void complete_single(std::uint8_t* len, unsigned n) {
  unsigned used = 0;
  unsigned which = 0;
  for (unsigned s = 0; s < n; ++s) {
    if (len[s] != 0) {
      ++used;
      which = s;
    }
  }
  if (used == 0) {
    len[0] = len[1] = 1;
  } else if (used == 1) {
    len[which == 0 ? 1 : 0] = 1;
  }
}

std::uint32_t reversed(std::uint32_t code, unsigned bits) {
  std::uint32_t r = 0;
  for (unsigned b = 0; b < bits; ++b) r |= ((code >> b) & 1u) << (bits - 1 - b);
  return r;
}

// Canonical codes for the lengths, bit-reversed: DEFLATE sends a code's first bit first, and
// bits are packed from the least significant end.
void canonical_codes(const std::uint8_t* len, unsigned n, std::uint32_t* codes) {
  std::array<std::uint32_t, kMaxCodeBits + 1> count{};
  for (unsigned s = 0; s < n; ++s) ++count[len[s]];
  count[0] = 0;
  std::array<std::uint32_t, kMaxCodeBits + 1> next{};
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (unsigned s = 0; s < n; ++s) codes[s] = len[s] != 0 ? reversed(next[len[s]]++, len[s]) : 0;
}

// Bits packed from the least significant end into bytes; at most 56 bits between flushes,
// and a flush writes 8 bytes, so 8 bytes of room must follow the stream's end.
class BitWriter {
 public:
  void start(std::uint8_t* out) noexcept { out_ = out; }
  // The output moved: the bits held stay.
  void move_to(std::uint8_t* out) noexcept { out_ = out; }
  void put(std::uint64_t v, unsigned bits) noexcept {
    buf_ |= v << have_;
    have_ += bits;
  }
  void flush() noexcept {
    std::memcpy(out_, &buf_, 8);
    out_ += have_ >> 3;
    buf_ = have_ >= 8 ? buf_ >> (have_ & ~7u) : buf_;
    have_ &= 7;
  }
  // To the next byte boundary (stored blocks).
  void align() noexcept {
    flush();
    if (have_ != 0) {
      ++out_;
      buf_ = 0;
      have_ = 0;
    }
  }
  void bytes(const std::uint8_t* p, std::size_t n) noexcept {
    std::memcpy(out_, p, n);
    out_ += n;
  }
  // Where the next whole byte goes; the bits not yet flushed stay held.
  std::uint8_t* position() noexcept {
    flush();
    return out_;
  }
  // The end of the stream: the held bits flushed into a last byte.
  std::uint8_t* end() noexcept {
    flush();
    return out_ + (have_ != 0 ? 1 : 0);
  }

 private:
  std::uint8_t* out_ = nullptr;
  std::uint64_t buf_ = 0;
  unsigned have_ = 0;
};

// ---- Blocks -------------------------------------------------------------------------------

// The code-length code's symbols in the order the header sends their lengths.
constexpr std::uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr std::uint8_t kLengthExtra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

unsigned fixed_literal_length(unsigned s) { return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8; }

// A block's codes: the counts of its symbols go in, the cheapest form (stored, fixed or
// dynamic codes) and what it costs in bits come out.
struct BlockCodes {
  std::array<std::uint32_t, 288> lit_count{};
  std::array<std::uint32_t, 32> dist_count{};

  enum class Form { Stored, Fixed, Dynamic } form = Form::Stored;
  std::uint64_t form_bits = 0;  // what the block takes in that form, at most
  std::array<std::uint8_t, 288> lit_len{};
  std::array<std::uint8_t, 32> dist_len{};
  std::array<std::uint32_t, 288> lit_code{};
  std::array<std::uint32_t, 32> dist_code{};
  // The dynamic header: how many codes of each kind, and the code lengths run-length coded.
  unsigned hlit = 257, hdist = 1, hclen = 4;
  std::array<std::uint8_t, 19> length_len{};
  std::array<std::uint32_t, 19> length_code{};
  std::array<std::uint8_t, kLitLenSymbols + kDistSymbols> run_symbol{};
  std::array<std::uint8_t, kLitLenSymbols + kDistSymbols> run_extra{};
  unsigned runs = 0;

  void clear_counts() {
    lit_count.fill(0);
    dist_count.fill(0);
  }

  // Chooses the form for a block of `input_bytes`; codes are ready after.
  void choose(std::size_t input_bytes) {
    lit_count[kEndOfBlock] = 1;
    lit_len.fill(0);
    dist_len.fill(0);
    code_lengths(lit_count.data(), kLitLenSymbols, kMaxCodeBits, lit_len.data());
    code_lengths(dist_count.data(), kDistSymbols, kMaxCodeBits, dist_len.data());
    complete_single(lit_len.data(), kLitLenSymbols);
    complete_single(dist_len.data(), kDistSymbols);
    const std::uint64_t dynamic = dynamic_header_bits() + symbol_bits(lit_len.data(), dist_len.data());
    std::array<std::uint8_t, 288> fixed_lit{};
    for (unsigned s = 0; s < 288; ++s) fixed_lit[s] = static_cast<std::uint8_t>(fixed_literal_length(s));
    std::array<std::uint8_t, 32> fixed_dist{};
    fixed_dist.fill(5);
    const std::uint64_t fixed = 3 + symbol_bits(fixed_lit.data(), fixed_dist.data());
    // A stored block's header pads to a byte boundary: count that in full.
    const std::uint64_t stored =
        8 * (input_bytes + 5 * std::max<std::size_t>(1, (input_bytes + kMaxStored - 1) / kMaxStored)) + 7;
    form_bits = std::min({stored, fixed, dynamic});
    if (stored <= dynamic && stored <= fixed) {
      form = Form::Stored;
      return;
    }
    if (fixed < dynamic) {
      form = Form::Fixed;
      lit_len = fixed_lit;
      dist_len = fixed_dist;
      canonical_codes(lit_len.data(), 288, lit_code.data());
      canonical_codes(dist_len.data(), kDistSymbols, dist_code.data());
      return;
    }
    form = Form::Dynamic;
    canonical_codes(lit_len.data(), kLitLenSymbols, lit_code.data());
    canonical_codes(dist_len.data(), kDistSymbols, dist_code.data());
    canonical_codes(length_len.data(), 19, length_code.data());
  }

  void write_dynamic_header(BitWriter& w, bool last) const {
    w.put(last ? 1 : 0, 1);
    w.put(2, 2);
    w.put(hlit - 257, 5);
    w.put(hdist - 1, 5);
    w.put(hclen - 4, 4);
    w.flush();
    for (unsigned i = 0; i < hclen; ++i) {
      w.put(length_len[kLengthOrder[i]], 3);
      w.flush();
    }
    for (unsigned i = 0; i < runs; ++i) {
      const unsigned s = run_symbol[i];
      w.put(length_code[s], length_len[s]);
      w.put(run_extra[i], kLengthExtra[s]);
      w.flush();
    }
  }

 private:
  std::uint64_t symbol_bits(const std::uint8_t* lit, const std::uint8_t* dist) const {
    std::uint64_t bits = 0;
    for (unsigned s = 0; s < kLitLenSymbols; ++s) {
      const unsigned extra = s > kEndOfBlock ? kSym.len_extra[s - 257] : 0;
      bits += std::uint64_t{lit_count[s]} * (lit[s] + extra);
    }
    for (unsigned s = 0; s < kDistSymbols; ++s) bits += std::uint64_t{dist_count[s]} * (dist[s] + kSym.dist_extra[s]);
    return bits;
  }

  void add_run(unsigned symbol, unsigned extra, std::array<std::uint32_t, 19>& counts) {
    run_symbol[runs] = static_cast<std::uint8_t>(symbol);
    run_extra[runs] = static_cast<std::uint8_t>(extra);
    ++runs;
    ++counts[symbol];
  }

  // Run-length codes the lengths of both codes (repeats of a length: 16; runs of zeros: 17
  // and 18), builds the code-length code, and returns the header's size in bits.
  std::uint64_t dynamic_header_bits() {
    hlit = kLitLenSymbols;
    while (hlit > 257 && lit_len[hlit - 1] == 0) --hlit;
    hdist = kDistSymbols;
    while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;
    std::array<std::uint8_t, kLitLenSymbols + kDistSymbols> all{};
    std::copy_n(lit_len.begin(), hlit, all.begin());
    std::copy_n(dist_len.begin(), hdist, all.begin() + hlit);
    const unsigned total = hlit + hdist;
    std::array<std::uint32_t, 19> counts{};
    runs = 0;
    for (unsigned i = 0; i < total;) {
      const std::uint8_t v = all[i];
      unsigned run = 1;
      while (i + run < total && all[i + run] == v) ++run;
      i += run;
      if (v == 0) {
        for (; run >= 11; run -= std::min(run, 138u)) add_run(18, std::min(run, 138u) - 11, counts);
        if (run >= 3) {
          add_run(17, run - 3, counts);
          run = 0;
        }
      } else if (run >= 4) {
        add_run(v, 0, counts);
        --run;
        for (; run >= 3; run -= std::min(run, 6u)) add_run(16, std::min(run, 6u) - 3, counts);
      }
      for (; run > 0; --run) add_run(v, 0, counts);
    }
    length_len.fill(0);
    code_lengths(counts.data(), 19, kMaxLengthCodeBits, length_len.data());
    complete_single(length_len.data(), 19);
    hclen = 19;
    while (hclen > 4 && length_len[kLengthOrder[hclen - 1]] == 0) --hclen;
    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * hclen;
    for (unsigned s = 0; s < 19; ++s) bits += std::uint64_t{counts[s]} * (length_len[s] + kLengthExtra[s]);
    return bits;
  }
};

// ---- The search ---------------------------------------------------------------------------

// Numbers chosen on history-like columns (JSON texts of one layout, identifiers, counters),
// where they make the stream about as small as libdeflate's level 5 in well under its time.
// Matches are found through a hash of six bytes: shorter ones seldom pay for their distance
// in such columns, and a search that finds none is soon over.
constexpr unsigned kHashedBytes = 6;
constexpr unsigned kMaxHashBits = 16;
constexpr unsigned kChainDepth = 2;      // candidates looked at for one position
constexpr unsigned kNiceLength = 48;     // a match this long ends the search
constexpr unsigned kLazyBelow = 16;      // a shorter match is held while the next position is tried
constexpr unsigned kInsertAllBelow = 16; // a shorter match enters every position it covers
constexpr unsigned kInsertTail = 4;      // a longer one only its last few
// Input taken in at a time (the window's bytes stay besides); a smaller input is held in a
// smaller buffer until it turns out larger.
constexpr std::size_t kChunk = std::size_t{256} << 10;
constexpr std::size_t kMinChunk = std::size_t{4} << 10;
// Matches in one block at most (a block ends sooner at the end of a chunk).
constexpr std::size_t kBlockMatches = std::size_t{32} << 10;
// Bytes kept past a searched position: a match can reach its longest, and loads of 8 bytes
// stay inside the data.
constexpr std::size_t kLookahead = kMaxMatch + 16;
// Hash table entries hold position + kBias: a zero (never set) is always out of the window.
constexpr std::uint32_t kBias = kWindow + 1;
// Costs in sixteenths of a bit.
constexpr int kCostScale = 16;

std::uint32_t load32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// How many bytes at `a` and `b` agree, from `from` up to `max`.
[[gnu::always_inline]] inline unsigned common_length(const std::uint8_t* a, const std::uint8_t* b, unsigned from,
                                                     unsigned max) noexcept {
  unsigned n = from;
  for (; n + 8 <= max; n += 8) {
    const std::uint64_t x = load64(a + n) ^ load64(b + n);
    if (x != 0) return n + static_cast<unsigned>(__builtin_ctzll(x) >> 3);
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// Whether the first three bytes at `a` and `b` agree (four are read at each).
bool same_three(const std::uint8_t* a, const std::uint8_t* b) noexcept {
  return ((load32(a) ^ load32(b)) & 0xFFFFFFu) == 0;
}

}  // namespace

struct DeflateWriter::State {
  State(Search s, std::size_t size_hint)
      : search(s),
        capacity(std::clamp(size_hint, kMinChunk, kWindow + kChunk) + kLookahead),
        // About one bucket for every 8 bytes, within bounds.
        hash_shift(64 - std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(size_hint >> 3)), 10, kMaxHashBits)),
        buf(make_kept_array<std::uint8_t>(capacity + 8)),
        // (Left uninitialised: a sequence is written before it is read.)
        block_matches(std::min(kBlockMatches, size_hint / 8 + 64)),
        seqs(make_kept_array<Sequence>(block_matches + 1)) {
    if (s == Search::Matches) {
      const std::size_t buckets = std::size_t{1} << (64 - hash_shift);
      head = make_kept_array<std::uint32_t>(buckets);
      std::fill_n(head.get(), buckets, 0u);
      prev = make_kept_array<std::uint16_t>(kWindow);
    }
    // Random-looking data shrinks little: room for about all of it, so that the stream is
    // not copied into larger room again and again.
    out.resize((s == Search::Near ? size_hint + size_hint / 64 : size_hint / 8) + 4096);
    bits.start(out.data());
    for (unsigned len = 3; len <= kMaxMatch; ++len) {
      len_cost[len] = kCostScale * (6 + kSym.len_extra[kSym.len_slot[len]]);
    }
    for (unsigned d = 0; d < kDistSymbols; ++d) dist_cost[d] = kCostScale * (5 + kSym.dist_extra[d]);
  }

  struct Match {
    unsigned len = 0;
    std::uint32_t dist = 0;
    int gain = 0;  // bits saved against the bytes as literals, in sixteenths
  };
  // Literals, then a match (none at a block's end).
  struct Sequence {
    std::uint32_t literals;
    std::uint16_t len;
    std::uint16_t dist;
  };

  void write(ByteView piece);
  Bytes finish();

  // Codes what is buffered, up to the lookahead (all of it when `last`), then keeps only the
  // window's bytes for what follows.
  void code_buffered(bool last);
  void parse(std::size_t limit, std::size_t end);
  void parse_near(std::size_t limit, std::size_t end);
  void flush_block(bool last);
  void count_literals();
  void write_sequences(BitWriter& w) const;
  void update_costs();

  // Of the kHashedBytes bytes at `p` (8 may be read).
  std::uint32_t hash(const std::uint8_t* p) const noexcept {
    return static_cast<std::uint32_t>(((load64(p) << (64 - 8 * kHashedBytes)) * 0x9E3779B97F4A7C15ull) >> hash_shift);
  }
  // The table's entry for buffer index `i`.
  std::uint32_t entry(std::size_t i) const noexcept { return static_cast<std::uint32_t>(base + i) + kBias; }
  // How far back the entry `before` lies from `here`, as `prev` keeps it (one past the
  // window for anything farther).
  static std::uint16_t link(std::uint32_t here, std::uint32_t before) noexcept {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(here - before, kWindow + 1));
  }
  void insert(std::size_t i) noexcept {
    const std::uint32_t h = hash(buf.get() + i);
    const std::uint32_t here = entry(i);
    prev[(base + i) & (kWindow - 1)] = link(here, head[h]);
    head[h] = here;
  }
  [[gnu::always_inline]] inline Match find_and_insert(std::size_t i, std::size_t end);
  int gain(unsigned len, std::uint32_t dist) const noexcept {
    return static_cast<int>(len) * lit_cost - len_cost[len] - dist_cost[kSym.slot_of_distance(dist)];
  }
  // A match at buffer index `i`: the bytes since the last one are its literals (counted
  // when the block is coded).
  void match(std::size_t i, const Match& m) noexcept {
    *seq++ = {static_cast<std::uint32_t>(i - literals_from), static_cast<std::uint16_t>(m.len),
              static_cast<std::uint16_t>(m.dist - 1)};
    literals_from = i + m.len;
    ++codes.lit_count[257 + kSym.len_slot[m.len]];
    ++codes.dist_count[kSym.slot_of_distance(m.dist)];
    last_dist = m.dist;
  }
  bool block_full() const noexcept { return seq == seqs.get() + block_matches; }

  Search search;
  std::size_t capacity;  // of the input buffer, until it grows to its largest
  unsigned hash_shift;
  // The input: buffer index i is stream position base + i; [0, fill) is held, the window
  // before `at` and what follows it. `at` is where the search goes on; `block` where the
  // block being gathered starts.
  KeptArray<std::uint8_t> buf;
  std::size_t base = 0;
  std::size_t fill = 0;
  std::size_t at = 0;
  std::size_t block = 0;
  std::size_t total_in = 0;

  // The block's sequences so far (up to `seq`), and where the literals after the last one
  // start.
  std::size_t block_matches;  // at most, in one block
  KeptArray<Sequence> seqs;
  Sequence* seq = nullptr;
  std::size_t literals_from = 0;
  KeptArray<std::uint32_t> head;  // by hash: the latest position's entry
  // By position: how far back the position before it with its hash lies.
  KeptArray<std::uint16_t> prev;
  std::array<std::uint32_t, 256> last_seen{};  // by byte value: its latest position's entry
  std::uint32_t last_dist = 1;

  // What a literal, a length and a distance slot cost in the last block's codes.
  int lit_cost = 6 * kCostScale;
  std::array<int, kMaxMatch + 1> len_cost{};
  std::array<int, kDistSymbols> dist_cost{};

  BlockCodes codes;
  Buffer out;
  BitWriter bits;
};

inline DeflateWriter::State::Match DeflateWriter::State::find_and_insert(std::size_t i, std::size_t end) {
  const std::uint8_t* cur = buf.get() + i;
  const unsigned max = static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, end - i));
  const std::uint32_t first = load32(cur);
  const std::uint32_t h = hash(cur);
  const std::uint32_t here = entry(i);
  std::uint32_t candidate = head[h];
  prev[(base + i) & (kWindow - 1)] = link(here, candidate);
  head[h] = here;

  Match best;
  unsigned longest = 3;
  // The last match's distance first: in columns of similar records it is often the
  // distance of the next one too, and it may be worth taking at three bytes.
  if (last_dist <= base + i && same_three(cur - last_dist, cur)) {
    const unsigned len = common_length(cur - last_dist, cur, 3, max);
    best = {len, last_dist, gain(len, last_dist)};
    longest = len;
    if (len >= kNiceLength || len >= max) return best.gain > 0 ? best : Match{};
  }
  for (unsigned depth = kChainDepth; depth > 0; --depth) {
    const std::uint32_t dist = here - candidate;
    if (dist > kWindow) break;
    const std::uint8_t* c = cur - dist;
    // Only a longer match can do better than one found nearer: look at its last byte first.
    if (load32(c + longest - 3) == load32(cur + longest - 3) && load32(c) == first) {
      const unsigned len = common_length(c, cur, 4, max);
      if (len > longest) {
        longest = len;
        const int g = gain(len, dist);
        if (g > best.gain) best = {len, dist, g};
        if (len >= kNiceLength || len >= max) break;
      }
    }
    candidate -= prev[(candidate - kBias) & (kWindow - 1)];
  }
  return best.gain > 0 ? best : Match{};
}

// Greedy with one step of lazy evaluation: a match shorter than kLazyBelow is held while the
// next position is tried, and gives way when that one saves more.
void DeflateWriter::State::parse(std::size_t limit, std::size_t end) {
  std::size_t i = at;
  while (i < limit) {
    if (block_full()) {
      at = i;
      flush_block(false);
    }
    Match m = find_and_insert(i, end);
    if (m.len == 0) {
      ++i;
      continue;
    }
    std::size_t next_insert = i + 1;
    while (m.len < kLazyBelow && i + 1 < limit) {
      const Match later = find_and_insert(i + 1, end);
      next_insert = i + 2;
      if (later.gain <= m.gain) break;
      ++i;
      m = later;
    }
    match(i, m);
    const std::size_t stop = i + m.len;
    // Positions inside the match join the hash chains (a long match only its last few:
    // searches seldom start inside one).
    const std::size_t insert_end = std::min(stop, limit);
    std::size_t q = next_insert;
    if (m.len >= kInsertAllBelow) q = std::max(q, insert_end - std::min<std::size_t>(insert_end, kInsertTail));
    for (; q < insert_end; ++q) insert(q);
    i = stop;
  }
  at = i;
}

// Two candidates only, both at hand: the last match's distance, and the distance back to
// where this byte value last occurred (in records of one layout, such as length-prefixed
// identifiers, that is a record's length).
void DeflateWriter::State::parse_near(std::size_t limit, std::size_t end) {
  const std::uint8_t* in = buf.get();
  std::size_t i = at;
  while (i < limit) {
    const std::uint8_t* cur = in + i;
    const std::uint32_t here = entry(i);
    const std::uint32_t dist = here - last_seen[*cur];
    last_seen[*cur] = here;
    const std::size_t pos = base + i;
    const bool near_ok = dist <= kWindow && dist <= pos && same_three(cur - dist, cur);
    const bool rep_ok = last_dist <= pos && same_three(cur - last_dist, cur);
    if (!near_ok && !rep_ok) {
      ++i;
      continue;
    }
    const unsigned max = static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, end - i));
    Match best;
    if (rep_ok) {
      const unsigned len = common_length(cur - last_dist, cur, 3, max);
      best = {len, last_dist, gain(len, last_dist)};
    }
    if (near_ok && dist != last_dist) {
      const unsigned len = common_length(cur - dist, cur, 3, max);
      const int g = gain(len, dist);
      if (g > best.gain) best = {len, dist, g};
    }
    if (best.gain <= 0) {
      ++i;
      continue;
    }
    match(i, best);
    i += best.len;
    if (block_full()) {
      at = i;
      flush_block(false);
    }
  }
  at = i;
}

void DeflateWriter::State::code_buffered(bool last) {
  // Searched positions keep a lookahead; at the very end the last few bytes (too few to
  // hash) go as literals.
  const std::size_t limit = last ? (fill >= 8 ? fill - 8 : 0) : fill - kLookahead;
  if (at < limit) {
    if (search == Search::Matches) {
      parse(limit, fill);
    } else {
      parse_near(limit, fill);
    }
  }
  if (last) at = fill;  // the last few bytes as literals
  flush_block(last);
  if (last) return;
  // Keep the window before `at` and the bytes not yet coded.
  const std::size_t keep_from = at > kWindow ? at - kWindow : 0;
  std::memmove(buf.get(), buf.get() + keep_from, fill - keep_from);
  base += keep_from;
  fill -= keep_from;
  at -= keep_from;
  block = at;
  literals_from = at;
}

void DeflateWriter::State::write(ByteView piece) {
  total_in += piece.size();
  constexpr std::size_t kLargest = kWindow + kChunk + kLookahead;
  while (!piece.empty()) {
    if (fill == capacity) {
      if (capacity < kLargest) {
        // More than the size hint said: the buffer grows to its largest first.
        KeptArray<std::uint8_t> larger = make_kept_array<std::uint8_t>(kLargest + 8);
        std::memcpy(larger.get(), buf.get(), fill);
        buf = std::move(larger);
        capacity = kLargest;
      } else {
        code_buffered(false);
      }
    }
    const std::size_t n = std::min(piece.size(), capacity - fill);
    std::memcpy(buf.get() + fill, piece.data(), n);
    fill += n;
    piece = piece.subspan(n);
  }
}

Bytes DeflateWriter::State::finish() {
  code_buffered(true);
  std::uint8_t* end = bits.end();
  return Bytes(out.data(), end);
}

void DeflateWriter::State::write_sequences(BitWriter& w) const {
  // Each literal's code with its length in the low bits; each match length's code and extra
  // bits together, likewise.
  std::array<std::uint32_t, 256> lit{};
  for (unsigned s = 0; s < 256; ++s) lit[s] = codes.lit_code[s] << 5 | codes.lit_len[s];
  std::array<std::uint64_t, kMaxMatch + 1> len{};
  for (unsigned l = 3; l <= kMaxMatch; ++l) {
    const unsigned slot = kSym.len_slot[l];
    const unsigned sym = 257 + slot;
    const std::uint64_t v = codes.lit_code[sym] | (std::uint64_t{l - kSym.len_base[slot]} << codes.lit_len[sym]);
    len[l] = v << 6 | (codes.lit_len[sym] + kSym.len_extra[slot]);
  }
  const std::uint8_t* p = buf.get() + block;
  for (const Sequence* s = seqs.get(); s <= seq; ++s) {
    // Three literals (45 bits at most) between flushes.
    const std::uint8_t* lit_end = p + s->literals;
    for (; p + 3 <= lit_end; p += 3) {
      w.put(lit[p[0]] >> 5, lit[p[0]] & 31);
      w.put(lit[p[1]] >> 5, lit[p[1]] & 31);
      w.put(lit[p[2]] >> 5, lit[p[2]] & 31);
      w.flush();
    }
    for (; p < lit_end; ++p) w.put(lit[*p] >> 5, lit[*p] & 31);
    w.flush();
    if (s->len == 0) continue;
    w.put(len[s->len] >> 6, len[s->len] & 63);
    const std::uint32_t dist = std::uint32_t{s->dist} + 1;
    const unsigned slot = kSym.slot_of_distance(dist);
    w.put(codes.dist_code[slot] | (std::uint64_t{dist - kSym.dist_base[slot]} << codes.dist_len[slot]),
          codes.dist_len[slot] + kSym.dist_extra[slot]);
    w.flush();
    p += s->len;
  }
}

void DeflateWriter::State::count_literals() {
  // Four tables, so that runs of one byte value do not wait on one counter.
  std::array<std::array<std::uint32_t, 256>, 4> part{};
  const std::uint8_t* p = buf.get() + block;
  for (const Sequence* s = seqs.get(); s <= seq; ++s) {
    const std::uint8_t* end = p + s->literals;
    for (; p + 4 <= end; p += 4) {
      ++part[0][p[0]];
      ++part[1][p[1]];
      ++part[2][p[2]];
      ++part[3][p[3]];
    }
    for (; p < end; ++p) ++part[0][*p];
    p += s->len;
  }
  for (unsigned b = 0; b < 256; ++b) codes.lit_count[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
}

void DeflateWriter::State::flush_block(bool last) {
  const std::size_t input = at - block;
  *seq = {static_cast<std::uint32_t>(at - literals_from), 0, 0};  // the literals after the last match
  count_literals();
  codes.choose(input);
  // Room for the block in its form (a byte more for the bits before it), and the 8 bytes a
  // flush writes.
  const std::size_t most = codes.form_bits / 8 + 16;
  const auto used = static_cast<std::size_t>(bits.position() - out.data());
  if (out.size() - used < most) {
    out.resize(std::max(out.size() * 2, used + most));
    bits.move_to(out.data() + used);
  }
  switch (codes.form) {
    case BlockCodes::Form::Stored: {
      std::size_t from = block;
      do {
        const std::size_t n = std::min(kMaxStored, at - from);
        const bool final = last && from + n == at;
        bits.put(final ? 1 : 0, 3);
        bits.align();
        const std::uint8_t header[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                        static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)};
        bits.bytes(header, 4);
        bits.bytes(buf.get() + from, n);
        from += n;
      } while (from < at);
      break;
    }
    case BlockCodes::Form::Fixed:
    case BlockCodes::Form::Dynamic:
      if (codes.form == BlockCodes::Form::Fixed) {
        bits.put(last ? 1 : 0, 1);
        bits.put(1, 2);
      } else {
        codes.write_dynamic_header(bits, last);
      }
      write_sequences(bits);
      bits.put(codes.lit_code[kEndOfBlock], codes.lit_len[kEndOfBlock]);
      bits.flush();
      break;
  }
  update_costs();
  codes.clear_counts();
  seq = seqs.get();
  block = at;
  literals_from = at;
}

// The next block is coded much as this one was: its costs are this one's code lengths (a
// symbol that went unused, at a length longer than any used).
void DeflateWriter::State::update_costs() {
  if (codes.form != BlockCodes::Form::Dynamic) return;
  std::uint64_t bits_sum = 0;
  std::uint64_t count = 0;
  for (unsigned b = 0; b < 256; ++b) {
    bits_sum += std::uint64_t{codes.lit_count[b]} * codes.lit_len[b];
    count += codes.lit_count[b];
  }
  if (count >= 256) lit_cost = static_cast<int>(kCostScale * bits_sum / count);
  const auto cost = [](std::uint8_t len) { return len != 0 ? len : 12; };
  for (unsigned l = 3; l <= kMaxMatch; ++l) {
    const unsigned slot = kSym.len_slot[l];
    len_cost[l] = kCostScale * (cost(codes.lit_len[257 + slot]) + kSym.len_extra[slot]);
  }
  for (unsigned d = 0; d < kDistSymbols; ++d) dist_cost[d] = kCostScale * (cost(codes.dist_len[d]) + kSym.dist_extra[d]);
}

DeflateWriter::DeflateWriter(Search search, std::size_t size_hint)
    : s_(std::make_unique<State>(search, size_hint)) {
  s_->seq = s_->seqs.get();
}
DeflateWriter::~DeflateWriter() = default;
DeflateWriter::DeflateWriter(DeflateWriter&&) noexcept = default;
DeflateWriter& DeflateWriter::operator=(DeflateWriter&&) noexcept = default;

void DeflateWriter::write(ByteView piece) { s_->write(piece); }
std::size_t DeflateWriter::size_in() const noexcept { return s_->total_in; }
Bytes DeflateWriter::finish() && {
  Bytes out = s_->finish();
  s_.reset();
  return out;
}

// ---- Choosing the search ------------------------------------------------------------------

namespace {

// Whether a window of data has almost no repeated 4-byte sequences.
bool window_looks_random(ByteView w) {
  std::array<std::uint32_t, 4096> seen;
  seen.fill(0);
  // Enough repeats to call the data not random end the count early (text repeats from its
  // first few hundred bytes on).
  const std::size_t enough = w.size() / 8;
  std::size_t repeats = 0;
  for (std::size_t i = 0; i + 4 <= w.size(); ++i) {
    const std::uint32_t v = load32(w.data() + i);
    const std::uint32_t h = (v * 2654435761u) >> 20;
    // Only the sequence last seen under this hash is kept (and a zero word counts as seen
    // before: a guess, which is all this needs).
    repeats += seen[h] == v ? 1 : 0;
    if (repeats > enough) return false;
    seen[h] = v;
  }
  return repeats * 8 < w.size();
}

}  // namespace

bool looks_random(ByteView data) {
  constexpr std::size_t kSample = 4096;
  if (data.size() < 256) return false;
  if (data.size() <= 3 * kSample) return window_looks_random(data);
  return window_looks_random(data.first(kSample)) &&
         window_looks_random(data.subspan(data.size() / 2 - kSample / 2, kSample)) &&
         window_looks_random(data.last(kSample));
}

Bytes deflate_raw(ByteView data) {
  // A search for repeated strings in random-looking data finds next to nothing and costs
  // several times as much per byte as looking at two candidates.
  DeflateWriter w(looks_random(data) ? DeflateWriter::Search::Near : DeflateWriter::Search::Matches,
                  data.size());
  w.write(data);
  return std::move(w).finish();
}

namespace {

// Samples of pieces for `looks_random`: those at their start, middle and end, gathered
// (all of them when they are few bytes).
Bytes sample_pieces(std::span<const ByteView> pieces, std::size_t size) {
  constexpr std::size_t kSample = 4096;
  Bytes out;
  const auto take_from = [&](std::size_t k) {
    for (std::size_t n = 0; k < pieces.size() && n < kSample; ++k) {
      const ByteView p = pieces[k].first(std::min(pieces[k].size(), kSample - n));
      put_bytes(out, p);
      n += p.size();
    }
  };
  if (size <= 3 * kSample) {
    for (const ByteView p : pieces) put_bytes(out, p);
    return out;
  }
  take_from(0);
  take_from(pieces.size() / 2);
  std::size_t k = pieces.size();
  for (std::size_t n = 0; k > 0 && n < kSample;) n += pieces[--k].size();
  take_from(k);
  return out;
}

}  // namespace

Bytes deflate_pieces(std::span<const ByteView> pieces, std::size_t size) {
  DeflateWriter w(looks_random(sample_pieces(pieces, size)) ? DeflateWriter::Search::Near
                                                              : DeflateWriter::Search::Matches,
                  size);
  // The pieces lie wherever they were put: ask for those a few ahead early.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i + kAhead < pieces.size()) fetch_lines_ahead(pieces[i + kAhead].data(), pieces[i + kAhead].size());
    w.write(pieces[i]);
  }
  return std::move(w).finish();
}

}  // namespace automerge::detail
