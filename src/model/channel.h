#pragma once
// A catalogue channel as the model keeps it.

#include <cstdint>
#include <string>

namespace orba {

struct Channel {
  std::string id;
  std::string name;
  std::string handle;  // for a channel stub, the channel id
  std::uint64_t subscribers = 0;
  bool verified = false;
  std::string description;
  std::string seed;
  std::string avatar_url;
  std::string banner_url;

  bool operator==(const Channel&) const = default;
  std::string debug() const;
};

}  // namespace orba
