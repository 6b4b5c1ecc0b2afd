#pragma once
// The client's cache file: what it learned from the site between runs. One JSON object:
// "clients" (a version entry per client type), "deobf" (player-script data, kept as read),
// "oauth_token" and "auth_cookie" (only when stored).
//
// Entries carry their update time, a time before which no new fetch is tried, and the
// client package version under which the last fetch failed. Times are Unix seconds in
// memory and RFC 3339 texts in the file.

#include <sys/types.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarnet/src/client/client_type.h"
#include "quarnet/src/client/error.h"

namespace quarnet {

namespace response {
struct OauthTokenResponse;
}

// Failures are recorded against this client package version.
inline constexpr std::string_view kPackageVersion = "0.11.4";

template <class T>
struct CacheEntry {
  std::optional<std::int64_t> last_update;
  std::optional<std::int64_t> retry_at;
  std::optional<std::string> failed_version;
  std::optional<T> data;

  static CacheEntry fresh(T value, std::int64_t now) { return CacheEntry{now, std::nullopt, std::nullopt, std::move(value)}; }

  // The data when it was updated within the last day.
  const T* get_fresh(std::int64_t now) const {
    return data && last_update.value_or(0) > now - 86400 ? &*data : nullptr;
  }
  // A new fetch may be tried: no retry time, or it has passed, or the failure was recorded
  // under another package version.
  bool retry_allowed(std::int64_t now) const {
    return !retry_at || now > *retry_at || (failed_version && *failed_version != kPackageVersion);
  }
  void mark_retry(std::int64_t now, std::int64_t hours) {
    retry_at = now + hours * 3600;
    failed_version = std::string(kPackageVersion);
  }
  bool operator==(const CacheEntry&) const = default;
};

struct ClientData {
  std::string version;
  bool operator==(const ClientData&) const = default;
};

// The stream decoder's player-script data; never filled here, written back as read.
struct PlayerData {
  std::string js_url;
  std::string sig_fn;
  std::string nsig_fn;
  std::string sts;
  bool operator==(const PlayerData&) const = default;
};

// The TV login's token. A secret: no debug form, wiped when dropped.
struct OauthToken {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;

  OauthToken() = default;
  OauthToken(std::string access, std::string refresh, std::int64_t expires)
      : access_token(std::move(access)), refresh_token(std::move(refresh)), expires_at(expires) {}
  OauthToken(const OauthToken&) = default;
  OauthToken(OauthToken&&) noexcept = default;
  OauthToken& operator=(const OauthToken&) = default;
  OauthToken& operator=(OauthToken&&) noexcept = default;
  ~OauthToken();
  bool operator==(const OauthToken&) const = default;

  // The token a reply gives: its access token, its refresh token (else the one held
  // before) and its expiry from `now`; the error form becomes an authentication error
  // carrying the OAuth error text.
  static std::expected<OauthToken, Error> from_response(const response::OauthTokenResponse& reply,
                                                        std::string_view held_refresh_token, std::int64_t now);
};

// The login cookie of the web client types. A secret, like the token.
struct AuthCookie {
  std::string cookie;
  std::optional<std::string> channel_syncid;
  std::optional<std::string> user_syncid;
  std::optional<std::string> session_index;

  AuthCookie() = default;
  explicit AuthCookie(std::string c) : cookie(std::move(c)) {}
  AuthCookie(const AuthCookie&) = default;
  AuthCookie(AuthCookie&&) noexcept = default;
  AuthCookie& operator=(const AuthCookie&) = default;
  AuthCookie& operator=(AuthCookie&&) noexcept = default;
  ~AuthCookie();
  bool operator==(const AuthCookie&) const = default;
};

// Everything the file holds.
struct CacheSnapshot {
  std::array<CacheEntry<ClientData>, kClientTypes.size()> clients;
  CacheEntry<PlayerData> deobf;
  std::optional<OauthToken> oauth_token;
  std::optional<AuthCookie> auth_cookie;
  bool operator==(const CacheSnapshot&) const = default;
};

// Compact JSON, members in the file's order, "clients" in client-type order.
std::string serialize_cache(const CacheSnapshot& snapshot);

// Reads a file's text. Lenient inside: a member of the wrong kind, a time that does not
// parse or a version that fails the version check counts as absent. Nothing when the text is
// not a JSON object at all.
std::optional<CacheSnapshot> parse_cache(std::string_view text);

// Where the text lives. `read` answers nothing when there is nothing usable; `write` never
// reports to the caller.
class CacheStorage {
 public:
  virtual ~CacheStorage() = default;
  virtual std::optional<std::string> read() = 0;
  virtual void write(const std::string& text) = 0;
};

// A file written whole and atomically at 0600 (folders 0700). Reading follows no symbolic
// link and stops at 1 MiB; an unreadable file logs one WARN.
class FileStorage final : public CacheStorage {
 public:
  explicit FileStorage(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::string> read() override;
  void write(const std::string& text) override;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  // Something is at the path that is not a readable regular file of ours (a link, a pipe, a
  // folder, another user's file): it is left as it is and nothing is written this run.
  bool refused_ = false;
};

inline constexpr std::size_t kMaxCacheFileSize = std::size_t{1} << 20;

// $XDG_CACHE_HOME/vesk/orba/quarnet.json, else ~/.cache/vesk/orba/quarnet.json; nothing
// when neither a cache home nor a home folder is known. `getenv` is injectable.
std::optional<std::filesystem::path> default_cache_path(
    const std::function<const char*(const char*)>& getenv = [](const char* n) -> const char* { return std::getenv(n); });

}  // namespace quarnet
