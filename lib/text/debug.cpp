/*
 * Renders text, code points and doubles as quoted, escaped debug text, and builds record and tuple
 * forms. debug_quote walks the bytes with decode_at. Each decoded code point goes through
 * append_escaped, and each byte that does not decode becomes a \x{..} escape. debug_char uses the
 * same escaper with the single quote. DebugStruct and DebugTuple append fields to one string, and
 * any_ records whether a field was written, which picks the separator and whether finish adds a
 * closing bracket.
 */
#include "lib/text/debug.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "lib/text/utf8.h"

namespace text {
namespace {

void append_hex_escape(std::string& out, const char* prefix, std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%x}", prefix, v);
  out += buf;
}

void append_escaped(std::string& out, char32_t c, char quote) {
  switch (c) {
    case '\0': out += "\\0"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  // Checked after the fixed escapes so a backslash is never taken as the quote; only the active
  // quote is escaped, so a ' inside debug_quote stays bare.
  if (c == static_cast<char32_t>(quote)) {
    out.push_back('\\');
    out.push_back(quote);
    return;
  }
  // Besides C0, DEL and C1, the line and paragraph separators and U+FEFF are escaped too.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF) {
    append_hex_escape(out, "\\u{", c);
    return;
  }
  append_utf8(out, c);
}

}  // namespace

std::string debug_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    if (auto d = decode_at(s, i)) {
      append_escaped(out, d->code_point, '"');
      i += d->length;
    } else {
      // A failed decode consumes exactly one byte and retries at the next, so a lone 0xFF gives
      // \x{ff} and decoding resynchronises.
      append_hex_escape(out, "\\x{", static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, c, '\'');
  out.push_back('\'');
  return out;
}

std::string debug_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const double a = std::fabs(v);
  // Zero, including -0, takes the fixed form. to_chars with no precision gives the shortest
  // round-trip digits; 3.0 prints "3" and gets ".0" appended, while 0.5 already has its point.
  if (a == 0 || (a >= 1e-4 && a < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out(buf, r.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  // "1.5e+20" -> "1.5e20", "1e-07" -> "1e-7"
  const auto e = s.find('e');
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    neg = exp[0] == '-';
    exp.erase(0, 1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "e" + (neg ? "-" : "") + exp;
}

DebugStruct& DebugStruct::raw_field(std::string_view name, std::string_view form) {
  // The first field opens " { " after the name and every later one adds ", ", so the result reads
  // Name { a: 1, b: 2 }.
  out_ += any_ ? ", " : " { ";
  any_ = true;
  out_ += name;
  out_ += ": ";
  out_ += form;
  return *this;
}

// With no fields only the bare name is returned, with no braces.
std::string DebugStruct::finish() const { return any_ ? out_ + " }" : out_; }

DebugTuple& DebugTuple::raw_field(std::string_view form) {
  out_ += any_ ? ", " : "(";
  any_ = true;
  out_ += form;
  return *this;
}

// As in DebugStruct, an empty tuple yields just the name, with no parentheses.
std::string DebugTuple::finish() const { return any_ ? out_ + ")" : out_; }

}  // namespace text
