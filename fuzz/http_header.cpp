// Reply header blocks, line by line as the transfer hands them over (each line with its "\n"):
// fields keep no line breaks, NULs or white space round them, a status line starts over, and
// the body limit reads Content-Length as the digits say (SIZE_MAX when larger). Field lookups
// ignore ASCII case and agree with each other.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vesk/net/http.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

bool clean(std::string_view s) {
  if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  return s.empty() || (s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t');
}

std::optional<std::size_t> digits_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Compared as digits with the largest size, then read.
  v.remove_prefix(std::min(v.find_first_not_of('0'), v.size()));
  const std::string largest = std::to_string(SIZE_MAX);
  if (v.size() > largest.size() || (v.size() == largest.size() && v > largest)) return SIZE_MAX;
  return v.empty() ? 0 : static_cast<std::size_t>(std::stoull(std::string(v)));
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Each name is looked up once, however often it repeats: looking up every field of a block of
// thousands that share a name made a list of thousands for each of them, which took the
// harness's memory far beyond the code's own.
void check_block(const vesk::http::Headers& headers) {
  std::set<std::string> looked_up;
  for (const vesk::http::Header& h : headers) {
    fail_if(!clean(h.name) || !clean(h.value));
    if (!looked_up.insert(upper(h.name)).second) continue;
    const auto first = vesk::http::find_header(headers, h.name);
    const auto all = vesk::http::header_values(headers, h.name);
    fail_if(!first || all.empty() || all.front() != *first);
    fail_if(vesk::http::find_header(headers, upper(h.name)) != first);
  }
  if (const auto length = vesk::http::find_header(headers, "content-length"))
    fail_if(vesk::http::content_length(*length) != digits_value(*length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  vesk::http::Headers headers;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    const std::size_t before = headers.size();
    switch (vesk::http::read_header_line(headers, line)) {
      case vesk::http::HeaderLine::Status: fail_if(!headers.empty()); break;
      case vesk::http::HeaderLine::End: fail_if(headers.size() != before); check_block(headers); break;
      case vesk::http::HeaderLine::Field: fail_if(headers.size() > before + 1); break;
    }
  }
  check_block(headers);
  vesk::http::wipe_values(headers);
  for (const vesk::http::Header& h : headers) fail_if(!h.value.empty());
  return 0;
}
