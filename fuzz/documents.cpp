// The contents of the two documents a peer or an old version may have written: the shared
// library document and the owner-history document. The input is a script that writes values
// of every kind at the places the readers look, from two devices at once so keys carry
// concurrent values; the merged document is then read as the program reads it. Reading never
// fails, an unchanged document reads as unchanged, and the visible history only holds
// entries after the latest clear.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/automerge/document.h"
#include "src/history/document.h"
#include "src/history/migration.h"
#include "src/library/read.h"
#include "src/model/model.h"

namespace {

// The names the readers know, and a few that stand for ids.
constexpr std::string_view kKeys[] = {
    "orba", "likes", "comment_likes", "comment_replies", "subscriptions", "queue", "settings",
    "preferred_quality", "sponsor_categories", "private_history", "text", "active", "sponsorblock",
    "dearrow", "dearrow_titles", "dearrow_thumbnails", "return_dislike", "autoplay", "show_comments",
    "sponsor", "selfpromo", "intro", "music_offtopic", "owner_history", "entries", "clears",
    "legacy_shared_migration_v1", "owner", "dQw4w9WgXcQ", "UCx", "c1", "r1"};

// The maps the readers walk, as paths of key indices from the root.
const std::vector<std::vector<std::string_view>> kPaths = {
    {},
    {"orba"},
    {"orba", "likes"},
    {"orba", "subscriptions"},
    {"orba", "queue"},
    {"orba", "comment_likes"},
    {"orba", "comment_replies"},
    {"orba", "comment_replies", "c1"},
    {"orba", "settings"},
    {"orba", "settings", "sponsor_categories"},
    {"orba", "private_history"},
    {"orba", "private_history", "owner"},
    {"orba", "private_history", "owner", "entries"},
    {"orba", "private_history", "owner", "clears"},
    {"owner_history"},
    {"owner_history", "entries"},
    {"owner_history", "clears"},
};

struct Script {
  std::span<const std::uint8_t> in;
  std::size_t at = 0;

  bool done() const { return at >= in.size(); }
  std::uint8_t byte() { return done() ? 0 : in[at++]; }
  std::uint64_t number() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  // A key the readers know, or a short text of the script's own.
  std::string key() {
    const std::uint8_t b = byte();
    if (b < 0x80) return std::string(kKeys[b % std::size(kKeys)]);
    return text(b & 0x3f);
  }
  std::string text(std::size_t n) {
    std::string out;
    while (n-- > 0 && !done()) out.push_back(static_cast<char>(byte()));
    return out;
  }
};

// The map at the path, made where it is missing; nothing when a value of another kind is in
// the way.
std::optional<automerge::ObjId> walk(automerge::AutoCommit& doc, const std::vector<std::string_view>& path) {
  automerge::ObjId at = automerge::ROOT;
  for (std::string_view key : path) {
    auto v = doc.get(at, key);
    if (!v) return std::nullopt;
    if (!*v) {
      auto made = doc.put_object(at, key, automerge::ObjType::Map);
      if (!made) return std::nullopt;
      at = *made;
      continue;
    }
    auto map = (*v)->as_map();
    if (!map) return std::nullopt;
    at = *map;
  }
  return at;
}

void run(Script& s, automerge::AutoCommit& a, automerge::AutoCommit& b) {
  for (int ops = 0; ops < 256 && !s.done(); ++ops) {
    const std::uint8_t op = s.byte();
    automerge::AutoCommit& doc = (op & 0x80) ? b : a;
    if ((op & 0x7f) == 0x7f) {
      doc.commit();
      continue;
    }
    auto at = walk(doc, kPaths[s.byte() % kPaths.size()]);
    if (!at) continue;
    const std::string key = s.key();
    switch ((op & 0x7f) % 12) {
      case 0: (void)doc.put(*at, key, automerge::ScalarValue::boolean(s.byte() & 1)); break;
      case 1: (void)doc.put(*at, key, automerge::ScalarValue::str(s.text(s.byte()))); break;
      case 2: (void)doc.put(*at, key, automerge::ScalarValue::int64(static_cast<std::int64_t>(s.number()))); break;
      case 3: (void)doc.put(*at, key, automerge::ScalarValue::uint64(s.number())); break;
      case 4: (void)doc.put(*at, key, automerge::ScalarValue::f64(static_cast<double>(s.number()) / 7.0)); break;
      case 5: (void)doc.put(*at, key, automerge::ScalarValue::null()); break;
      case 6: (void)doc.put(*at, key, automerge::ScalarValue::counter(static_cast<std::int8_t>(s.byte()))); break;
      case 7: (void)doc.put(*at, key, automerge::ScalarValue::timestamp(static_cast<std::int64_t>(s.number()))); break;
      case 8: (void)doc.put(*at, key, automerge::ScalarValue::bytes(s.text(s.byte() % 16))); break;
      case 9: (void)doc.put_object(*at, key, automerge::ObjType::Map); break;
      case 10: (void)doc.put_object(*at, key, s.byte() & 1 ? automerge::ObjType::List : automerge::ObjType::Text); break;
      default: (void)doc.delete_key(*at, key); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script{std::span<const std::uint8_t>(data, size)};
  automerge::AutoCommit a;
  a.set_actor(*automerge::ActorId::from_hex("0123456789abcdef0123456789abcdef"));
  automerge::AutoCommit b;
  b.set_actor(*automerge::ActorId::from_hex("fedcba9876543210fedcba9876543210"));
  run(script, a, b);
  a.commit();
  b.commit();
  if (!a.merge(b)) std::abort();

  orba::AppModel model;
  (void)orba::load_shared_library_state(model, a);
  if (orba::load_shared_library_state(model, a)) std::abort();
  (void)orba::legacy_history_actions(a, "owner");
  (void)orba::read_migration_marker(a);
  if (auto visible = orba::owner_visible_history(a)) {
    const std::uint64_t cleared = orba::latest_clear_time(a, *orba::map_under(a, automerge::ROOT, orba::kOwnerHistoryKey));
    for (const auto& [id, watched] : *visible)
      if (watched <= cleared) std::abort();
  }
  return 0;
}
