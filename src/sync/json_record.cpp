/*
 * Reads JSON objects member by member for hand-written record parsers. RecordReader::open walks an
 * object once, matching keys against a fixed name list and storing each match's element under that
 * name's index; unlisted keys are ignored and a listed key seen twice fails. The typed accessors
 * then read by index and phrase failures as "missing field", "invalid type" or "invalid value"
 * messages naming the field in backquotes.
 */
#include "src/sync/json_record.h"

#include <type_traits>

namespace orba {

namespace {

template <class T>
constexpr std::string_view integer_kind() {
  if constexpr (std::is_same_v<T, std::int32_t>) return "a signed 32-bit integer";
  if constexpr (std::is_same_v<T, std::int64_t>) return "a signed 64-bit integer";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "an unsigned 32-bit integer";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "an unsigned 64-bit integer";
}

// Keeps the two failures apart: a number that as_int reports out of range for T, such as
// 3000000000 for a signed 32-bit integer, is an invalid value; any other kind of element is an
// invalid type.
template <class T>
std::expected<T, std::string> read_integer(json::Element e, std::string_view name) {
  auto v = json::as_int<T>(e);
  if (v) return *v;
  if (v.error() == json::IntError::OutOfRange)
    return std::unexpected("invalid value for `" + std::string(name) + "`: out of range for " +
                           std::string(integer_kind<T>()));
  return std::unexpected(invalid_type(name, integer_kind<T>(), e));
}

}  // namespace

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

// Gives, for example, "invalid type for `port`: expected a string, found " followed by
// json::kind_name of the element.
std::string invalid_type(std::string_view name, std::string_view expected, json::Element found) {
  return "invalid type for `" + std::string(name) + "`: expected " + std::string(expected) + ", found " +
         std::string(json::kind_name(found));
}

std::expected<RecordReader, std::string> RecordReader::open(json::Element element,
                                                            std::span<const std::string_view> names,
                                                            NullMembers nulls) {
  json::Object object;
  if (element.get_object().get(object) != simdjson::SUCCESS)
    return std::unexpected("invalid type: expected an object, found " + std::string(json::kind_name(element)));
  RecordReader r;
  // Names beyond kMaxRecordMembers are dropped so indexes stay inside the fixed seen array; such
  // members then read as absent.
  r.names_ = names.first(std::min(names.size(), kMaxRecordMembers));
  bool seen[kMaxRecordMembers] = {};
  for (auto field : object) {
    for (std::size_t i = 0; i < r.names_.size(); ++i) {
      // The first matching name is taken; keys not in the list are skipped without any duplicate
      // check.
      if (field.key != r.names_[i]) continue;
      if (seen[i]) return std::unexpected("duplicate field `" + std::string(r.names_[i]) + "`");
      seen[i] = true;
      // With NullMembers::Absent a null stays unset, so required reports it missing and the _or
      // readers return their fallback, yet it still counts as seen for the duplicate check.
      if (!(nulls == NullMembers::Absent && field.value.is_null())) r.values_[i] = field.value;
      break;
    }
  }
  return r;
}

std::optional<json::Element> RecordReader::get(std::size_t index) const noexcept { return values_[index]; }

std::expected<json::Element, std::string> RecordReader::required(std::size_t index) const {
  if (!values_[index]) return std::unexpected(missing_field(name(index)));
  return *values_[index];
}

std::expected<std::string_view, std::string> RecordReader::string(std::size_t index) const {
  auto e = required(index);
  if (!e) return std::unexpected(e.error());
  auto s = json::as_string(*e);
  if (!s) return std::unexpected(invalid_type(name(index), "a string", *e));
  return *s;
}

// Null is checked here too because, with nulls kept, a present null is stored.
std::expected<std::optional<std::string_view>, std::string> RecordReader::optional_string(std::size_t index) const {
  if (!values_[index] || values_[index]->is_null()) return std::nullopt;
  auto s = json::as_string(*values_[index]);
  if (!s) return std::unexpected(invalid_type(name(index), "a string or null", *values_[index]));
  return *s;
}

template <class T>
std::expected<T, std::string> RecordReader::integer(std::size_t index) const {
  auto e = required(index);
  if (!e) return std::unexpected(e.error());
  return read_integer<T>(*e, name(index));
}

// Only an absent member gives the fallback; a stored null fails as an invalid type.
template <class T>
std::expected<T, std::string> RecordReader::integer_or(std::size_t index, T fallback) const {
  if (!values_[index]) return fallback;
  return read_integer<T>(*values_[index], name(index));
}

template <class T>
std::expected<std::optional<T>, std::string> RecordReader::optional_integer(std::size_t index) const {
  if (!values_[index] || values_[index]->is_null()) return std::nullopt;
  auto v = read_integer<T>(*values_[index], name(index));
  if (!v) return std::unexpected(v.error());
  return *v;
}

// The template bodies live here, so only these instantiations link: integer for all four types,
// integer_or for the signed ones, optional_integer for unsigned 64-bit.
template std::expected<std::int32_t, std::string> RecordReader::integer(std::size_t) const;
template std::expected<std::int64_t, std::string> RecordReader::integer(std::size_t) const;
template std::expected<std::uint32_t, std::string> RecordReader::integer(std::size_t) const;
template std::expected<std::uint64_t, std::string> RecordReader::integer(std::size_t) const;
template std::expected<std::int32_t, std::string> RecordReader::integer_or(std::size_t, std::int32_t) const;
template std::expected<std::int64_t, std::string> RecordReader::integer_or(std::size_t, std::int64_t) const;
template std::expected<std::optional<std::uint64_t>, std::string> RecordReader::optional_integer(std::size_t) const;

std::expected<bool, std::string> RecordReader::boolean_or(std::size_t index, bool fallback) const {
  if (!values_[index]) return fallback;
  auto b = json::as_bool(*values_[index]);
  if (!b) return std::unexpected(invalid_type(name(index), "a boolean", *values_[index]));
  return *b;
}

// Checks only that the element is an array; its items are not examined.
std::expected<json::Array, std::string> RecordReader::array(std::size_t index) const {
  auto e = required(index);
  if (!e) return std::unexpected(e.error());
  json::Array a;
  if (e->get_array().get(a) != simdjson::SUCCESS) return std::unexpected(invalid_type(name(index), "an array", *e));
  return a;
}

std::expected<json::Object, std::string> RecordReader::object(std::size_t index) const {
  auto e = required(index);
  if (!e) return std::unexpected(e.error());
  json::Object o;
  if (e->get_object().get(o) != simdjson::SUCCESS) return std::unexpected(invalid_type(name(index), "an object", *e));
  return o;
}

// Stops at the first non-string item and names the field, not the item's position; an empty array
// passes.
std::expected<void, std::string> check_string_array(json::Array array, std::string_view name) {
  for (json::Element item : array)
    if (!item.is_string()) return std::unexpected(invalid_type(name, "an array of strings", item));
  return {};
}

// The same check for an object's values; its keys are not checked.
std::expected<void, std::string> check_string_map(json::Object object, std::string_view name) {
  for (auto field : object)
    if (!field.value.is_string()) return std::unexpected(invalid_type(name, "a map of strings", field.value));
  return {};
}

}  // namespace orba
