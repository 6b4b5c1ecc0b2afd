// Whether the environment sends a request through a proxy, read as libcurl reads it, so that
// what the proxy refused is not told as the site's doing or the network's.

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "vesk/net/http.h"
#include "vesk/net/http_transport.h"

namespace vesk::http {
namespace {

using detail::ascii_iequals;
using detail::ascii_lower;

// An empty value counts as unset, as libcurl has it.
std::optional<std::string> value_of(const EnvLookup& env, std::string_view name) {
  auto v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// An IPv4 or IPv6 address as its bytes (16 for both), with its length in bits.
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  unsigned bits = 0;
};

std::optional<IpAddress> ip_address(std::string_view text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const std::string s(text);
  IpAddress a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.bits = 32;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.bits = 128;
    return a;
  }
  return std::nullopt;
}

// "10.0.0.0/8" holds 10.1.2.3; an entry without "/" is the one address.
bool ip_entry_holds(std::string_view entry, const IpAddress& host) {
  unsigned prefix = host.bits;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    prefix = 0;
    const std::string_view digits = entry.substr(slash + 1);
    if (digits.empty() || digits.size() > 3) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      prefix = prefix * 10 + static_cast<unsigned>(c - '0');
    }
    entry = entry.substr(0, slash);
  }
  const auto network = ip_address(entry);
  if (!network || network->bits != host.bits || prefix > host.bits) return false;
  const unsigned whole = prefix / 8;
  if (std::memcmp(network->bytes.data(), host.bytes.data(), whole) != 0) return false;
  if (prefix % 8 == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - prefix % 8));
  return (network->bytes[whole] & mask) == (host.bytes[whole] & mask);
}

// A name entry holds the host itself and every host under it ("example.com" and
// ".example.com" both hold "www.example.com", never "notexample.com").
bool name_entry_holds(std::string_view entry, std::string_view host) {
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty() || entry.size() > host.size()) return false;
  if (entry.size() == host.size()) return ascii_iequals(entry, host);
  const std::size_t start = host.size() - entry.size();
  return host[start - 1] == '.' && ascii_iequals(entry, host.substr(start));
}

// The no-proxy list: "*" alone, or entries separated by commas or blanks.
bool no_proxy_holds(std::string_view list, std::string_view host) {
  if (list == "*") return true;
  if (host.ends_with('.')) host.remove_suffix(1);
  const auto ip = ip_address(host);
  constexpr std::string_view kSeparators = ", \t";
  while (!list.empty()) {
    const std::size_t start = list.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    const std::size_t end = std::min(list.find_first_of(kSeparators), list.size());
    const std::string_view entry = list.substr(0, end);
    list.remove_prefix(end);
    if (ip ? ip_entry_holds(entry, *ip) : name_entry_holds(entry, host)) return true;
  }
  return false;
}

}  // namespace

bool environment_proxy_applies(std::string_view scheme, std::string_view host, const EnvLookup& env) {
  std::string name;
  for (char c : scheme) name += ascii_lower(c);
  name += "_proxy";
  auto proxy = value_of(env, name);
  // Never "HTTP_PROXY": a web server's programs find their request's "Proxy:" field there.
  if (!proxy && name != "http_proxy") {
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    proxy = value_of(env, name);
  }
  if (!proxy) proxy = value_of(env, "all_proxy");
  if (!proxy) proxy = value_of(env, "ALL_PROXY");
  if (!proxy) return false;
  auto no_proxy = value_of(env, "no_proxy");
  if (!no_proxy) no_proxy = value_of(env, "NO_PROXY");
  return !no_proxy || !no_proxy_holds(*no_proxy, host);
}

}  // namespace vesk::http
