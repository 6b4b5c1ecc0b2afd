#pragma once
// Persistence of an application's shared library document: one Automerge file in the user's
// data folder, opened with care and saved atomically whenever the document's heads change.
//
// Opening never fails and never loses data:
// - no file yet: a fresh document, saved on its first change;
// - a file that cannot be loaded (not a document, or larger than the size limit): it is
//   moved aside beside itself (never deleted), a WARN names both paths, and a fresh
//   document starts;
// - a symbolic link, a file of another user, or any I/O or permission error: the document
//   lives in memory for this run and the file is never written; `save_state()` says so, so
//   the person can be told that changes are not being kept.
// A save that fails (a full or read-only disk) stays pending: the next change, the next
// call after a growing back-off and the closing `flush` try again, and `save_state()` says
// Retrying until one succeeds.
// The file is read without following symbolic links, its owner and size checked before
// reading; saves go through the atomic writer at mode 0600 (folders 0700).

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/automerge/document.h"
#include "vesk/core/atomic_file.h"
#include "vesk/core/clock.h"
#include "vesk/core/shared_document.h"

namespace vesk::persist {

inline constexpr std::uintmax_t kMaxFileBytes = 4u << 20;  // 4 MiB
inline constexpr std::string_view kFileName = "library.automerge";

// Reads an environment variable (absent when unset); injected so tests choose the folders.
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;
EnvReader process_env();

// A user folder of the XDG base directory rules: the variable's value when it is an absolute
// path (empty means unset, and a relative path is invalid and ignored), else `under_home`
// below an absolute $HOME; empty when neither is usable.
std::filesystem::path xdg_home(const EnvReader& env, std::string_view variable, std::string_view under_home);
// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share (see xdg_home).
std::filesystem::path data_home(const EnvReader& env);

struct Options {
  // The application identifier ("dev.vesk.orba"); its last dot-separated part names the
  // application folder under <data home>/vesk.
  std::string app_id;
  // Base folder; empty: no data folder, the document stays in memory.
  std::filesystem::path data_home;
  // What paces the retries of a failed save; null: the system clock.
  const vesk::Clock* clock = nullptr;
  // Writes the file whole (the atomic writer unless a test needs a failing disk).
  using Writer =
      std::function<std::expected<void, vesk::IoError>(const std::filesystem::path&, std::string_view, mode_t)>;
  Writer write;
  // A folder of the application's own, inside its folder, that holds the file instead (a demo
  // start keeps its document apart from the user's); empty: the application folder itself.
  // One folder name, never a path.
  std::string subfolder{};
};

// The wait before retrying after the given number of failed saves in a row: one second,
// doubling, at most a minute.
vesk::Clock::duration retry_delay(unsigned failures) noexcept;

enum class OpenOutcome {
  New,         // no file yet; the first change creates it
  Loaded,      // the file was loaded
  MovedAside,  // the file could not be loaded; it was moved aside and a fresh document started
  MemoryOnly,  // no data folder, or the file could not be used safely; nothing is written
};

struct SaveError {
  std::string message;
};

class Store final : public vesk_ui::SharedDocument {
 public:
  Store() = default;
  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;

  automerge::AutoCommit& document() noexcept { return doc_; }
  const automerge::AutoCommit& document() const noexcept { return doc_; }

  // The frame loop's side: the document every frame, and a save after the frame.
  automerge::AutoCommit* doc() override { return &doc_; }
  void save_if_changed() override { (void)write_if_changed(); }
  void flush() override { (void)write_if_changed(true); }
  vesk_ui::DocumentSaveState save_state() const noexcept override;
  // The end of the back-off while a save is pending (on the store's clock).
  std::optional<vesk::Clock::time_point> save_retry_at() const noexcept override;

  // Writes the document when it changed since the last successful save or load (its heads
  // differ); true when it wrote. Costs two integer comparisons when nothing changed and no
  // save is pending, so the frame loop calls it every frame. In memory-only mode it never
  // writes. A failure is logged and returned, the file keeps its previous content and the
  // save stays pending: the next change retries at once, a call without a change once the
  // back-off has passed, and `force` (the closing flush) at once.
  std::expected<bool, SaveError> write_if_changed(bool force = false);
  bool save_pending() const noexcept { return failures_ > 0; }

  bool persisted() const noexcept { return persisted_; }
  OpenOutcome outcome() const noexcept { return outcome_; }
  // The document's file (also when memory-only because the file could not be used).
  const std::filesystem::path& path() const noexcept { return path_; }
  // Where an unloadable file was moved (MovedAside only).
  const std::filesystem::path& moved_to() const noexcept { return moved_to_; }

 private:
  friend Store open_with(const Options& options);

  automerge::AutoCommit doc_;
  std::filesystem::path path_;
  std::filesystem::path moved_to_;
  OpenOutcome outcome_ = OpenOutcome::MemoryOnly;
  bool persisted_ = false;
  std::size_t saved_changes_ = 0;  // change count when last looked at
  std::vector<automerge::ChangeHash> saved_heads_;  // heads of what the file holds
  const vesk::Clock* clock_ = nullptr;
  Options::Writer write_;
  unsigned failures_ = 0;  // failed saves in a row; non-zero: a save is pending
  vesk::Clock::time_point retry_at_{};
};

// Opens <data home>/vesk/<app folder>[/<subfolder>]/library.automerge. Never fails (see above).
Store open_with(const Options& options);

// The launcher's opener (`vesk_ui::DocumentOpener`): the same, with the data folder taken
// from the process environment. It always returns a document.
std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> open(
    std::string_view application_id);
// The same in a folder of the application's own (`Options::subfolder`).
std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> open_in(
    std::string_view application_id, std::string_view subfolder);

}  // namespace vesk::persist
