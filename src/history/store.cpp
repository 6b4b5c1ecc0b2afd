// The history owner's identity and the owner-history file: opening with every check, saving,
// and putting back an earlier state.

#include "src/history/store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "lib/blake3/blake3.h"
#include "lib/text/utf8.h"
#include "src/library/apply.h"
#include "vesk/core/atomic_file.h"
#include "vesk/core/log.h"
#include "vesk/core/unique_fd.h"

namespace orba {
namespace {

constexpr std::string_view kOwnerPrefix = "user:";
constexpr std::size_t kMaxOwnerFileBytes = 4096;

std::string errno_text(std::string_view what, int code) {
  return std::string(what) + ": " + std::strerror(code);
}

// ---- Owner identity ------------------------------------------------------------------------

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  std::string out(2 * bytes.size() + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::string fresh_owner_id() {
  uuid_t id;
  uuid_generate_random(id);
  return std::string(kOwnerPrefix) + hex_lower(std::span<const std::uint8_t>(id, sizeof id));
}

// A folder under the shared temporary folder is used only when it is a real folder of this
// user (or not there yet): anyone may create /tmp/vesk before us.
bool temp_folder_is_ours(const std::filesystem::path& dir, bool& exists) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    exists = false;
    return errno == ENOENT;
  }
  exists = true;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The owner file, or nothing when its folders must not be used.
std::optional<std::filesystem::path> owner_file_path(const vesk::persist::EnvReader& env) {
  if (auto home = vesk::persist::data_home(env); !home.empty()) {
    return home / "vesk" / "orba" / "history-owner";
  }
  std::filesystem::path tmp = "/tmp";
  if (auto t = env("TMPDIR"); t && !t->empty() && (*t)[0] == '/') tmp = *t;
  bool exists = true;
  for (const std::filesystem::path& dir : {tmp / "vesk", tmp / "vesk" / "orba"}) {
    if (!exists) break;  // a missing folder holds nothing
    if (!temp_folder_is_ours(dir, exists)) return std::nullopt;
  }
  return tmp / "vesk" / "orba" / "history-owner";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The owner file's content when it holds an id; `problem` is set when the path holds
// something that must be left alone (anything but a missing file or a regular file of ours).
std::optional<std::string> read_owner_file(const std::filesystem::path& path, std::optional<std::string>& problem) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) {
    // A missing file, or a missing folder above it, holds nothing to keep.
    if (errno != ENOENT && errno != ENOTDIR) problem = errno_text("inspect the owner file", errno);
    return std::nullopt;
  }
  if (S_ISLNK(before.st_mode)) {
    problem = "the owner file is a symbolic link";
    return std::nullopt;
  }
  if (!S_ISREG(before.st_mode)) {
    problem = "the owner file is not a regular file";
    return std::nullopt;
  }
  if (before.st_uid != ::geteuid()) {
    problem = "the owner file belongs to another user";
    return std::nullopt;
  }
  vesk::UniqueFd f(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!f.valid()) {
    problem = errno_text("open the owner file", errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || !same_file(st, before)) {
    problem = "the owner file changed while it was read";
    return std::nullopt;
  }
  auto text = vesk::read_up_to(f.get(), static_cast<std::size_t>(st.st_size), kMaxOwnerFileBytes);
  if (!text) {
    problem = errno_text("read the owner file", text.error());
    return std::nullopt;
  }
  // A readable file of ours that holds no id is replaced by a fresh one, as is a missing one.
  if (text->size() > kMaxOwnerFileBytes) return std::nullopt;
  if (!text::is_valid_utf8(*text) || !text->starts_with(kOwnerPrefix) ||
      text->size() < kOwnerPrefix.size() + 1) {
    return std::nullopt;
  }
  return std::move(*text);
}

// An environment variable that is set and valid Unicode.
std::optional<std::string> env_text(const vesk::persist::EnvReader& env, std::string_view name) {
  auto v = env(name);
  if (!v || !text::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

// "user:" + FNV-1a 64 of "<user>@<host>"; nothing when both are empty.
std::optional<std::string> user_and_host_id(const vesk::persist::EnvReader& env) {
  std::string name;
  if (auto user = env_text(env, "USER")) {
    name = std::move(*user);
  } else if (auto username = env_text(env, "USERNAME")) {
    name = std::move(*username);
  }
  const std::string joined = name + "@" + env_text(env, "HOSTNAME").value_or("");
  if (joined == "@") return std::nullopt;
  return std::string(kOwnerPrefix) + Fnv1a64().add(joined).hex();
}

// Whether a history file (or anything) is there for this owner id.
bool has_history(const vesk::persist::EnvReader& env, std::string_view owner_id) {
  const std::filesystem::path home = vesk::persist::data_home(env);
  struct stat st {};
  return !home.empty() && ::lstat(owner_history_path(home, owner_id).c_str(), &st) == 0;
}

// ---- Store ---------------------------------------------------------------------------------

OwnerHistoryStore recover(const std::filesystem::path& path, std::string_view error) {
  vesk::log(kHistoryLogTarget)
      ->warn("owner history recovery required; refusing to overwrite existing store path={} error={}",
             path.string(), error);
  OwnerHistoryStore store;
  store.recovery_required = true;
  return store;
}

}  // namespace

std::string history_owner_id() { return history_owner_id(OwnerIdSources{}); }

std::string history_owner_id(const OwnerIdSources& sources) { return history_owner(sources).id; }

std::optional<std::string> existing_history_owner(const OwnerIdSources& sources) {
  if (sources.load_identity) {
    if (auto identity = sources.load_identity()) return std::string(kOwnerPrefix) + hex_lower(identity->key);
  }
  const auto file = owner_file_path(sources.env);
  if (!file) return std::nullopt;
  vesk::remove_stale_temporaries(*file);
  std::optional<std::string> problem;
  return read_owner_file(*file, problem);
}

OwnerIdentity history_owner(const OwnerIdSources& sources) {
  if (sources.load_identity) {
    if (auto identity = sources.load_identity()) {
      return {std::string(kOwnerPrefix) + hex_lower(identity->key), std::nullopt};
    }
  }

  const std::optional<std::string> user_and_host = user_and_host_id(sources.env);
  std::optional<std::string> problem;
  if (auto file = owner_file_path(sources.env)) {
    vesk::remove_stale_temporaries(*file);
    if (auto stored = read_owner_file(*file, problem)) return {std::move(*stored), std::nullopt};
    if (!problem) {
      // A start that could not write the owner file kept its history under the user-and-host
      // id: that history is this owner's, so its id is the one to keep.
      const bool kept = user_and_host && has_history(sources.env, *user_and_host);
      std::string id = kept ? *user_and_host : fresh_owner_id();
      auto written = sources.write(*file, id, 0600);
      if (written) return {std::move(id), std::nullopt};
      if (user_and_host) id = *user_and_host;
      // Without a user and host name the id is a fresh one, which the next start cannot find
      // unless this run writes it.
      vesk::log(kHistoryLogTarget)
          ->warn("could not write the history owner file; watch history is kept under {} id meanwhile "
                 "path={} error={}",
                 user_and_host ? "the user-and-host" : "a fresh", file->string(), written.error().message());
      return {std::move(id), std::nullopt, true};
    }
    vesk::log(kHistoryLogTarget)
        ->warn("history owner file left untouched; watch history is not saved this run path={} error={}",
               file->string(), *problem);
  }
  return {user_and_host.value_or(fresh_owner_id()), std::move(problem)};
}

bool save_owner_id(const OwnerIdSources& sources, std::string_view id) {
  const auto file = owner_file_path(sources.env);
  if (!file) return false;
  std::optional<std::string> problem;
  if (auto stored = read_owner_file(*file, problem)) return *stored == id;
  if (problem || !sources.write(*file, id, 0600)) return false;
  vesk::log(kHistoryLogTarget)->info("wrote the history owner file path={}", file->string());
  return true;
}

bool OwnerHistoryLoad::wait_to_begin() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return start_ != Start::Waiting; });
  return start_ == Start::Begun;
}

