/*
 * Keeps one listener per thread in a thread_local slot. A scope swaps a new listener in and puts
 * the old one back when it is destroyed, so scopes nest. Each reporting function checks the slot
 * first and does nothing without a listener. Heads move between automerge ChangeHash values and
 * PendingHeads by copying each hash's bytes.
 */
#include "vesk/ui/typed_report.h"

#include <utility>

#include "lib/automerge/document.h"

namespace vesk_ui {
namespace {

// The interface thread's listener; other threads have their own (empty) slot.
thread_local TypedActionListener g_listener;

}  // namespace

// std::exchange installs the new listener and keeps the old one in previous_, so nested scopes
// unwind in reverse order.
TypedActionListenerScope::TypedActionListenerScope(TypedActionListener listener)
    : previous_(std::exchange(g_listener, std::move(listener))) {}

TypedActionListenerScope::~TypedActionListenerScope() { g_listener = std::move(previous_); }

bool typed_action_listener_attached() noexcept { return static_cast<bool>(g_listener); }

std::optional<std::vector<automerge::ChangeHash>> typed_action_before(automerge::AutoCommit& document) {
  // Without a listener no heads are read, and nullopt tells the caller that no report will follow.
  if (!g_listener) return std::nullopt;
  return document.get_heads();
}

void report_typed_action(automerge::AutoCommit&, const std::vector<automerge::ChangeHash>& before,
                         const std::vector<automerge::ChangeHash>& after) {
  if (g_listener) g_listener(TypedActionReport{before, after});
}

void report_recorded_heads(automerge::AutoCommit* document, const PendingHeads& before) {
  if (!g_listener) return;
  // after stays empty when document is null, so the listener still receives the recorded before
  // heads.
  TypedActionReport r{from_pending_heads(before), {}};
  if (document) r.after = document->get_heads();
  g_listener(r);
}

PendingHeads to_pending_heads(const std::vector<automerge::ChangeHash>& heads) {
  PendingHeads out;
  out.heads.reserve(heads.size());
  // Only each hash's bytes are kept; from_pending_heads rebuilds the hashes in the same order.
  for (const auto& h : heads) out.heads.push_back(h.bytes);
  return out;
}

std::vector<automerge::ChangeHash> from_pending_heads(const PendingHeads& heads) {
  std::vector<automerge::ChangeHash> out;
  out.reserve(heads.heads.size());
  for (const auto& h : heads.heads) out.push_back(automerge::ChangeHash{h});
  return out;
}

}  // namespace vesk_ui
