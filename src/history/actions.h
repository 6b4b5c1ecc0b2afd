#pragma once
// The changes of the owner-history document (`OwnerHistoryAction`, document.h) as JSON, and the
// one road by which they are made: each change is dispatched through the platform's executor on
// the store's document, compacted when its saved form grows too large, and persisted.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/automerge/document.h"
#include "lib/json/write.h"
#include "src/history/document.h"
#include "src/history/store.h"
#include "vesk/actions/host.h"

namespace orba {

inline constexpr std::string_view kOwnerHistoryActionKind = "orba.owner-history.action";

// The JSON form as a value and as compact text (members in field order), and back: members in
// any order, unknown members skipped, the array form of the fields accepted, "Name" or
// {"Name": null} for the fieldless variant; the first broken rule is the error.
json::Value owner_history_action_value(const OwnerHistoryAction& action);
std::string encode_owner_history_action(const OwnerHistoryAction& action);
std::expected<OwnerHistoryAction, std::string> decode_owner_history_action(std::string_view json);

// ---- Applying changes ----------------------------------------------------------------------
// The one road by which the owner history changes. Each change is dispatched through the
// platform's executor on the store's document (kind "orba.owner-history.action", context
// "org.vesk.Orba" / "Orba owner-local history"), compacted when its saved form grew above
// 512 KiB, and persisted. Failures are logged under "orba::history_store".

// One change: true when it is in the document, persisted or, when the disk refused the write
// (full, read-only, a file where a folder goes), kept with the store marked `unsaved` (the
// caller has `save_owner_history` try again). A refused dispatch leaves the document as the
// executor left it; a failed compaction, or a persist that can never succeed, puts back the
// state before the change (so a store in recovery accepts no change at all) and answers false.
bool apply_owner_history_action(OwnerHistoryStore& store, vesk_actions::ActionHost& host,
                                const OwnerHistoryAction& action);
// Several changes as one: one save before, the changes dispatched in order, one compaction
// check, one persist (one file write), with the outcomes above for the batch as a whole; a
// batch that is put back can be offered again later. An empty batch is true.
bool apply_owner_history_actions(OwnerHistoryStore& store, vesk_actions::ActionHost& host,
                                 std::span<const OwnerHistoryAction> actions);
// Writes the changes an earlier refused write left unsaved; true when nothing is left unsaved.
bool save_owner_history(OwnerHistoryStore& store);

}  // namespace orba
