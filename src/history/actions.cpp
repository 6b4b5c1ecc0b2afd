// Changes of the owner-history document as values (debug and JSON forms), and the one road by
// which they reach the document: typed dispatch, compaction, persistence, rollback.

#include <tuple>

#include "lib/json/decode.h"
#include "lib/json/write.h"
#include "lib/json/write_record.h"
#include "lib/text/debug.h"
#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/actions/typed_dispatch.h"
#include "vesk/core/log.h"

namespace orba {

using vesk_actions::ActionError;

// The executor sees an owner-history change through these operations. Only this file
// dispatches owner-history changes, so the specialisation lives here.
template <>
struct DocumentActionTraits<OwnerHistoryAction> {
  static std::string debug(const OwnerHistoryAction& a) { return a.debug(); }
  static std::expected<void, ActionError> apply(const OwnerHistoryAction& a,
                                                automerge::AutoCommit& doc) {
    return apply_history_action_to_doc(doc, a);
  }
  static bool flag(const OwnerHistoryAction&) { return false; }
  static std::string to_json(const OwnerHistoryAction& a) { return encode_owner_history_action(a); }
  static json::Value to_json_value(const OwnerHistoryAction& a) { return owner_history_action_value(a); }
};

namespace {

using Set = OwnerHistoryAction::SetEntry;
using Clear = OwnerHistoryAction::Clear;
using Marker = OwnerHistoryAction::LegacyMigrationComplete;

// ---- Reading ----------------------------------------------------------------------------------

// The record forms of the two variants with fields, on the project's table-driven reader.
struct SetEntryForm : Set {
  using Base = Set;
  static constexpr std::string_view kName = "OwnerHistoryAction::SetEntry";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    return std::tuple{json::field<&SetEntryForm::video_id>("video_id"),
                      json::field<&SetEntryForm::watched_at_ms>("watched_at_ms"),
                      json::field<&SetEntryForm::present>("present"),
                      json::field<&SetEntryForm::mutation_id>("mutation_id")};
  }
};
struct ClearForm : Clear {
  using Base = Clear;
  static constexpr std::string_view kName = "OwnerHistoryAction::Clear";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    return std::tuple{json::field<&ClearForm::cleared_at_ms>("cleared_at_ms"),
                      json::field<&ClearForm::clear_id>("clear_id")};
  }
};

struct ActionSet {
  using Value = std::variant<SetEntryForm, ClearForm, json::UnitContent<Marker>>;
  static constexpr std::string_view kName = "OwnerHistoryAction";
  static constexpr std::array<std::string_view, 3> kVariantKeys = {"SetEntry", "Clear",
                                                                   "LegacyMigrationComplete"};
  static constexpr std::array<std::string_view, 3> kKeys = kVariantKeys;
  static constexpr std::array<std::size_t, 3> kKeyVariant = {0, 1, 2};
  static constexpr std::array<bool, 3> kUnitVariant = {false, false, true};
  static constexpr std::array<bool, 3> kStructVariant = {true, true, false};
};

// The writer names a variant by its place in the action: the set lists them in that order.
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
  return (std::is_same_v<typename std::variant_alternative_t<I, ActionSet::Value>::Base,
                         std::variant_alternative_t<I, OwnerHistoryAction::Value>> &&
          ...);
}(std::make_index_sequence<std::variant_size_v<OwnerHistoryAction::Value>>{}));

// The same nesting bound as the other typed actions.
constexpr std::size_t kMaxNesting = 127;

// ---- Applying ---------------------------------------------------------------------------------

std::expected<void, ActionError> dispatch_one(OwnerHistoryStore& store,
                                              vesk_actions::ActionHost& host,
                                              const OwnerHistoryAction& action) {
  return dispatch_typed_entry(host, store.document, kOwnerHistoryActionKind, action,
                              action_context_for(kOrbaApplicationId, kOwnerHistoryContextLabel, action));
}

void warn_refused(const ActionError& e) {
  vesk::log(kHistoryLogTarget)->warn("refused owner-local Orba history action error={}", e.display());
}

