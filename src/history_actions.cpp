// Changes of the owner-history document as values: their debug and JSON forms.

#include "lib/json/write.h"
#include "lib/text/debug.h"
#include "src/history_store.h"

namespace orba {

// Each alternative gets a readable form. `if constexpr` picks the branch per type at compile time,
// so each branch reads only the fields its type has. Any alternative other than SetEntry and Clear
// prints as the bare name, with no fields.
std::string OwnerHistoryAction::debug() const {
  return std::visit(
      []<class A>(const A& a) {
        if constexpr (std::is_same_v<A, SetEntry>) {
          return text::DebugStruct("SetEntry")
              .field("video_id", a.video_id)
              .field("watched_at_ms", a.watched_at_ms)
              .field("present", a.present)
              .field("mutation_id", a.mutation_id)
              .finish();
        } else if constexpr (std::is_same_v<A, Clear>) {
          return text::DebugStruct("Clear")
              .field("cleared_at_ms", a.cleared_at_ms)
              .field("clear_id", a.clear_id)
              .finish();
        } else {
          return std::string("LegacyMigrationComplete");
        }
      },
      value);
}

// SetEntry and Clear become one-key objects naming the variant, e.g.
// {"SetEntry":{"video_id":…,"watched_at_ms":…,"present":…,"mutation_id":…}}. The remaining branch
// writes a plain JSON string, so the output is an object for some actions and a string for others.
std::string encode_owner_history_action(const OwnerHistoryAction& action) {
  json::Writer w;
  std::visit(
      [&]<class A>(const A& a) {
        if constexpr (std::is_same_v<A, OwnerHistoryAction::SetEntry>) {
          w.begin_object().key("SetEntry").begin_object();
          w.key("video_id").string(a.video_id).key("watched_at_ms").number(a.watched_at_ms);
          w.key("present").boolean(a.present).key("mutation_id").string(a.mutation_id);
          // The two closes end the inner field object first, then the outer tagged object.
          w.end_object().end_object();
        } else if constexpr (std::is_same_v<A, OwnerHistoryAction::Clear>) {
          w.begin_object().key("Clear").begin_object();
          w.key("cleared_at_ms").number(a.cleared_at_ms).key("clear_id").string(a.clear_id);
          w.end_object().end_object();
        } else {
          w.string("LegacyMigrationComplete");
        }
      },
      action.value);
  // The writer is moved from to take its text, so it must not be used after this.
  return std::move(w).take();
}

}  // namespace orba
