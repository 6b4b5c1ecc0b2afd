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
#include <vector>

namespace json {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;
using Array = simdjson::dom::array;

inline constexpr std::size_t kDefaultMaxDepth = 256;

// How many readable bytes a text needs after its end to be read where it lies.
inline constexpr std::size_t kReadPadding = simdjson::SIMDJSON_PADDING;

// A text followed in memory by at least kReadPadding readable bytes (their values do not
// matter): the parser reads it in place instead of copying it into a padded buffer first.
class PaddedText {
 public:
  // The bytes, when their vector's spare capacity is the padding; nullopt otherwise.
  static std::optional<PaddedText> of(const std::vector<std::uint8_t>& bytes) noexcept;
  std::string_view text() const noexcept { return text_; }

 private:
  explicit PaddedText(std::string_view text) noexcept : text_(text) {}
  std::string_view text_;
};

// A text to parse, with what is known of the memory after it. A padded text, and a string
// whose spare capacity covers kReadPadding, are read where they lie; any other text is first
// copied into a padded buffer. A reply of megabytes is otherwise copied whole before each
// parse, which costs a tenth of reading it.
class Input {
 public:
  Input(std::string_view text) noexcept : text_(text) {}
  Input(const char* text) noexcept : text_(text) {}
  // The bytes between a string's size and its capacity belong to its buffer.
  Input(const std::string& text) noexcept
      : text_(text), padded_(text.capacity() - text.size() >= kReadPadding) {}
  Input(PaddedText text) noexcept : text_(text.text()), padded_(true) {}

  // A text that holds a secret (a pairing code, a login token). It is read by a parser of its
  // own, never by the thread's kept one, and every copy the reading makes of it (the padded copy,
  // the document's string buffer) is wiped: the padded copy at once, the strings when the
  // document goes. What the caller decodes out of the document is the caller's to wipe.
  static Input secret(std::string_view text) noexcept {
    Input in(text);
    in.secret_ = true;
    return in;
  }

  std::string_view text() const noexcept { return text_; }
  std::size_t size() const noexcept { return text_.size(); }
  bool padded() const noexcept { return padded_; }
  bool is_secret() const noexcept { return secret_; }

 private:
  std::string_view text_;
  bool padded_ = false;
  bool secret_ = false;
};

// Whether the text is valid UTF-8, by the parser's own check (the rules of text::is_valid_utf8,
// at the speed of a parse's first stage).
bool is_valid_utf8(std::string_view text) noexcept;

// Asks the kernel to back the 2 MiB pages that lie wholly inside [data, data + size) with huge
// pages. For a buffer of megabytes written once and read once, the faults of its first touch
// on small pages cost more than the work done in it. Nothing happens where huge pages are
// off; the contents are never changed.
void advise_huge_pages(const void* data, std::size_t size) noexcept;

// A parsed document: owns the parser (and so the tape) that every Element points into.
// Move-only; elements stay valid while the Document lives.
class Document {
 public:
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  // Hands the parser back to its thread's spare (see `parse`); a secret's parser has its
  // strings wiped and is let go instead.
  ~Document();
  Element root() const noexcept { return root_; }

 private:
  friend std::expected<Document, std::string> parse(Input, std::size_t);
  Document() = default;
  void release() noexcept;
  std::unique_ptr<simdjson::dom::parser> parser_;
  Element root_;
  bool secret_ = false;
};

// Parses one JSON document. Nesting deeper than `max_depth` is an error, as are an empty text
// (at any address, a null one included), trailing garbage and invalid UTF-8. The message is
// simdjson's description of the failure.
std::expected<Document, std::string> parse(Input input, std::size_t max_depth = kDefaultMaxDepth);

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
