// The network origins: their defaults are the public services' addresses, written out here so
// that changing one (a mirror in place of a service, a typo) fails a test, and pointing them at
// one address for a test leaves none of them on the public network.

#include "src/backend/origins.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orba {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Every origin by name, each Invidious instance by its place. Binding the members one by one
// names all of them: a member added to any of the three structs stops the build here until it
// is listed, and its default written into the table below.
Fields fields_of(const Origins& origins) {
  const auto& [catalogue, services] = origins;
  const auto& [web, music, mobile, api] = catalogue;
  const auto& [image, short_link, segments, dearrow_thumbnails, dislikes, invidious] = services;
  Fields out = {
      {"web", web},
      {"music", music},
      {"mobile", mobile},
      {"api", api},
      {"image", image},
      {"short_link", short_link},
      {"segments", segments},
      {"dearrow_thumbnails", dearrow_thumbnails},
      {"dislikes", dislikes},
  };
  for (std::size_t i = 0; i < invidious.size(); ++i) out.emplace_back("invidious " + std::to_string(i), invidious[i]);
  return out;
}

TEST(Origins, DefaultsAreThePublicServices) {
  const Fields expected = {
      {"web", "https://www.youtube.com"},
      {"music", "https://music.youtube.com"},
      {"mobile", "https://m.youtube.com"},
      {"api", "https://youtubei.googleapis.com"},
      {"image", "https://i.ytimg.com"},
      {"short_link", "https://youtu.be"},
      {"segments", "https://sponsor.ajay.app"},
      {"dearrow_thumbnails", "https://dearrow-thumb.ajay.app"},
      {"dislikes", "https://returnyoutubedislikeapi.com"},
      {"invidious 0", "https://inv.nadeko.net"},
      {"invidious 1", "https://yewtu.be"},
      {"invidious 2", "https://invidious.nerdvpn.de"},
      {"invidious 3", "https://invidious.f5.si"},
      {"invidious 4", "https://iv.melmac.space"},
      {"invidious 5", "https://inv.perditum.com"},
  };
  // The defaults as each part of the program takes them: the backends' whole set, and the
  // catalogue client's and the app's halves on their own.
  EXPECT_EQ(fields_of(default_origins()), expected);
  EXPECT_EQ(fields_of({quarnet::default_origins(), default_service_origins()}), expected);
  EXPECT_EQ(fields_of({quarnet::Origins{}, ServiceOrigins{}}), expected);
}

TEST(Origins, AllAtLeavesNoneOnThePublicNetwork) {
  const std::string loopback = "http://127.0.0.1:8123";
  const Fields fields = fields_of(Origins::all_at(loopback));
  EXPECT_EQ(fields.size(), fields_of(default_origins()).size()) << "every Invidious instance is kept, pointed here";
  for (const auto& [name, origin] : fields) EXPECT_EQ(origin, loopback) << name;
}

}  // namespace
}  // namespace orba
