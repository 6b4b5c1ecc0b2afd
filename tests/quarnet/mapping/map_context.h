#pragma once
// The mapping context the mapping tests hand the mappers: the request's id and visitor data.

#include <string>

#include "quarnet/src/client/request.h"

namespace quarnet_test {

inline constexpr std::string_view kRequestVisitorData = "VDrequest";

inline quarnet::MapContext map_context(std::string id = {}) {
  quarnet::MapContext ctx;
  ctx.id = std::move(id);
  ctx.lang = "en";
  ctx.visitor_data = std::string(kRequestVisitorData);
  return ctx;
}

}  // namespace quarnet_test
