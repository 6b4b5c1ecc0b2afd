// Loading documents: any input loads or is refused; what loads saves, and what it saves loads
// again with the same heads (a document is never saved in a form it cannot read back).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/automerge/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = automerge::AutoCommit::load(std::span<const std::uint8_t>(data, size));
  if (!doc) return 0;
  const auto saved = doc->save();
  auto again = automerge::AutoCommit::load(saved);
  if (!again || again->get_heads() != doc->get_heads()) std::abort();
  return 0;
}
