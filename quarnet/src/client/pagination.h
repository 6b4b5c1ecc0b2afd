#pragma once
// One page of a longer list: its items, the token that asks for the next page, and the
// visitor data that goes with that request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnet {

template <class T>
struct Paginator {
  std::optional<std::uint64_t> count;  // the whole list's size, when the reply says
  std::vector<T> items;
  std::optional<std::string> ctoken;  // none on the last page
  std::optional<std::string> visitor_data;

  bool is_exhausted() const noexcept { return !ctoken.has_value(); }
  bool operator==(const Paginator&) const = default;
};

}  // namespace quarnet
