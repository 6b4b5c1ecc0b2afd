// Records a paired device sends inside a state exchange: the first byte picks the record
// (even: a subscriptions package, odd: a watch history), the rest is its JSON. Any text is a
// record or a refusal that says why; a package that reads writes back to the same package.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/sync/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto package = orba::read_subscriptions_package(body);
    if (!package) {
      if (package.error().empty()) std::abort();
      return 0;
    }
    auto again = orba::read_subscriptions_package(orba::write_subscriptions_package(*package));
    if (!again || *again != *package) std::abort();
  } else {
    auto items = orba::read_history_items(body);
    if (!items && items.error().empty()) std::abort();
  }
  return 0;
}
