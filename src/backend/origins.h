#pragma once
// Every network origin the app reaches, in one settings value: the catalogue client's own and
// the app's (thumbnails, short links, community services, Invidious instances). The backends,
// the fetch worker and the diagnostic modes take this; tests point all of it at loopback.

#include <string>

#include "quarnet/src/client/origins.h"
#include "src/model/origins.h"

namespace orba {

struct Origins {
  quarnet::Origins catalogue;
  ServiceOrigins services;

  // Every origin of both set to one address, for tests against one loopback server.
  static Origins all_at(const std::string& origin) {
    return {quarnet::Origins::all_at(origin), ServiceOrigins::all_at(origin)};
  }
};

// The real public defaults, immutable.
inline const Origins& default_origins() {
  static const Origins defaults;
  return defaults;
}

}  // namespace orba
