#pragma once
// Between `Mpris` and its bus side in the module orba-mpris.so (mpris_bus.cpp).

#include <chrono>
#include <string>
#include <vector>

#include "vesk/media/mpris.h"

namespace vesk::media::detail {

inline constexpr const char* kMprisModule = "orba-mpris.so";
inline constexpr const char* kMprisModuleEntry = "orba_mpris_service";

class MprisService {
 public:
  virtual ~MprisService() = default;
  virtual std::vector<MprisCommand> take_commands() = 0;
  virtual void publish(const MprisSnapshot& snapshot) = 0;
  virtual bool name_owned() const = 0;
};

struct MprisStart {
  std::string bus_name;
  std::string identity;
  std::string address;  // the bus, found already
  std::chrono::milliseconds stop_limit;
};

}  // namespace vesk::media::detail
