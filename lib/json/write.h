#pragma once
// The JSON writer: compact or two-space pretty, members in the order written.
// Escapes: `"` and `\`; control characters as \u00XX except \b \f \n \r \t; `/`, DEL and
// non-ASCII appear as they are. Invalid UTF-8 in a text is replaced by U+FFFD. NaN and
// infinities are written as null. Never throws except on allocation failure.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

enum class Style { Compact, Pretty };

// Appends `s` as a JSON string literal (with quotes).
void append_quoted(std::string& out, std::string_view s);
// Appends a number in the writer's form: integers exactly; floats shortest round-trip with
// ".0" on whole values, exponent form outside [1e-5, 1e16); NaN/inf as null.
void append_number(std::string& out, double v);

class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& number(std::int64_t v);
  Writer& number(std::uint64_t v);
  Writer& number(int v) { return number(static_cast<std::int64_t>(v)); }
  Writer& number(unsigned v) { return number(static_cast<std::uint64_t>(v)); }
  Writer& number(long long v) { return number(static_cast<std::int64_t>(v)); }
  Writer& number(unsigned long long v) { return number(static_cast<std::uint64_t>(v)); }
  Writer& number(double v);
  Writer& boolean(bool v);
  Writer& null();
  // A value already in JSON form, written as given.
  Writer& raw(std::string_view json);

  const std::string& str() const& noexcept { return out_; }
  std::string take() && noexcept { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();
  struct Frame {
    bool is_object;
    bool empty;
  };
  Style style_;
  std::string out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

// A small owned JSON value for building output.
struct Value;
using Members = std::vector<std::pair<std::string, Value>>;
using Items = std::vector<Value>;

struct Value {
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Items, Members> v;

  Value() : v(nullptr) {}
  Value(std::nullptr_t) : v(nullptr) {}
  Value(bool b) : v(b) {}
  Value(int i) : v(static_cast<std::int64_t>(i)) {}
  Value(long i) : v(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v(static_cast<std::uint64_t>(i)) {}
  Value(unsigned long i) : v(static_cast<std::uint64_t>(i)) {}
  Value(unsigned long long i) : v(static_cast<std::uint64_t>(i)) {}
  Value(double d) : v(d) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(std::string_view s) : v(std::string(s)) {}
  Value(Items a) : v(std::move(a)) {}
  Value(Members o) : v(std::move(o)) {}

  void write_to(Writer& w) const;
};

std::string to_string(const Value& v, Style style = Style::Compact);

}  // namespace json
