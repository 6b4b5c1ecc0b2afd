#include "quarnet/src/client/response/list_item.h"

namespace quarnet::response {

bool YouTubeListItem::decode(Element e, YouTubeListItem& out, Ctx& ctx) {
  return decode_single_key<YouTubeListItem>(e, out.value, ctx);
}

namespace {
struct WarningWalk {
  std::vector<std::string>& out;
  void list(const LenientList<YouTubeListItem>& l) const {
    // Warnings of a list come before those of the lists nested in its items; both in
    // document order.
    out.insert(out.end(), l.warnings.begin(), l.warnings.end());
    for (const auto& i : l.items) (*this)(i);
  }
  void operator()(const YouTubeListItem& i) const {
    if (const auto* s = std::get_if<ItemSectionRenderer>(&i.value)) {
      list(s->contents);
    } else if (const auto* r = std::get_if<RichItemRenderer>(&i.value)) {
      if (r->content.has_value()) (*this)(*r->content);
    }
  }
};
}  // namespace

void collect_warnings(const LenientList<YouTubeListItem>& list, std::vector<std::string>& out) {
  WarningWalk{out}.list(list);
}

}  // namespace quarnet::response
