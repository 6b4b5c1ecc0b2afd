#pragma once
// What the catalogue queries share: their logging span and their request.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "lib/text/debug.h"
#include "quarnet/src/client/request.h"

namespace quarnet {

// "method{name="value", ...}" with every value quoted and escaped: a query text cannot forge
// a log line. Just "method" without fields.
inline std::string query_span(std::string_view method,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> fields = {}) {
  std::string out(method);
  if (fields.size() == 0) return out;
  out += '{';
  bool first = true;
  for (const auto& [name, value] : fields) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    out += text::debug_quote(value);
  }
  out += '}';
  return out;
}

// A request of the Desktop client; the loop picks the visitor data and localises the body.
inline RequestSpec desktop_request(std::string_view operation, std::string_view id, std::string_view endpoint,
                                   BodyMembers body) {
  RequestSpec spec;
  spec.client_type = ClientType::Desktop;
  spec.operation = std::string(operation);
  spec.id = std::string(id);
  spec.endpoint = std::string(endpoint);
  spec.body = std::move(body);
  return spec;
}

}  // namespace quarnet
