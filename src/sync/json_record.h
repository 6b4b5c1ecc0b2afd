#pragma once
// Strict reading of one JSON object against the members a record lists: each listed member
// is found in one pass over the object, a listed member given twice fails the record,
// members not listed are skipped, and values must have exactly the listed JSON kind
// (integers in range, no fractions). Error texts name members, never values, so a failing
// record never echoes what a peer or a file held.
//
//   "missing field `port`", "duplicate field `port`",
//   "invalid type for `port`: expected a signed 32-bit integer, found string",
//   "invalid value for `port`: out of range for a signed 32-bit integer"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/json/read.h"

namespace orba {

inline constexpr std::size_t kMaxRecordMembers = 16;

// Whether `null` stands for an absent member (peer messages) or is a value of its own that
// only optional members accept (the peer store).
enum class NullMembers : std::uint8_t { Absent, Value };

std::string missing_field(std::string_view name);
std::string invalid_type(std::string_view name, std::string_view expected, json::Element found);

class RecordReader {
 public:
  // `names` must outlive the reader; at most the first 16 are looked for. An element that
  // is not an object fails ("invalid type: expected an object, found array").
  static std::expected<RecordReader, std::string> open(json::Element element,
                                                       std::span<const std::string_view> names,
                                                       NullMembers nulls);

  // The member's value, or nothing when absent (or null under NullMembers::Absent).
  std::optional<json::Element> get(std::size_t index) const noexcept;

  std::expected<std::string_view, std::string> string(std::size_t index) const;
  // Absent or null: nothing.
  std::expected<std::optional<std::string_view>, std::string> optional_string(std::size_t index) const;
  template <class T>
  std::expected<T, std::string> integer(std::size_t index) const;
  // Absent: the fallback.
  template <class T>
  std::expected<T, std::string> integer_or(std::size_t index, T fallback) const;
  // Absent or null: nothing.
  template <class T>
  std::expected<std::optional<T>, std::string> optional_integer(std::size_t index) const;
  std::expected<bool, std::string> boolean_or(std::size_t index, bool fallback) const;
  std::expected<json::Array, std::string> array(std::size_t index) const;
  std::expected<json::Object, std::string> object(std::size_t index) const;

 private:
  RecordReader() = default;
  std::string_view name(std::size_t index) const noexcept { return names_[index]; }
  std::expected<json::Element, std::string> required(std::size_t index) const;

  std::span<const std::string_view> names_;
  std::optional<json::Element> values_[kMaxRecordMembers];
};

// Every element of an array as a string ("invalid type for `name`: expected a string, ...").
std::expected<void, std::string> check_string_array(json::Array array, std::string_view name);
// Every member value of an object as a string.
std::expected<void, std::string> check_string_map(json::Object object, std::string_view name);

}  // namespace orba
