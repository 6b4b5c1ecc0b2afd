/*
 * Turns values into JSON text. append_quoted and append_number format single strings and numbers.
 * Writer builds a document from a sequence of calls, keeping a stack with one frame per open
 * object or array to decide where commas, newlines and indentation go. Calls must nest: each begin
 * needs its end, and inside an object each value follows a key. Value is an owned tree that writes
 * itself by walking into a Writer, and to_string wraps that walk.
 */
#include "lib/json/write.h"

#include <charconv>
#include <cmath>

#include "lib/text/utf8.h"

namespace json {

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  // Each pass either copies a whole run of bytes that need no escape, or handles exactly one byte
  // or UTF-8 sequence that does.
  while (i < s.size()) {
    // A run of characters written as they are goes in one piece.
    std::size_t plain = i;
    while (plain < s.size()) {
      const auto p = static_cast<unsigned char>(s[plain]);
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(s.substr(i, plain - i));
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    // A valid multi-byte sequence is copied unchanged, using the length decode_at reports. A byte
    // that starts no valid sequence becomes U+FFFD and the scan resumes at the very next byte, so
    // one bad byte costs one replacement.
    if (c >= 0x80) {
      if (auto d = text::decode_at(s, i)) {
        out.append(s.substr(i, d->length));
        i += d->length;
      } else {
        text::append_utf8(out, text::kReplacementChar);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const double a = std::fabs(v);
  // Without a precision, to_chars gives the shortest text that reads back as the same double.
  // Fixed form prints 2.0 as "2", so ".0" is added to keep it a float; -0.0 comes out as -0.0.
  if (a == 0 || (a >= 1e-5 && a < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    out += s;
    if (s.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  // Scientific output such as "1e+20" or "1.5e-07" is trimmed to "1e20" and "1.5e-7". The plus
  // sign and leading exponent zeros are dropped, but at least one digit is kept.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = s.find('e');
  out += s.substr(0, e);
  out.push_back('e');
  std::string_view exp = s.substr(e + 1);
  if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
  if (!exp.empty() && exp[0] == '-') {
    out.push_back('-');
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  out += exp;
}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

// Runs before every key and every value. A value right after its key takes no separator. Otherwise
// each entry but the first gets a comma, plus, in pretty style, a newline indented two spaces per
// open container. Keys call this too, so an object's comma lands before the key.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (!f.empty) out_.push_back(',');
  f.empty = false;
  if (style_ == Style::Pretty) newline_indent();
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back({true, true});
  return *this;
}

Writer& Writer::end_object() {
  // The frame is popped before indenting, so the closing bracket lines up at the parent's depth.
  // An empty container closes as {} on one line. The stack must not be empty here.
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == Style::Pretty && !empty) newline_indent();
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({false, true});
  return *this;
}

Writer& Writer::end_array() {
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == Style::Pretty && !empty) newline_indent();
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view k) {
  before_value();
  append_quoted(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
  return *this;
}

Writer& Writer::number(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::number(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::number(double v) {
  before_value();
  append_number(out_, v);
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

// Counts as one value for commas and indentation; its text is neither checked nor reindented.
Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

void Value::write_to(Writer& w) const {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          w.null();
        } else if constexpr (std::is_same_v<T, bool>) {
          w.boolean(x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.string(x);
        } else if constexpr (std::is_same_v<T, Items>) {
          w.begin_array();
          for (const auto& e : x) e.write_to(w);
          w.end_array();
        } else if constexpr (std::is_same_v<T, Members>) {
          w.begin_object();
          for (const auto& [k, e] : x) {
            w.key(k);
            e.write_to(w);
          }
          w.end_object();
        } else {
          // The remaining alternatives are the three number kinds, each picking the Writer
          // overload of its exact type so integers stay exact.
          w.number(x);
        }
      },
      v);
}

std::string to_string(const Value& v, Style style) {
  Writer w(style);
  v.write_to(w);
  return std::move(w).take();
}

}  // namespace json
