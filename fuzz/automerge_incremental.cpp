// Applying changes and documents to a document that already holds some: any input applies or
// is refused; the document then still saves in a form that loads with the same heads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/automerge/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  automerge::AutoCommit doc;
  doc.set_actor(*automerge::ActorId::from_hex("0123456789abcdef0123456789abcdef"));
  auto m = doc.put_object(automerge::ROOT, "m", automerge::ObjType::Map);
  (void)doc.put(*m, "k", automerge::ScalarValue::str("v"));
  (void)doc.put(automerge::ROOT, "n", automerge::ScalarValue::int64(1));
  doc.commit();
  (void)doc.load_incremental(std::span<const std::uint8_t>(data, size));
  const auto saved = doc.save();
  auto again = automerge::AutoCommit::load(saved);
  if (!again || again->get_heads() != doc.get_heads()) std::abort();
  return 0;
}
