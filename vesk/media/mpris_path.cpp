// The track paths of the media keys, used by the program and by the bus side in its module.

#include "vesk/media/mpris.h"

namespace vesk::media {

std::string Mpris::track_path(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string path = "/org/vesk/track/";
  if (id.empty()) return path + "_";
  for (unsigned char c : id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      path.push_back(static_cast<char>(c));
    } else {
      path.push_back('_');
      path.push_back(kHex[c >> 4]);
      path.push_back(kHex[c & 15]);
    }
  }
  return path;
}

}  // namespace vesk::media