void OwnerHistoryLoad::finish(OwnerHistoryStore store) {
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    store_ = std::move(store);
    done_ = true;
  }
  changed_.notify_all();
  // Stored first: a loop woken now finds the store ready.
  if (wake_.authorize_publication()) wake_.wake();
}

void OwnerHistoryLoad::begin() {
  {
    std::lock_guard lock(mutex_);
    if (start_ != Start::Waiting) return;
    start_ = Start::Begun;
  }
  changed_.notify_all();
}

void OwnerHistoryLoad::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (start_ != Start::Waiting) return;
    start_ = Start::CalledOff;
  }
  changed_.notify_all();
}

bool OwnerHistoryLoad::waiting_to_begin() const {
  std::lock_guard lock(mutex_);
  return start_ == Start::Waiting;
}

bool OwnerHistoryLoad::ready() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::optional<OwnerHistoryStore> OwnerHistoryLoad::take() {
  begin();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_ || start_ == Start::CalledOff; });
  return std::exchange(store_, std::nullopt);
}

OwnerHistoryStore new_history_doc() { return OwnerHistoryStore{}; }

OwnerHistoryStore owner_file_recovery(std::string_view problem) {
  vesk::log(kHistoryLogTarget)->warn("owner history recovery required; the owner file is unusable error={}", problem);
  OwnerHistoryStore store;
  store.recovery_required = true;
  return store;
}

