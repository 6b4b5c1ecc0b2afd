#pragma once
// A decoding failure as it leaves the response model, and the one failure of the catalogue's
// own making: a reply whose records would outgrow its budget.

#include <string>
#include <string_view>

namespace quarnet::response {

// The message of a reply whose records would outgrow the memory its size allows.
inline constexpr std::string_view kTooLargeMessage =
    "reply too large to decode: its records would need more memory than its size allows";

// A decoding failure as it leaves the response model: one message.
struct DecodeError {
  std::string message;
  bool operator==(const DecodeError&) const = default;
  std::string debug() const;
};

}  // namespace quarnet::response
