#pragma once
// Typed reading over simdjson's DOM. simdjson keeps duplicate object keys and their order,
// and tells integers (signed/unsigned) from floating-point numbers, which strict readers need.

#include <simdjson.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace json {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;
using Array = simdjson::dom::array;

inline constexpr std::size_t kDefaultMaxDepth = 256;

// A parsed document: owns the parser (and so the tape) that every Element points into.
// Move-only; elements stay valid while the Document lives.
class Document {
 public:
  Document(Document&&) noexcept = default;
  Document& operator=(Document&& other) noexcept;
  // Hands the parser back to its thread's spare (see `parse`).
  ~Document();
  Element root() const noexcept { return root_; }

 private:
  friend std::expected<Document, std::string> parse(std::string_view, std::size_t);
  Document() = default;
  std::unique_ptr<simdjson::dom::parser> parser_;
  Element root_;
};

// Parses one JSON document. Nesting deeper than `max_depth` is an error, as are trailing
// garbage and invalid UTF-8. The message is simdjson's description of the failure.
std::expected<Document, std::string> parse(std::string_view input,
                                           std::size_t max_depth = kDefaultMaxDepth);

// The JSON kind of an element as a word: "null", "boolean", "integer", "number" (float),
// "string", "array", "object".
std::string_view kind_name(Element e) noexcept;

// How a value fails a strict integer reading.
enum class IntError {
  NotANumber,  // string, bool, null, array, object
  Float,       // a number with a fraction or exponent
  OutOfRange,  // an integer outside the target kind
};

// Strict integer kinds: only JSON integers in range are accepted ("15" and 15.0 are not).
template <class T>
std::expected<T, IntError> as_int(Element e) noexcept;

// Any JSON number as a double (integers convert).
std::optional<double> as_number(Element e) noexcept;
std::optional<std::string_view> as_string(Element e) noexcept;
std::optional<bool> as_bool(Element e) noexcept;

// The first key that occurs twice in the object, if any.
std::optional<std::string_view> find_duplicate_key(Object o);

// Member lookup by exact key; the last occurrence wins when a key repeats.
std::optional<Element> member(Object o, std::string_view key) noexcept;

// The element as compact JSON, in its member order (numbers in shortest form).
std::string to_compact(Element e);
// At most `max_bytes` of the compact form, cut at a character boundary. The walk stops once
// the limit is reached (long strings are read only up to it), so the cost follows the limit,
// not the size of the element.
std::string to_compact(Element e, std::size_t max_bytes);

}  // namespace json