std::filesystem::path owner_history_path(const std::filesystem::path& data_home,
                                         std::string_view owner_id, std::string_view subfolder) {
  std::filesystem::path folder = data_home / "vesk" / "orba";
  if (!subfolder.empty()) folder /= subfolder;
  return folder / "history" / (blake3::to_hex(blake3::hash(owner_id)) + ".automerge");
}

OwnerHistoryStore open_owner_history(std::string_view owner_id,
                                     const std::filesystem::path& data_home, std::string_view subfolder) {
  if (data_home.empty()) return new_history_doc();
  const std::filesystem::path path = owner_history_path(data_home, owner_id, subfolder);
  vesk::remove_stale_temporaries(path);

  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) {
    if (errno == ENOENT) {
      OwnerHistoryStore store;
      store.path = path;
      return store;
    }
    vesk::log(kHistoryLogTarget)
        ->warn("could not inspect owner history store; persistence disabled path={} error={}",
               path.string(), errno_text("inspect", errno));
    OwnerHistoryStore store;
    store.recovery_required = true;
    return store;
  }
  if (!S_ISREG(before.st_mode)) return recover(path, "history target is not a regular file");
  if (before.st_uid != ::geteuid())
    return recover(path, "history file is not owned by the current user");
  if (static_cast<std::uintmax_t>(before.st_size) > kMaxHistoryFileBytes)
    return recover(path, "history file exceeds size limit");

  // Non-blocking, so a file swapped for a pipe after the check cannot hang the start.
  vesk::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return recover(path, errno_text("open", errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return recover(path, errno_text("inspect", errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxHistoryFileBytes ||
      st.st_uid != ::geteuid() || !same_file(st, before)) {
    return recover(path, "history target changed while opening");
  }
  if ((st.st_mode & 0777) != 0600) {
    if (::fchmod(file.get(), 0600) != 0) return recover(path, errno_text("set permissions", errno));
    if (::fstat(file.get(), &st) != 0) return recover(path, errno_text("inspect", errno));
    if ((st.st_mode & 0777) != 0600)
      return recover(path, "could not enforce owner-only history file permissions");
  }

  auto bytes = vesk::read_up_to(file.get(), static_cast<std::size_t>(st.st_size), kMaxHistoryFileBytes);
  if (!bytes) return recover(path, errno_text("read", bytes.error()));
  file.reset();
  if (bytes->size() > kMaxHistoryFileBytes) return recover(path, "history read exceeds size limit");

  auto doc = automerge::AutoCommit::load(*bytes);
  if (!doc) return recover(path, doc.error().to_string());
  OwnerHistoryStore store;
  store.document = std::move(*doc);
  store.path = path;
  return store;
}

std::expected<void, HistoryError> persist_owner_history(OwnerHistoryStore& store) {
  if (!store.path) {
    if (store.recovery_required)
      return std::unexpected(HistoryError{"owner history persistence is disabled pending recovery"});
    return {};
  }
  const std::filesystem::path& path = *store.path;
  if (!path.has_parent_path()) return std::unexpected(HistoryError{"history path has no parent"});
  // A missing folder is made private; one that exists keeps the mode its user gave it (a folder
  // made read-only refuses the save, as it should).
  if (auto made = vesk::create_private_folders(path.parent_path()); !made)
    return std::unexpected(HistoryError{made.error().message(), true});

  const std::vector<std::uint8_t> bytes = store.document.save();
  if (bytes.size() > kMaxHistoryFileBytes)
    return std::unexpected(HistoryError{"history store exceeds its size limit"});
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto written = store.write ? store.write(path, content, 0600)
                             : vesk::write_creating_parent_with_mode(path, content, 0600);
  if (!written) return std::unexpected(HistoryError{written.error().message(), true});
  store.unsaved = false;
  return {};
}

void restore_owner_history(OwnerHistoryStore& store, std::span<const std::uint8_t> saved) {
  auto doc = automerge::AutoCommit::load(saved);
  if (!doc) {
    vesk::log(kHistoryLogTarget)
        ->error("could not restore owner history after persistence failure restore_error={}",
                doc.error().to_string());
    return;
  }
  store.document = std::move(*doc);
}

}  // namespace orba
