/*
 * Opens and saves one application's shared Automerge document. open_with builds a Store: it picks
 * the clock and the writer, derives <data home>/vesk/<app folder>[/<subfolder>]/library.automerge,
 * checks the folder and the file, and settles on one of four outcomes, reading the bytes only once
 * every check passes. The Store then keeps the change count and heads it loaded, and
 * write_if_changed compares against them to decide whether to save. A failed save raises a failure
 * count that sets both the back-off (retry_delay) and what save_state reports.
 */
#include "vesk/persist/persist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vesk/core/atomic_file.h"
#include "vesk/core/log.h"
#include "vesk/core/unique_fd.h"

namespace vesk::persist {
namespace {

constexpr std::string_view kLogTarget = "vesk::persist";
// Aside names tried: library.automerge.unreadable, then .unreadable-2 up to .unreadable-100; past
// that the file cannot be moved aside.
constexpr int kMaxAsideNames = 100;

std::string errno_text(int e) { return std::strerror(e); }

// Rejects anything that could reach past one folder level: empty, ".", "..", a slash or an
// embedded NUL.
bool is_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string app_folder(std::string_view app_id) {
  const auto dot = app_id.rfind('.');
  // Takes the part after the last dot: "dev.vesk.orba" gives "orba", an id without a dot is taken
  // whole, and "dev." gives an empty name, which becomes "app" below.
  std::string name(dot == std::string_view::npos ? app_id : app_id.substr(dot + 1));
  // A folder name, never a path: anything else falls back to a fixed name.
  if (!is_folder_name(name)) name = "app";
  return name;
}

// Renames the file to a free name beside it, never replacing anything.
std::optional<std::string> move_aside(int dir, const std::string& name) {
  for (int i = 1; i <= kMaxAsideNames; ++i) {
    std::string aside = name + ".unreadable";
    if (i > 1) aside += "-" + std::to_string(i);
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting an earlier aside file, so the loop
    // tries the next suffix; any other error ends the attempt.
    if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

EnvReader process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::filesystem::path xdg_home(const EnvReader& env, std::string_view variable, std::string_view under_home) {
  // A relative or empty value is skipped as if unset, and $HOME must be absolute too.
  if (auto xdg = env(variable); xdg && xdg->starts_with('/')) return *xdg;
  if (auto home = env("HOME"); home && home->starts_with('/')) return std::filesystem::path(*home) / under_home;
  return {};
}

std::filesystem::path data_home(const EnvReader& env) { return xdg_home(env, "XDG_DATA_HOME", ".local/share"); }

std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> open(
    std::string_view application_id) {
  return open_in(application_id, {});
}

std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> open_in(
    std::string_view application_id, std::string_view subfolder) {
  return std::make_unique<Store>(open_with(
      Options{std::string(application_id), data_home(process_env()), nullptr, {}, std::string(subfolder)}));
}

vesk::Clock::duration retry_delay(unsigned failures) noexcept {
  // A count of 0 or 1 waits one second, 2 waits 2 s and 3 waits 4 s; the doubling count stops at
  // 6, and 2^6 = 64 s is then cut to the one-minute cap.
  const unsigned doublings = failures == 0 ? 0 : std::min(failures - 1, 6u);
  return std::min<vesk::Clock::duration>(std::chrono::seconds(1) * (1u << doublings), std::chrono::minutes(1));
}

Store open_with(const Options& options) {
  auto log = vesk::log(kLogTarget);
  Store store;
  store.clock_ = options.clock ? options.clock : &vesk::system_clock();
  store.write_ = options.write ? options.write : Options::Writer(vesk::write_creating_parent_with_mode);
  // path_ stays empty here, so save_state reports Saved: there is no file the person could mend.
  if (options.data_home.empty()) {
    log->warn("no data folder; the shared library document is kept in memory only");
    return store;
  }
  std::filesystem::path folder = options.data_home / "vesk" / app_folder(options.app_id);
  if (!options.subfolder.empty()) {
    // A name that is no folder name would reach elsewhere: the document stays in memory.
    if (!is_folder_name(options.subfolder)) {
      log->warn("shared library document kept in memory only; not a folder name subfolder={}", options.subfolder);
      return store;
    }
    folder /= options.subfolder;
  }
  // path_ is set before the checks, so a store that ends memory-only still names the file it
  // refused.
  store.path_ = folder / kFileName;
  const std::string name(kFileName);
  const std::string path_text = store.path_.string();

  // In memory for this run; the file stays exactly as it is.
  const auto memory_only = [&](std::string_view why) {
    // memory_only, fresh and set_aside each move the store out, so only one of them may run on a
    // path, and its result is returned at once.
    log->warn(
        "shared library document kept in memory only; the file is left untouched path={} error={}",
        path_text, why);
    store.outcome_ = OpenOutcome::MemoryOnly;
    store.persisted_ = false;
    return std::move(store);
  };
  const auto fresh = [&] {
    store.outcome_ = OpenOutcome::New;
    store.persisted_ = true;
    return std::move(store);
  };

  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    // ENOENT means nothing was saved yet, and the writer creates the folders on the first save;
    // any other error keeps the run in memory.
    if (errno == ENOENT) return fresh();
    return memory_only("cannot open the folder: " + errno_text(errno));
  }
  vesk::remove_stale_temporaries(store.path_);
  struct stat before {};
  // AT_SYMLINK_NOFOLLOW stats a symbolic link itself, so a link fails the regular-file test below
  // and is never followed.
  if (::fstatat(dir.get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return fresh();
    return memory_only("cannot inspect the file: " + errno_text(errno));
  }
  if (!S_ISREG(before.st_mode)) return memory_only("not a regular file");
  if (before.st_uid != ::geteuid()) return memory_only("the file belongs to another user");

  // Could not be loaded: keep the bytes on disk under another name and start afresh.
  const auto set_aside = [&](std::string_view why) {
    // With no free aside name, or a failed rename, the file stays where it is and the run stays in
    // memory.
    auto aside = move_aside(dir.get(), name);
    if (!aside) return memory_only(std::string(why) + "; and it could not be moved aside");
    store.moved_to_ = folder / *aside;
    log->warn(
        "shared library document could not be loaded; moved aside, starting a new one path={} "
        "moved_to={} error={}",
        path_text, store.moved_to_.string(), why);
    store.outcome_ = OpenOutcome::MovedAside;
    store.persisted_ = true;
    return std::move(store);
  };
  if (static_cast<std::uintmax_t>(before.st_size) > kMaxFileBytes) {
    return set_aside("the file exceeds the size limit");
  }

  // Non-blocking: a pipe put in place since the look above would otherwise hold the start in
  // the open until someone writes to it. The descriptor's own type is checked next.
  UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return memory_only("cannot open the file: " + errno_text(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return memory_only("cannot inspect the file: " + errno_text(errno));
  // Device and inode must match the earlier fstatat, so a file swapped in between the two looks is
  // refused instead of read.
  if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino ||
      st.st_uid != ::geteuid()) {
    return memory_only("the file changed while opening");
  }
  // Only a mode other than 0600 is changed; if the change fails, the run stays in memory.
  if ((st.st_mode & 0777) != 0600 && ::fchmod(file.get(), 0600) != 0) {
    return memory_only("cannot make the file private: " + errno_text(errno));
  }

  auto read = read_up_to(file.get(), static_cast<std::size_t>(st.st_size), kMaxFileBytes);
  if (!read) return memory_only("cannot read the file: " + errno_text(read.error()));
  std::string& bytes = *read;
  // The size is checked again on the bytes actually read, since the file may have grown after the
  // stat.
  if (bytes.size() > kMaxFileBytes) return set_aside("the file exceeds the size limit");

  auto doc = automerge::AutoCommit::load(bytes);
  if (!doc) return set_aside(doc.error().to_string());
  store.doc_ = std::move(*doc);
  // With the loaded change count and heads recorded, the first write_if_changed finds nothing new
  // and does not rewrite the file.
  store.saved_changes_ = store.doc_.change_count();
  store.saved_heads_ = store.doc_.get_heads();
  store.outcome_ = OpenOutcome::Loaded;
  store.persisted_ = true;
  return store;
}

vesk_ui::DocumentSaveState Store::save_state() const noexcept {
  // When not persisted, an empty path_ means no data folder or a refused subfolder, and a set
  // path_ means a file was found and refused.
  if (!persisted_) {
    // Only a file that is there and refused is worth a word: without a data folder there is
    // nothing the person could mend.
    return path_.empty() ? vesk_ui::DocumentSaveState::Saved : vesk_ui::DocumentSaveState::NotSaved;
  }
  return failures_ > 0 ? vesk_ui::DocumentSaveState::Retrying : vesk_ui::DocumentSaveState::Saved;
}

std::optional<vesk::Clock::time_point> Store::save_retry_at() const noexcept {
  if (!persisted_ || failures_ == 0) return std::nullopt;
  return retry_at_;
}

std::expected<bool, SaveError> Store::write_if_changed(bool force) {
  if (!persisted_) return false;
  // No pending operations and an unchanged change count mean nothing happened since the last look;
  // with no failures as well, this is the cheap exit taken every frame.
  const bool looked = doc_.pending_ops() == 0 && doc_.change_count() == saved_changes_;
  if (looked && failures_ == 0) return false;
  std::vector<automerge::ChangeHash> heads = doc_.get_heads();
  // Updated before the early returns below, so the next call takes the cheap exit unless something
  // changes again.
  saved_changes_ = doc_.change_count();
  if (heads == saved_heads_) {
    failures_ = 0;  // what failed to save is what the file already holds
    return false;
  }
  // A pending save without a new change waits out its back-off; a change or the closing
  // flush tries at once.
  if (looked && !force && clock_->now() < retry_at_) return false;

  const auto failed = [&](std::string message) -> std::expected<bool, SaveError> {
    ++failures_;
    // Each failure in a row lengthens the wait: the first retries after 1 s, the third after 4 s.
    retry_at_ = clock_->now() + retry_delay(failures_);
    vesk::log(kLogTarget)
        ->warn("could not save the shared library document; kept in memory, trying again path={} error={} "
               "failures={}",
               path_.string(), message, failures_);
    return std::unexpected(SaveError{std::move(message)});
  };
  const std::vector<std::uint8_t> bytes = doc_.save();
  // An oversized document is not written, so the file keeps its last content; this counts as a
  // failure and is retried.
  if (bytes.size() > kMaxFileBytes) {
    return failed("the shared library document exceeds its size limit; the file keeps its previous content");
  }
  auto written = write_(path_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
  if (!written) return failed(written.error().message());
  if (failures_ > 0) {
    vesk::log(kLogTarget)->info("saved the shared library document again path={}", path_.string());
  }
  failures_ = 0;
  // Only a successful write moves saved_heads_, so the comparison above measures against what was
  // last written or loaded.
  saved_heads_ = std::move(heads);
  return true;
}

}  // namespace vesk::persist
