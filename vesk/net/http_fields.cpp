#include "vesk/net/http.h"

#include <string>

#include "lib/secret/wipe.h"

// Header fields, status texts and error names: what both the program and the HTTP transport
// module (orba-curl.so) use, compiled into each.

namespace vesk::http {
namespace {

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

void wipe_values(Headers& headers) noexcept {
  for (Header& h : headers) secret::wipe(h.value);
}

bool same_field_name(std::string_view a, std::string_view b) noexcept { return iequals(a, b); }

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::vector<std::string_view> header_values(const Headers& headers, std::string_view name) {
  std::vector<std::string_view> out;
  for (const Header& h : headers)
    if (iequals(h.name, name)) out.emplace_back(h.value);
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
    case ErrorKind::Other: return "transfer failed";
  }
  return "transfer failed";
}

}  // namespace vesk::http
