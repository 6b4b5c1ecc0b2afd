#pragma once
// The shared library document as the window loop reaches it: each frame the document goes to
// the root's `sync`, and after the frame the loop asks for it to be saved if it changed. The
// persistence layer implements this; the launcher opens it through the description's opener.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace automerge {
class AutoCommit;
}  // namespace automerge

namespace vesk_ui {

// Whether the document's changes reach the disk, for the application to tell the person.
enum class DocumentSaveState {
  Saved,     // every change is saved (or there is none to save yet)
  Retrying,  // a save failed; the changes are kept in memory and saving is tried again
  NotSaved,  // the file could not be used and is left untouched; changes last for this run
};

class SharedDocument {
 public:
  virtual ~SharedDocument() = default;
  // The document, or null when there is none to offer this frame.
  virtual automerge::AutoCommit* doc() = 0;
  // Writes the document out when it changed since the last save. Failures are the
  // implementation's to report; the loop goes on.
  virtual void save_if_changed() = 0;
  // The last save before the document is closed: a pending save is tried once more now,
  // whatever its back-off.
  virtual void flush() { save_if_changed(); }
  virtual DocumentSaveState save_state() const noexcept { return DocumentSaveState::Saved; }
  // When a failed save is next tried without a new change (on the steady clock, which the loop
  // shares); nothing while no save is pending. The loop wakes for it, so a save that can succeed
  // again does, and says so, without waiting for input.
  virtual std::optional<std::chrono::steady_clock::time_point> save_retry_at() const noexcept { return std::nullopt; }
};

// Opens the document of the application with the given identifier.
using DocumentOpener =
    std::function<std::expected<std::unique_ptr<SharedDocument>, std::string>(std::string_view application_id)>;

}  // namespace vesk_ui
