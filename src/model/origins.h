#pragma once
// Where the app reaches the network beyond the catalogue client, and the video site's
// canonical link forms.
//
// The link forms are identities: subscription links are stored in documents and synced with
// other devices in exactly these forms, so they are constants that nothing may change.
// Network origins are settings: one `ServiceOrigins` value holds every one of the app's own
// with the real public defaults; tests point it at a loopback server. Every origin is scheme
// and host (and port), no path and no trailing slash. The catalogue client keeps its own
// origins; the backends hold both together (`src/backend/origins.h`).

#include <string>
#include <string_view>
#include <vector>

namespace orba {

// The video site's https addresses on its three web hosts, each with its trailing "/". The
// bare-host form is the canonical one: links on the other two hosts are rewritten to it.
inline constexpr std::string_view kCanonicalLinkPrefix = "https://youtube.com/";
inline constexpr std::string_view kWwwLinkPrefix = "https://www.youtube.com/";
inline constexpr std::string_view kMobileLinkPrefix = "https://m.youtube.com/";
// The path of a channel's link by its id, before the id: the canonical prefix, this and the id
// (another device's subscription link has this form).
inline constexpr std::string_view kChannelIdLinkStem = "channel/";

struct ServiceOrigins {
  // The video site's host that serves thumbnails.
  std::string image = "https://i.ytimg.com";
  // The host of the site's short video links: a shared link is this, "/" and the video id.
  std::string short_link = "https://youtu.be";
  // Community services: skip segments and branding (SponsorBlock, also DeArrow's branding),
  // DeArrow's thumbnail renderer, and Return YouTube Dislike.
  std::string segments = "https://sponsor.ajay.app";
  std::string dearrow_thumbnails = "https://dearrow-thumb.ajay.app";
  std::string dislikes = "https://returnyoutubedislikeapi.com";
  // Public Invidious instances for the stream probe, in the order tried.
  std::vector<std::string> invidious = {
      "https://inv.nadeko.net",  "https://yewtu.be",        "https://invidious.nerdvpn.de",
      "https://invidious.f5.si", "https://iv.melmac.space", "https://inv.perditum.com",
  };

  // Every origin (and each of the six instances) set to one address, for tests against one
  // loopback server.
  static ServiceOrigins all_at(const std::string& origin) {
    ServiceOrigins o;
    for (std::string* s : {&o.image, &o.short_link, &o.segments, &o.dearrow_thumbnails, &o.dislikes}) *s = origin;
    o.invidious.assign(o.invidious.size(), origin);
    return o;
  }
};

// The real public defaults, immutable.
inline const ServiceOrigins& default_service_origins() {
  static const ServiceOrigins defaults;
  return defaults;
}

}  // namespace orba
