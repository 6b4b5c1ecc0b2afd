/*
 * Formats the four channels of a colour as debug text for logs.
 */
#include "vesk/color.h"

#include "lib/text/debug.h"

namespace vesk {

std::string Color::debug() const {
  return text::DebugStruct("Color").field("r", r).field("g", g).field("b", b).field("a", a).finish();
}

}  // namespace vesk
