#pragma once
// Where the catalogue client reaches the network: the video site's hosts it asks.
//
// Network origins are settings: one `Origins` value holds every one of them with the real
// public defaults; tests point it at a loopback server. Every origin is scheme and host (and
// port), no path and no trailing slash.

#include <string>

namespace quarnet {

struct Origins {
  // The video site: desktop web pages and API, music site, mobile site, and the API host of the
  // site's mobile apps.
  std::string web = "https://www.youtube.com";
  std::string music = "https://music.youtube.com";
  std::string mobile = "https://m.youtube.com";
  std::string api = "https://youtubei.googleapis.com";

  // Every origin set to one address, for tests against one loopback server.
  static Origins all_at(const std::string& origin) {
    Origins o;
    for (std::string* s : {&o.web, &o.music, &o.mobile, &o.api}) *s = origin;
    return o;
  }
};

// The real public defaults, immutable.
inline const Origins& default_origins() {
  static const Origins defaults;
  return defaults;
}

}  // namespace quarnet
