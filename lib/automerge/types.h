#pragma once
// Public value types of the Automerge document library: actors, change hashes, object ids,
// scalar values and errors.

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace automerge {

// ---- Errors -------------------------------------------------------------------------------

enum class ErrorKind {
  Corrupt,       // bytes that are not a well-formed document or change
  TooLarge,      // a size, count or inflation bound was exceeded
  InvalidUtf8,   // a text that is not valid UTF-8 (refused at `put` and at load)
  NotCanonical,  // a change chunk that would not re-encode to the same bytes (and hash)
  Conflict,      // a change that contradicts the document (sequence or op counter reuse)
  NoSuchObject,  // an object id that the document does not hold
  NotAMap,       // a map operation on a list, text, table or unknown object
  InvalidArgument,
};

struct Error {
  ErrorKind kind = ErrorKind::Corrupt;
  std::string message;

  std::string to_string() const;  // "kind: message"
  bool operator==(const Error&) const = default;
};

std::string_view error_kind_name(ErrorKind kind) noexcept;

// ---- Actors and hashes --------------------------------------------------------------------

class ActorId {
 public:
  ActorId() = default;
  explicit ActorId(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // 16 random bytes from the system's secure generator.
  static ActorId random();
  // Even number of hex digits; absent otherwise.
  static std::optional<ActorId> from_hex(std::string_view hex);

  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  std::vector<std::uint8_t> to_bytes() const { return bytes_; }
  std::string to_hex() const;

  // Byte-wise lexicographic order, a shorter prefix first.
  auto operator<=>(const ActorId& o) const noexcept { return bytes_ <=> o.bytes_; }
  bool operator==(const ActorId& o) const noexcept = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

struct ChangeHash {
  std::array<std::uint8_t, 32> bytes{};

  std::string to_hex() const;
  static std::optional<ChangeHash> from_hex(std::string_view hex);
  auto operator<=>(const ChangeHash&) const noexcept = default;
  bool operator==(const ChangeHash&) const noexcept = default;
};

struct ChangeHashHasher {
  std::size_t operator()(const ChangeHash& h) const noexcept {
    std::size_t v;
    static_assert(sizeof v <= sizeof h.bytes);
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return v;
  }
};

// ---- Objects ------------------------------------------------------------------------------

enum class ObjType : std::uint8_t { Map, List, Text, Table };

// An object of a document: the root, or the id of the operation that created it. The actor
// is an index into the document's actor table, so an id is meaningful in the document that
// handed it out and in its forks.
struct ObjId {
  std::uint64_t counter = 0;  // 0: the root map
  std::uint32_t actor = 0;

  static constexpr ObjId root() noexcept { return {}; }
  bool is_root() const noexcept { return counter == 0; }
  bool operator==(const ObjId&) const noexcept = default;
};

inline constexpr ObjId ROOT{};

// ---- Scalars ------------------------------------------------------------------------------

enum class ScalarType : std::uint8_t {
  Null,
  Boolean,
  Int,
  Uint,
  F64,
  Str,
  Bytes,
  Counter,
  Timestamp,
  Unknown,  // a value type this library does not know; kept byte for byte
};

std::string_view scalar_type_name(ScalarType t) noexcept;

class ScalarValue {
 public:
  ScalarValue() = default;

  static ScalarValue null() { return {}; }
  static ScalarValue boolean(bool v) { return ScalarValue(ScalarType::Boolean, v ? 1 : 0); }
  static ScalarValue int64(std::int64_t v) { return ScalarValue(ScalarType::Int, v); }
  static ScalarValue uint64(std::uint64_t v) {
    return ScalarValue(ScalarType::Uint, static_cast<std::int64_t>(v));
  }
  static ScalarValue f64(double v);
  static ScalarValue str(std::string v) { return ScalarValue(ScalarType::Str, 0, std::move(v)); }
  static ScalarValue bytes(std::string v) {
    return ScalarValue(ScalarType::Bytes, 0, std::move(v));
  }
  static ScalarValue bytes(std::span<const std::uint8_t> v) {
    return bytes(std::string(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  static ScalarValue counter(std::int64_t v) { return ScalarValue(ScalarType::Counter, v); }
  static ScalarValue timestamp(std::int64_t v) { return ScalarValue(ScalarType::Timestamp, v); }
  // A value of a type code this library does not know (10..15), with its raw bytes.
  static ScalarValue unknown(std::uint8_t type_code, std::string raw) {
    ScalarValue s(ScalarType::Unknown, type_code, std::move(raw));
    return s;
  }

  ScalarType type() const noexcept { return type_; }
  bool is_null() const noexcept { return type_ == ScalarType::Null; }

  // Typed reads: the value when it has that type, else absent.
  std::optional<bool> as_bool() const noexcept;
  std::optional<std::int64_t> as_int() const noexcept;
  std::optional<std::uint64_t> as_uint() const noexcept;
  std::optional<double> as_f64() const noexcept;
  std::optional<std::string_view> as_str() const noexcept;
  std::optional<std::string_view> as_bytes() const noexcept;
  std::optional<std::int64_t> as_counter() const noexcept;
  std::optional<std::int64_t> as_timestamp() const noexcept;

  // For an Unknown value: its type code; the raw bytes are `data()`.
  std::uint8_t unknown_type_code() const noexcept { return static_cast<std::uint8_t>(num_); }
  // The payload of Str, Bytes and Unknown values.
  const std::string& data() const noexcept { return data_; }
  // The integer payload of Int, Uint (as bits), Counter, Timestamp, Boolean and F64 (bits).
  std::int64_t raw_number() const noexcept { return num_; }

  bool operator==(const ScalarValue&) const noexcept = default;

 private:
  ScalarValue(ScalarType t, std::int64_t n, std::string d = {})
      : type_(t), num_(n), data_(std::move(d)) {}

  ScalarType type_ = ScalarType::Null;
  std::int64_t num_ = 0;
  std::string data_;
};

// A value read from a map: a scalar, or a nested object with its type.
struct ObjectRef {
  ObjType type = ObjType::Map;
  ObjId id;
  bool operator==(const ObjectRef&) const noexcept = default;
};

class Value {
 public:
  Value(ScalarValue s) : v_(std::move(s)) {}
  Value(ObjectRef o) : v_(o) {}

  bool is_object() const noexcept { return std::holds_alternative<ObjectRef>(v_); }
  bool is_scalar() const noexcept { return !is_object(); }
  const ScalarValue* scalar() const noexcept { return std::get_if<ScalarValue>(&v_); }
  const ObjectRef* object() const noexcept { return std::get_if<ObjectRef>(&v_); }
  // The object id when this is a map; absent for scalars and for lists, texts and tables.
  std::optional<ObjId> as_map() const noexcept;

  std::optional<bool> as_bool() const noexcept {
    return scalar() ? scalar()->as_bool() : std::nullopt;
  }
  std::optional<std::string_view> as_str() const noexcept {
    return scalar() ? scalar()->as_str() : std::nullopt;
  }

  bool operator==(const Value&) const noexcept = default;

 private:
  std::variant<ScalarValue, ObjectRef> v_;
};

// One of the concurrent values of a key, with the id of the operation that wrote it.
struct Conflict {
  Value value;
  std::uint64_t counter = 0;
  ActorId actor;
  std::string op_id() const;  // "counter@actorhex"
};

}  // namespace automerge
