#pragma once
// Byte-level encodings of the Automerge binary format: LEB128 integers and the column codecs
// (run-length, delta, boolean, value metadata with raw values).
//
// Decoding never throws and never allocates more than the input justifies: every reader
// carries a sticky error that the caller checks once at the end of a column.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/automerge/kept.h"

namespace automerge::detail {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A growable array of bytes written before it is read (inflated data, encoded columns, the
// values of a document): growing it leaves the new bytes uninitialised, and moves the old ones
// in one copy, where a std::vector of another allocator than std::allocator would copy them
// one by one. Large ones are kept for reuse (kept.h).
class Buffer {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  Buffer() noexcept = default;
  Buffer(const Buffer& o) { append(o.data(), o.size()); }
  Buffer(Buffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  Buffer& operator=(const Buffer& o) {
    if (this != &o) {
      clear();
      append(o.data(), o.size());
    }
    return *this;
  }
  Buffer& operator=(Buffer&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  ~Buffer() { release(); }

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return cap_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint8_t* begin() noexcept { return data_; }
  std::uint8_t* end() noexcept { return data_ + size_; }
  const std::uint8_t* begin() const noexcept { return data_; }
  const std::uint8_t* end() const noexcept { return data_ + size_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return data_[i]; }
  std::uint8_t back() const noexcept { return data_[size_ - 1]; }

  void clear() noexcept { size_ = 0; }
  void reserve(std::size_t n) {
    if (n > cap_) reallocate(n);
  }
  // New bytes are left uninitialised.
  void resize(std::size_t n) {
    if (n > cap_) grow_to(n);
    size_ = n;
  }
  void push_back(std::uint8_t b) {
    if (size_ == cap_) grow_to(size_ + 1);
    data_[size_++] = b;
  }
  void append(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return;
    if (n > cap_ - size_) grow_to(size_ + n);
    std::memcpy(data_ + size_, p, n);
    size_ += n;
  }

 private:
  void grow_to(std::size_t n) { reallocate(std::max({n, cap_ * 2, std::size_t{64}})); }
  void reallocate(std::size_t cap) {
    std::uint8_t* p = KeptAllocator<std::uint8_t>().allocate(cap);
    if (size_ != 0) std::memcpy(p, data_, size_);
    release();
    data_ = p;
    cap_ = cap;
  }
  void release() noexcept {
    if (data_ != nullptr) KeptAllocator<std::uint8_t>().deallocate(data_, cap_);
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// Asks for the whole 2 MiB pages inside [p, p + bytes) to be backed by huge pages where the
// system allows it. A load fills tens of megabytes at once, and taking them 4 KiB at a time
// (a fault each) costs more than filling them. Advice only: nothing changes if refused.
void prefer_huge_pages(const void* p, std::size_t bytes) noexcept;
template <class V>
void prefer_huge_pages(const V& v) noexcept {
  prefer_huge_pages(v.data(), v.capacity() * sizeof(*v.data()));
}

// Asks for the cache line holding `p` to be fetched, ahead of a read there. Never faults, so
// `p` may lie anywhere. GCC 12's dead-code pass drops a __builtin_prefetch in some branches (it
// counts as having no effect), so on x86-64 the instruction is written out.
inline void fetch_ahead(const void* p) noexcept {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Asks for every cache line of `n` bytes at `p` to be fetched: all of them, its middle ones
// too (a value of 90 bytes can span three lines). Past 512 bytes the reads that follow are
// long enough for the processor to fetch ahead by itself.
inline void fetch_lines_ahead(const std::uint8_t* p, std::size_t n) noexcept {
  if (n == 0) return;
  n = n < 512 ? n : 512;
  for (std::size_t at = 0; at < n; at += 64) fetch_ahead(p + at);
  fetch_ahead(p + n - 1);
}

inline std::string_view as_chars(ByteView b) noexcept {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline ByteView as_bytes(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ---- LEB128 -------------------------------------------------------------------------------

// Into Bytes or a Buffer. Values of several bytes go through these, in one append each.
void put_uleb_long(Bytes& out, std::uint64_t v);
void put_uleb_long(Buffer& out, std::uint64_t v);
void put_leb_long(Bytes& out, std::int64_t v);
void put_leb_long(Buffer& out, std::int64_t v);
// Most numbers written (counts, actor indices, lengths, small deltas) take one byte: that case
// is inline, since encoding a small change writes dozens of them.
template <class Out>
inline void put_uleb(Out& out, std::uint64_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else {
    put_uleb_long(out, v);
  }
}
template <class Out>
inline void put_leb(Out& out, std::int64_t v) {
  if (v >= -64 && v < 64) {
    out.push_back(static_cast<std::uint8_t>(v) & 0x7f);
  } else {
    put_leb_long(out, v);
  }
}
std::size_t uleb_size(std::uint64_t v) noexcept;
std::size_t leb_size(std::int64_t v) noexcept;
inline void put_bytes(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }
inline void put_bytes(Buffer& out, ByteView b) { out.append(b.data(), b.size()); }
template <class Out>
inline void put_bytes(Out& out, std::string_view s) {
  put_bytes(out, as_bytes(s));
}

// A cursor over bytes with a sticky error: after the first failure every read returns a
// zero value and `ok()` stays false, so decoders check once per column.
class Reader {
 public:
  Reader() = default;
  explicit Reader(ByteView data) noexcept : p_(data.data()), end_(data.data() + data.size()) {}

  bool ok() const noexcept { return error_ == nullptr; }
  const char* error() const noexcept { return error_; }
  bool at_end() const noexcept { return p_ == end_; }
  std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - p_); }

  // Shortest-form LEB128 only: overlong encodings and values beyond 64 bits fail.
  std::uint64_t uleb() noexcept;
  std::int64_t leb() noexcept;
  std::uint8_t byte() noexcept;
  // The next `n` bytes; fails (and returns an empty view) when fewer remain.
  ByteView take(std::uint64_t n) noexcept;
  ByteView rest() noexcept;

  void fail(const char* what) noexcept {
    if (error_ == nullptr) error_ = what;
    p_ = end_;
  }

 private:
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  const char* error_ = nullptr;
};

// ---- Run-length encoding ------------------------------------------------------------------
// Pairs (length, value): a positive length repeats one value, a negative one starts a literal
// run of distinct values, zero is a run of nulls whose count follows as a uLEB.

struct UlebCodec {
  using value_type = std::uint64_t;
  template <class Out>
  static void write(Out& out, std::uint64_t v) {
    put_uleb(out, v);
  }
  static std::uint64_t read(Reader& r) noexcept { return r.uleb(); }
};
struct LebCodec {
  using value_type = std::int64_t;
  template <class Out>
  static void write(Out& out, std::int64_t v) {
    put_leb(out, v);
  }
  static std::int64_t read(Reader& r) noexcept { return r.leb(); }
};
// Length-prefixed byte strings; the decoded view points into the column data.
struct StringCodec {
  using value_type = std::string_view;
  template <class Out>
  static void write(Out& out, std::string_view v) {
    put_uleb(out, v.size());
    put_bytes(out, v);
  }
  static std::string_view read(Reader& r) noexcept {
    const std::uint64_t n = r.uleb();
    return as_chars(r.take(n));
  }
};

// Room in `b` for what `total` rows write, at the rate `done` rows wrote what it holds.
inline void reserve_scaled(Buffer& b, std::size_t done, std::size_t total) {
  if (done == 0 || total <= done) return;
  b.reserve(b.size() / done * total + b.size() % done * total / done + 64);
}

template <class Codec>
class RleEncoder {
 public:
  using T = typename Codec::value_type;

  void append(const T& v) {
    switch (state_) {
      case State::Empty:
        to_lone(v);
        break;
      case State::InitialNull:
      case State::Null:
        flush_nulls();
        to_lone(v);
        break;
      case State::Lone:
        if (last_ == v) {
          state_ = State::Run;
          count_ = 2;
        } else {
          open_literal();
          lit_count_ = 1;
          Codec::write(out_, last_);
          last_ = v;
          state_ = State::Literal;
        }
        break;
      case State::Run:
        if (last_ == v) {
          ++count_;
        } else {
          flush_run();
          to_lone(v);
        }
        break;
      case State::Literal:
        if (last_ == v) {
          flush_literal();
          state_ = State::Run;
          count_ = 2;
        } else {
          Codec::write(out_, last_);
          ++lit_count_;
          last_ = v;
        }
        break;
    }
  }

  void append_null() {
    switch (state_) {
      case State::Empty:
        state_ = State::InitialNull;
        count_ = 1;
        return;
      case State::InitialNull:
      case State::Null:
        ++count_;
        return;
      case State::Lone:
      case State::Run:
      case State::Literal:
        flush_state();
        break;
    }
    state_ = State::Null;
    count_ = 1;
  }

  void append(const std::optional<T>& v) {
    if (v) {
      append(*v);
    } else {
      append_null();
    }
  }

  // The encoded column; a column of nulls only is empty.
  Bytes finish() && {
    flush_state();
    return Bytes(out_.begin(), out_.end());
  }
  // Flushes and returns the column; the view stays valid until `reset`.
  ByteView finish_view() {
    // Nothing to flush in a column of nulls only (most columns of a small change).
    if (state_ != State::Empty && state_ != State::InitialNull) flush_state();
    state_ = State::Empty;
    return out_;
  }
  // The whole column of one value, appended to `out`: a literal run of one.
  template <class Out>
  static void write_one(Out& out, const T& v) {
    put_leb(out, -1);
    Codec::write(out, v);
  }
  // Empties the encoder, keeping its buffers for the next column.
  void reset() {
    out_.clear();
    lit_count_ = 0;
    count_ = 0;
    state_ = State::Empty;
  }
  // Room for the column `total` rows make, judged from what `done` rows made: a long column
  // then grows once instead of doubling its way there.
  void expect_rows(std::size_t done, std::size_t total) { reserve_scaled(out_, done, total); }

 private:
  enum class State { Empty, InitialNull, Null, Lone, Run, Literal };

  void flush_state() {
    switch (state_) {
      case State::Empty:
      case State::InitialNull:
        break;
      case State::Null:
        flush_nulls();
        break;
      case State::Lone:
        write_one(out_, last_);
        break;
      case State::Run:
        flush_run();
        break;
      case State::Literal:
        Codec::write(out_, last_);
        ++lit_count_;
        flush_literal();
        break;
    }
    state_ = State::Empty;
  }

  void to_lone(const T& v) {
    last_ = v;
    state_ = State::Lone;
  }
  void flush_nulls() {
    put_leb(out_, 0);
    put_uleb(out_, count_);
  }
  void flush_run() {
    put_leb(out_, static_cast<std::int64_t>(count_));
    Codec::write(out_, last_);
  }
  // A literal run's values go straight into the column, after room for its header (whose
  // length depends on the count); the header then takes its place right before them.
  static constexpr std::size_t kHeaderRoom = 10;  // the longest LEB128 of a 64-bit number
  void open_literal() {
    lit_at_ = out_.size();
    out_.resize(lit_at_ + kHeaderRoom);
  }
  void flush_literal() {
    std::uint8_t header[kHeaderRoom];
    std::size_t h = 0;
    for (std::int64_t v = -static_cast<std::int64_t>(lit_count_);;) {
      const std::uint8_t b = static_cast<std::uint8_t>(v) & 0x7f;
      v >>= 7;
      const bool done = v == -1 && (b & 0x40) != 0;
      header[h++] = done ? b : b | 0x80;
      if (done) break;
    }
    std::uint8_t* at = out_.data() + lit_at_;
    const std::size_t values = out_.size() - lit_at_ - kHeaderRoom;
    std::memmove(at + h, at + kHeaderRoom, values);
    std::memcpy(at, header, h);
    out_.resize(lit_at_ + h + values);
    lit_count_ = 0;
  }

  // Kept between columns (reset), and large ones kept for reuse after (kept.h).
  Buffer out_;
  std::size_t lit_at_ = 0;  // where the open literal run's header goes in out_
  std::uint64_t lit_count_ = 0;  // values of the open literal run written, `last_` not counted
  std::uint64_t count_ = 0;
  T last_{};
  State state_ = State::Empty;
};

template <class Codec>
class RleDecoder {
 public:
  using T = typename Codec::value_type;

  RleDecoder() = default;
  explicit RleDecoder(ByteView data) noexcept : r_(data) {}

  // The next value (nullopt for a null). Past the end of the data every value is null and
  // `exhausted()` turns true.
  std::optional<T> next() noexcept {
    if (left_ == 0 && !refill()) return std::nullopt;
    --left_;
    switch (mode_) {
      case Mode::Run:
        return value_;
      case Mode::Literal:
        return Codec::read(r_);
      case Mode::Null:
        return std::nullopt;
    }
    return std::nullopt;
  }

  bool exhausted() const noexcept { return exhausted_; }
  bool done() const noexcept { return left_ == 0 && r_.at_end(); }
  bool ok() const noexcept { return r_.ok(); }
  const char* error() const noexcept { return r_.error(); }

 private:
  enum class Mode { Run, Literal, Null };

  bool refill() noexcept {
    if (r_.at_end() || !r_.ok()) {
      exhausted_ = true;
      return false;
    }
    const std::int64_t n = r_.leb();
    if (n > 0) {
      mode_ = Mode::Run;
      left_ = static_cast<std::uint64_t>(n);
      value_ = Codec::read(r_);
    } else if (n < 0) {
      mode_ = Mode::Literal;
      left_ = static_cast<std::uint64_t>(-(n + 1)) + 1;
    } else {
      mode_ = Mode::Null;
      left_ = r_.uleb();
      if (left_ == 0) r_.fail("empty null run");
    }
    if (!r_.ok()) {
      exhausted_ = true;
      left_ = 0;
      return false;
    }
    return true;
  }

  Reader r_;
  Mode mode_ = Mode::Null;
  std::uint64_t left_ = 0;
  T value_{};
  bool exhausted_ = false;
};

using UlebEncoder = RleEncoder<UlebCodec>;
using UlebDecoder = RleDecoder<UlebCodec>;
using StringEncoder = RleEncoder<StringCodec>;
using StringDecoder = RleDecoder<StringCodec>;

// ---- Delta encoding -----------------------------------------------------------------------
// Differences from the previous value (starting at zero) as a run-length column of signed
// integers. Arithmetic wraps at 64 bits so every value round-trips.

class DeltaEncoder {
 public:
  void append(std::uint64_t v) {
    rle_.append(static_cast<std::int64_t>(v - abs_));
    abs_ = v;
  }
  void append_null() { rle_.append_null(); }
  void append(const std::optional<std::uint64_t>& v) {
    if (v) {
      append(*v);
    } else {
      append_null();
    }
  }
  Bytes finish() && { return std::move(rle_).finish(); }
  ByteView finish_view() { return rle_.finish_view(); }
  // The whole column of one value, appended to `out` (its difference from zero).
  template <class Out>
  static void write_one(Out& out, std::uint64_t v) {
    RleEncoder<LebCodec>::write_one(out, static_cast<std::int64_t>(v));
  }
  void reset() {
    rle_.reset();
    abs_ = 0;
  }
  void expect_rows(std::size_t done, std::size_t total) { rle_.expect_rows(done, total); }

 private:
  RleEncoder<LebCodec> rle_;
  std::uint64_t abs_ = 0;
};

class DeltaDecoder {
 public:
  DeltaDecoder() = default;
  explicit DeltaDecoder(ByteView data) noexcept : rle_(data) {}
  std::optional<std::uint64_t> next() noexcept {
    auto d = rle_.next();
    if (!d) return std::nullopt;
    abs_ += static_cast<std::uint64_t>(*d);
    return abs_;
  }
  bool exhausted() const noexcept { return rle_.exhausted(); }
  bool done() const noexcept { return rle_.done(); }
  bool ok() const noexcept { return rle_.ok(); }
  const char* error() const noexcept { return rle_.error(); }

 private:
  RleDecoder<LebCodec> rle_;
  std::uint64_t abs_ = 0;
};

// ---- Booleans -----------------------------------------------------------------------------
// Lengths of alternating runs, starting with false.

class BooleanEncoder {
 public:
  void append(bool v) {
    if (v == last_) {
      ++count_;
    } else {
      put_uleb(out_, count_);
      last_ = v;
      count_ = 1;
    }
    any_ = true;
  }
  Bytes finish() && {
    const ByteView v = finish_view();
    return Bytes(v.begin(), v.end());
  }
  ByteView finish_view() {
    if (any_) put_uleb(out_, count_);
    any_ = false;
    return out_;
  }
  // The whole column of one value, appended to `out`: a run of falses (none when the value is
  // true), then the value's run.
  template <class Out>
  static void write_one(Out& out, bool v) {
    if (v) put_uleb(out, 0);
    put_uleb(out, 1);
  }
  void reset() {
    out_.clear();
    count_ = 0;
    last_ = false;
    any_ = false;
  }
  void expect_rows(std::size_t done, std::size_t total) { reserve_scaled(out_, done, total); }

 private:
  Buffer out_;
  std::uint64_t count_ = 0;
  bool last_ = false;
  bool any_ = false;
};

class BooleanDecoder {
 public:
  BooleanDecoder() = default;
  explicit BooleanDecoder(ByteView data) noexcept : r_(data) {}
  // Past the end every value is false and `exhausted()` turns true.
  bool next() noexcept {
    while (left_ == 0) {
      if (r_.at_end() || !r_.ok()) {
        exhausted_ = true;
        return false;
      }
      if (started_) value_ = !value_;
      started_ = true;
      left_ = r_.uleb();
    }
    --left_;
    return value_;
  }
  bool exhausted() const noexcept { return exhausted_; }
  bool done() const noexcept { return left_ == 0 && r_.at_end(); }
  bool ok() const noexcept { return r_.ok(); }
  const char* error() const noexcept { return r_.error(); }

 private:
  Reader r_;
  std::uint64_t left_ = 0;
  bool value_ = false;
  bool started_ = false;
  bool exhausted_ = false;
};

// ---- Values -------------------------------------------------------------------------------
// A metadata column (run-length uLEBs of length << 4 | type code) beside a raw column holding
// the value bytes.

enum ValueTypeCode : std::uint8_t {
  kValNull = 0,
  kValFalse = 1,
  kValTrue = 2,
  kValUint = 3,
  kValInt = 4,
  kValF64 = 5,
  kValStr = 6,
  kValBytes = 7,
  kValCounter = 8,
  kValTimestamp = 9,
};

// One raw value as stored: its type code and its bytes (a view into the column or into an
// owned value).
struct RawValue {
  std::uint8_t code = kValNull;
  ByteView bytes;
};

class ValueEncoder {
 public:
  // A value's metadata entry.
  static std::uint64_t meta_of(std::uint8_t code, std::size_t length) {
    return (static_cast<std::uint64_t>(length) << 4) | code;
  }
  void append(std::uint8_t code, ByteView bytes) {
    meta_.append(meta_of(code, bytes.size()));
    put_bytes(raw_, bytes);
  }
  void append_null() { meta_.append(std::uint64_t{0}); }
  // The metadata of a value whose bytes the caller keeps track of itself.
  void append_meta(std::uint8_t code, std::size_t length) { meta_.append(meta_of(code, length)); }
  struct Columns {
    Bytes meta;
    Bytes raw;
  };
  Columns finish() && { return {std::move(meta_).finish(), Bytes(raw_.begin(), raw_.end())}; }
  ByteView finish_meta() { return meta_.finish_view(); }
  ByteView raw() const { return raw_; }
  void reset() {
    meta_.reset();
    raw_.clear();
  }
  void expect_rows(std::size_t done, std::size_t total) {
    meta_.expect_rows(done, total);
    reserve_scaled(raw_, done, total);
  }
  // Room for `n` more raw bytes, so a large column is written without regrowing.
  void reserve_raw(std::size_t n) { raw_.reserve(raw_.size() + n); }

 private:
  UlebEncoder meta_;
  Buffer raw_;
};

class ValueDecoder {
 public:
  ValueDecoder() = default;
  ValueDecoder(ByteView meta, ByteView raw) noexcept : meta_(meta), raw_(raw) {}
  // A null metadata entry reads as the null value.
  RawValue next() noexcept {
    const auto m = meta_.next();
    if (!m) return {};
    const std::uint64_t len = *m >> 4;
    return {static_cast<std::uint8_t>(*m & 0x0f), raw_.take(len)};
  }
  bool exhausted() const noexcept { return meta_.exhausted(); }
  bool done() const noexcept { return meta_.done() && raw_.at_end(); }
  bool ok() const noexcept { return meta_.ok() && raw_.ok(); }
  const char* error() const noexcept { return meta_.ok() ? raw_.error() : meta_.error(); }

 private:
  UlebDecoder meta_;
  Reader raw_;
};

}  // namespace automerge::detail