// What follows a successful dispatch: compaction when the document grew too large, then the
// file. A failed compaction, or a save that can never succeed, puts back `before`; a save the
// disk refused keeps the change, unsaved, for a later save to write.
bool compact_and_persist(OwnerHistoryStore& store, const std::vector<std::uint8_t>& before) {
  if (needs_compaction(store.document.save().size())) {
    if (auto compacted = compact_owner_history(store); !compacted) {
      vesk::log(kHistoryLogTarget)
          ->warn("could not compact owner-local Orba history error={}", compacted.error().display());
      restore_owner_history(store, before);
      return false;
    }
  }
  if (auto persisted = persist_owner_history(store); !persisted) {
    if (persisted.error().transient) {
      // What the person did stays in the history they see; the file follows once the disk
      // takes it (see `save_owner_history`).
      store.unsaved = true;
      vesk::log(kHistoryLogTarget)
          ->warn("could not persist owner-local Orba history; kept in memory, trying again error={}",
                 persisted.error().message);
      return true;
    }
    vesk::log(kHistoryLogTarget)
        ->warn("could not persist owner-local Orba history error={}", persisted.error().message);
    restore_owner_history(store, before);
    return false;
  }
  return true;
}

}  // namespace

// ---- Forms ------------------------------------------------------------------------------------

json::Value owner_history_action_value(const OwnerHistoryAction& action) {
  std::string name(ActionSet::kVariantKeys[action.value.index()]);
  return std::visit(
      [&]<class A>(const A& a) -> json::Value {
        if constexpr (std::is_same_v<A, Set>) {
          return json::Members{{std::move(name), json::record_members<SetEntryForm>(a)}};
        } else if constexpr (std::is_same_v<A, Clear>) {
          return json::Members{{std::move(name), json::record_members<ClearForm>(a)}};
        } else {
          return std::move(name);
        }
      },
      action.value);
}

std::string encode_owner_history_action(const OwnerHistoryAction& action) {
  return json::to_string(owner_history_action_value(action));
}

std::expected<OwnerHistoryAction, std::string> decode_owner_history_action(std::string_view text) {
  if (!json::nesting_within(text, kMaxNesting)) return std::unexpected(std::string("recursion limit exceeded"));
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(std::move(doc).error());
  ActionSet::Value out;
  json::Ctx ctx;
  if (!json::decode_single_key_with_units<ActionSet>(doc->root(), out, ctx)) {
    return std::unexpected(ctx.fault.message());
  }
  return std::visit(
      [](auto&& alt) -> OwnerHistoryAction {
        using Alt = std::remove_cvref_t<decltype(alt)>;
        return {OwnerHistoryAction::Value(static_cast<typename Alt::Base&&>(alt))};
      },
      std::move(out));
}

// ---- Applying ---------------------------------------------------------------------------------

bool apply_owner_history_action(OwnerHistoryStore& store, vesk_actions::ActionHost& host,
                                const OwnerHistoryAction& action) {
  const std::vector<std::uint8_t> before = store.document.save();
  if (auto dispatched = dispatch_one(store, host, action); !dispatched) {
    // The executor already took back what the action wrote.
    warn_refused(dispatched.error());
    return false;
  }
  return compact_and_persist(store, before);
}

bool apply_owner_history_actions(OwnerHistoryStore& store, vesk_actions::ActionHost& host,
                                 std::span<const OwnerHistoryAction> actions) {
  if (actions.empty()) return true;
  const std::vector<std::uint8_t> before = store.document.save();
  for (const OwnerHistoryAction& action : actions) {
    if (auto dispatched = dispatch_one(store, host, action); !dispatched) {
      warn_refused(dispatched.error());
      restore_owner_history(store, before);
      return false;
    }
  }
  return compact_and_persist(store, before);
}

bool save_owner_history(OwnerHistoryStore& store) {
  if (!store.unsaved) return true;
  if (auto persisted = persist_owner_history(store); !persisted) {
    vesk::log(kHistoryLogTarget)
        ->warn("could not persist owner-local Orba history; kept in memory, trying again error={}",
               persisted.error().message);
    return false;
  }
  vesk::log(kHistoryLogTarget)->info("saved owner-local Orba history again path={}", store.path->string());
  return true;
}

}  // namespace orba
