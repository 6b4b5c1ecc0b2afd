// Applying changes and documents to a document that already holds some: any input applies or
// is refused; the document then still saves in a form that loads with the same heads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/automerge/document.h"

namespace {

// The document the changes are applied to, made once: every run applies to a copy of it.
automerge::AutoCommit& base() {
  static automerge::AutoCommit doc = [] {
    automerge::AutoCommit d;
    d.set_actor(*automerge::ActorId::from_hex("0123456789abcdef0123456789abcdef"));
    auto m = d.put_object(automerge::ROOT, "m", automerge::ObjType::Map);
    (void)d.put(*m, "k", automerge::ScalarValue::str("v"));
    (void)d.put(automerge::ROOT, "n", automerge::ScalarValue::int64(1));
    d.commit();
    return d;
  }();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  automerge::AutoCommit doc = base().fork();
  // The copy's own actor is fixed too, so a run applies an input the same way every time.
  doc.set_actor(*automerge::ActorId::from_hex("fedcba9876543210fedcba9876543210"));
  (void)doc.load_incremental(std::span<const std::uint8_t>(data, size));
  const auto saved = doc.save();
  auto again = automerge::AutoCommit::load(saved);
  if (!again || again->get_heads() != doc.get_heads()) std::abort();
  return 0;
}
