/*
 * Implements the out-of-line parts of the library's public value types. Actor ids and change
 * hashes share one pair of hex helpers: `hex_of` writes lower-case digits, and `bytes_of_hex`
 * reads either case and rejects the whole input on any bad digit. Error kinds and scalar types map
 * to fixed display names. `ScalarValue` keeps every numeric kind in a single 64-bit payload, and
 * each typed accessor checks the tag before reinterpreting that payload. Random actor ids come
 * from libsodium, which is initialised once per process.
 */
#include "lib/automerge/types.h"

#include <sodium.h>

#include <bit>
#include <cstdlib>

namespace automerge {
namespace {

// Indexed by a nibble from 0 to 15, so output digits are always lower case.
constexpr char kHex[] = "0123456789abcdef";

// Writes two digits per byte, high nibble first; e.g. the bytes 0x3c 0x05 give "3c05".
std::string hex_of(const std::uint8_t* p, std::size_t n) {
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 15]);
  }
  return s;
}

// Accepts both cases, so `from_hex` takes upper-case input even though `to_hex` never produces it.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An odd length is rejected before anything is allocated, and empty input gives an empty vector.
// One bad digit anywhere discards the whole result; e.g. "0g" gives hi 0 and lo -1, so the result
// is absent.
std::optional<std::vector<std::uint8_t>> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_digit(hex[2 * i]);
    const int lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

// The switch names every enumerator; the final return only catches values outside the enum.
std::string_view error_kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::Corrupt:
      return "corrupt";
    case ErrorKind::TooLarge:
      return "too large";
    case ErrorKind::InvalidUtf8:
      return "invalid UTF-8";
    case ErrorKind::NotCanonical:
      return "not canonical";
    case ErrorKind::Conflict:
      return "conflict";
    case ErrorKind::NoSuchObject:
      return "no such object";
    case ErrorKind::NotAMap:
      return "not a map";
    case ErrorKind::InvalidArgument:
      return "invalid argument";
  }
  return "error";
}

// E.g. kind TooLarge with message "x" gives "too large: x"; an empty message leaves only the
// kind's name.
std::string Error::to_string() const {
  std::string s(error_kind_name(kind));
  if (!message.empty()) {
    s += ": ";
    s += message;
  }
  return s;
}

ActorId ActorId::random() {
  // libsodium must be initialised before `randombytes_buf`. The static runs `sodium_init` on the
  // first call only and caches whether it succeeded.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no secure random source: refusing beats colliding actors
  std::vector<std::uint8_t> b(16);
  randombytes_buf(b.data(), b.size());
  return ActorId(std::move(b));
}

// Any even number of digits is accepted, including zero, which gives an actor with no bytes.
std::optional<ActorId> ActorId::from_hex(std::string_view hex) {
  auto b = bytes_of_hex(hex);
  if (!b) return std::nullopt;
  return ActorId(std::move(*b));
}

std::string ActorId::to_hex() const { return hex_of(bytes_.data(), bytes_.size()); }

std::string ChangeHash::to_hex() const { return hex_of(bytes.data(), bytes.size()); }

// Exactly 64 digits are needed; any other even length parses but is refused here by the 32-byte
// check.
std::optional<ChangeHash> ChangeHash::from_hex(std::string_view hex) {
  auto b = bytes_of_hex(hex);
  if (!b || b->size() != 32) return std::nullopt;
  ChangeHash h;
  std::copy(b->begin(), b->end(), h.bytes.begin());
  return h;
}

std::string_view scalar_type_name(ScalarType t) noexcept {
  switch (t) {
    case ScalarType::Null:
      return "null";
    case ScalarType::Boolean:
      return "boolean";
    case ScalarType::Int:
      return "int";
    case ScalarType::Uint:
      return "uint";
    case ScalarType::F64:
      return "f64";
    case ScalarType::Str:
      return "str";
    case ScalarType::Bytes:
      return "bytes";
    case ScalarType::Counter:
      return "counter";
    case ScalarType::Timestamp:
      return "timestamp";
    case ScalarType::Unknown:
      return "unknown";
  }
  return "unknown";
}

// Stores the double's bit pattern in the integer payload. Because `operator==` is defaulted, f64
// values compare by bits: 0.0 and -0.0 differ, and a NaN equals a NaN with the same bits.
ScalarValue ScalarValue::f64(double v) {
  return ScalarValue(ScalarType::F64, std::bit_cast<std::int64_t>(v));
}

std::optional<bool> ScalarValue::as_bool() const noexcept {
  if (type_ != ScalarType::Boolean) return std::nullopt;
  // Any nonzero payload reads as true, although `boolean()` only ever stores 0 or 1.
  return num_ != 0;
}
std::optional<std::int64_t> ScalarValue::as_int() const noexcept {
  if (type_ != ScalarType::Int) return std::nullopt;
  return num_;
}
std::optional<std::uint64_t> ScalarValue::as_uint() const noexcept {
  if (type_ != ScalarType::Uint) return std::nullopt;
  // Reinterprets the stored bits, so `uint64(v)` reads back as exactly v, even above the int64
  // range.
  return static_cast<std::uint64_t>(num_);
}
std::optional<double> ScalarValue::as_f64() const noexcept {
  if (type_ != ScalarType::F64) return std::nullopt;
  return std::bit_cast<double>(num_);
}
std::optional<std::string_view> ScalarValue::as_str() const noexcept {
  if (type_ != ScalarType::Str) return std::nullopt;
  // The view points into `data_`, so it is valid only while this value exists and is unchanged.
  return std::string_view(data_);
}
std::optional<std::string_view> ScalarValue::as_bytes() const noexcept {
  if (type_ != ScalarType::Bytes) return std::nullopt;
  // Bytes are returned as a string_view over the same storage as Str, with the same lifetime
  // limit.
  return std::string_view(data_);
}
std::optional<std::int64_t> ScalarValue::as_counter() const noexcept {
  if (type_ != ScalarType::Counter) return std::nullopt;
  return num_;
}
std::optional<std::int64_t> ScalarValue::as_timestamp() const noexcept {
  if (type_ != ScalarType::Timestamp) return std::nullopt;
  return num_;
}

std::optional<ObjId> Value::as_map() const noexcept {
  const ObjectRef* o = object();
  // Lists, texts and tables also give nothing here, not only scalars.
  if (!o || o->type != ObjType::Map) return std::nullopt;
  return o->id;
}

// E.g. counter 5 with actor bytes {0xab} gives "5@ab".
std::string Conflict::op_id() const { return std::to_string(counter) + "@" + actor.to_hex(); }

}  // namespace automerge
