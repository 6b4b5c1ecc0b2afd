#pragma once
// The machine's load average, which every benchmark prints beside its figures (a figure taken
// on a busy machine reads differently from one taken on an idle one).

#include <stdlib.h>

#include <cstdio>
#include <string>

namespace orba_bench {

struct LoadAverage {
  double one = 0, five = 0, fifteen = 0;  // over the last 1, 5 and 15 minutes; 0 when unknown

  std::string text() const {
    char out[64];
    std::snprintf(out, sizeof out, "%.2f %.2f %.2f", one, five, fifteen);
    return out;
  }
};

inline LoadAverage load_average() {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) != 3) return {};
  return {load[0], load[1], load[2]};
}

}  // namespace orba_bench
