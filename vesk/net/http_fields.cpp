/*
 * Turns raw HTTP response header lines into a list of name/value fields and answers
 * case-insensitive lookups on that list. read_header_line takes one line at a time. A status line
 * clears the list, so after redirects only the last response's fields remain. A line starting with
 * a blank extends the previous field, and an empty line reports the end. content_length parses a
 * decimal byte count, while status_text and kind_name map codes to fixed texts.
 */
#include "vesk/net/http.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "lib/secret/wipe.h"
#include "vesk/net/http_transport.h"

// Header fields, status texts and error names: what both the program and the HTTP transport
// module (orba-curl.so) use, compiled into each.

namespace vesk::http {

char detail::ascii_lower(char c) noexcept {
  // Only A–Z change and every other byte passes as it is, so no locale setting affects
  // comparisons.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool detail::ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

namespace {

using detail::ascii_iequals;

// The leading side drops only blanks and tabs; the trailing side also drops CR and LF.
std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

HeaderLine read_header_line(Headers& headers, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A CR, LF or NUL inside a line is invalid there; as HTTP allows, each becomes a space, so
  // that no name or value holds a line break (libcurl hands over a bare CR as it came).
  constexpr std::string_view kInvalid("\r\n\0", 3);
  // Filled only when a replacement is needed; `line` then points into it, so it must outlive every
  // later use of `line`.
  std::string spaced;
  if (line.find_first_of(kInvalid) != std::string_view::npos) {
    spaced = line;
    std::ranges::replace_if(spaced, [&](char c) { return kInvalid.find(c) != std::string_view::npos; }, ' ');
    line = spaced;
  }
  // A status line starts a new response (for example after a 302 hop or a 100 Continue), so the
  // fields gathered so far belong to an earlier response and are dropped.
  if (line.starts_with("HTTP/")) {
    headers.clear();
    return HeaderLine::Status;
  }
  if (line.empty()) return HeaderLine::End;
  // Continuation line. A leading blank with no field before it falls through and is parsed as an
  // ordinary field line.
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    // One space between the parts, none round a part that is only white space.
    std::string& value = headers.back().value;
    // Example: value "a" and line "  b  " give "a b"; a line of only blanks leaves "a" as it was.
    if (const std::string_view more = trim(line); !more.empty()) {
      if (!value.empty()) value += ' ';
      value += more;
    }
    return HeaderLine::Field;
  }
  const auto colon = line.find(':');
  // A line without a colon adds nothing but is still reported as a field line.
  if (colon == std::string_view::npos) return HeaderLine::Field;
  // Duplicate names stay as separate entries in arrival order; "X-A:  1 " becomes name "X-A" and
  // value "1".
  headers.push_back(Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return HeaderLine::Field;
}

std::optional<std::size_t> content_length(std::string_view value) {
  value = trim(value);
  if (value.empty()) return std::nullopt;
  // Every character first: a number too large for a size is still refused when a letter follows.
  if (value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::size_t n = 0;
  for (char c : value) {
    const auto digit = static_cast<std::size_t>(c - '0');
    // Overflow saturates instead of failing: "99999999999999999999999" yields SIZE_MAX, larger
    // than any real limit.
    if (n > (SIZE_MAX - digit) / 10) return SIZE_MAX;
    n = n * 10 + digit;
  }
  return n;
}

void wipe_values(Headers& headers) noexcept {
  // Only values are wiped; names stay readable.
  for (Header& h : headers) secret::wipe(h.value);
}

bool same_field_name(std::string_view a, std::string_view b) noexcept { return ascii_iequals(a, b); }

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers)
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

// The views point into `headers` and stay valid only while it is unchanged.
std::vector<std::string_view> header_values(const Headers& headers, std::string_view name) {
  std::vector<std::string_view> out;
  for (const Header& h : headers)
    if (ascii_iequals(h.name, name)) out.emplace_back(h.value);
  return out;
}

std::string_view status_text(int status) noexcept {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Codes not listed here, such as 418, get this generic text.
    default: return "Unknown Status";
  }
}

std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::BadUrl: return "bad address";
    case ErrorKind::Dns: return "name lookup failed";
    case ErrorKind::Connect: return "could not connect";
    case ErrorKind::Timeout: return "timed out";
    case ErrorKind::Tls: return "TLS failure";
    case ErrorKind::ConnectionCut: return "connection cut";
    case ErrorKind::BodyTooLarge: return "body too large";
    case ErrorKind::TooManyRedirects: return "too many redirects";
    case ErrorKind::Stopped: return "stopped";
    case ErrorKind::ProxyRefused: return "refused by the proxy";
    case ErrorKind::Other: return "transfer failed";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer.
  return "transfer failed";
}

}  // namespace vesk::http
