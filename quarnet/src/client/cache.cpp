/*
 * Keeps the client cache in a JSON file. serialize_cache and parse_cache convert between
 * CacheSnapshot and text, FileStorage reads and writes the file, and default_cache_path chooses
 * where it lives. The per-client entries and the deobf entry share the write_entry and read_entry
 * templates, each given a function for its own data. The OAuth token and auth cookie are wiped by
 * their destructors. FileStorage's refused_ flag, set when the path is not this user's regular
 * file or cannot be opened for a reason other than absence, makes later writes skip the file.
 */
#include "quarnet/src/client/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/json/read.h"
#include "lib/json/write.h"
#include "lib/secret/wipe.h"
#include "quarnet/src/util/patterns.h"
#include "quarnet/src/util/time.h"
#include "vesk/core/atomic_file.h"
#include "vesk/core/log.h"

namespace quarnet {
namespace {

// ---- writing

void write_client_data(json::Writer& w, const ClientData& d) {
  w.begin_object().key("version").string(d.version).end_object();
}

void write_player_data(json::Writer& w, const PlayerData& d) {
  w.begin_object();
  w.key("js_url").string(d.js_url).key("sig_fn").string(d.sig_fn);
  w.key("nsig_fn").string(d.nsig_fn).key("sts").string(d.sts);
  w.end_object();
}

template <class T, class WriteData>
void write_entry(json::Writer& w, const CacheEntry<T>& e, WriteData write_data) {
  w.begin_object();
  // Absent optional fields are left out, while data is always written, as null when absent.
  if (e.last_update) w.key("last_update").string(format_rfc3339(*e.last_update));
  if (e.retry_at) w.key("retry_at").string(format_rfc3339(*e.retry_at));
  if (e.failed_version) w.key("failed_version").string(*e.failed_version);
  w.key("data");
  if (e.data) {
    write_data(w, *e.data);
  } else {
    w.null();
  }
  w.end_object();
}

// ---- reading

std::optional<std::string> string_member(json::Object o, std::string_view key) {
  auto m = json::member(o, key);
  if (!m) return std::nullopt;
  auto s = json::as_string(*m);
  if (!s) return std::nullopt;
  return std::string(*s);
}

std::optional<json::Object> object_member(json::Object o, std::string_view key) {
  auto m = json::member(o, key);
  if (!m || !m->is_object()) return std::nullopt;
  return json::Object(*m);
}

std::optional<std::int64_t> time_member(json::Object o, std::string_view key) {
  auto s = string_member(o, key);
  // A missing or unparseable time counts as absent rather than failing the entry.
  return s ? parse_rfc3339(*s) : std::nullopt;
}

template <class T, class ReadData>
CacheEntry<T> read_entry(json::Object o, ReadData read_data) {
  CacheEntry<T> e;
  e.last_update = time_member(o, "last_update");
  e.retry_at = time_member(o, "retry_at");
  e.failed_version = string_member(o, "failed_version");
  // data is read only when it is an object; read_data can still reject it, which leaves data empty
  // while the times and failed_version are kept.
  if (auto data = object_member(o, "data")) e.data = read_data(*data);
  return e;
}

std::optional<ClientData> read_client_data(json::Object o) {
  auto v = string_member(o, "version");
  // Versions go into headers: one that fails the check counts as absent.
  if (!v || !is_valid_client_version(*v)) return std::nullopt;
  return ClientData{*v};
}

std::optional<PlayerData> read_player_data(json::Object o) {
  auto js = string_member(o, "js_url");
  auto sig = string_member(o, "sig_fn");
  auto nsig = string_member(o, "nsig_fn");
  auto sts = string_member(o, "sts");
  // All four fields are required; if any is missing or not a string, the entry has no data.
  if (!js || !sig || !nsig || !sts) return std::nullopt;
  return PlayerData{*js, *sig, *nsig, *sts};
}

std::optional<OauthToken> read_token(json::Object o) {
  auto access = string_member(o, "access_token");
  auto refresh = string_member(o, "refresh_token");
  auto expires = time_member(o, "expires_at");
  if (!access || !refresh || !expires) return std::nullopt;
  OauthToken t(std::move(*access), std::move(*refresh), *expires);
  // The optionals are wiped after their text is moved into the token.
  secret::wipe(access);
  secret::wipe(refresh);
  return t;
}

std::optional<AuthCookie> read_cookie(json::Object o) {
  auto cookie = string_member(o, "cookie");
  if (!cookie) return std::nullopt;
  AuthCookie c(std::move(*cookie));
  c.channel_syncid = string_member(o, "channel_syncid");
  c.user_syncid = string_member(o, "user_syncid");
  c.session_index = string_member(o, "session_index");
  return c;
}

}  // namespace

OauthToken::~OauthToken() {
  secret::wipe(access_token);
  secret::wipe(refresh_token);
}

AuthCookie::~AuthCookie() {
  secret::wipe(cookie);
  secret::wipe(channel_syncid);
  secret::wipe(user_syncid);
  secret::wipe(session_index);
}

std::string serialize_cache(const CacheSnapshot& s) {
  json::Writer w;
  w.begin_object();
  w.key("clients").begin_object();
  for (ClientType t : kClientTypes) {
    const auto& entry = s.clients[index_of(t)];
    // Entries equal to a default entry carry nothing and are left out of the file.
    if (entry == CacheEntry<ClientData>{}) continue;
    w.key(cache_key(t));
    write_entry(w, entry, write_client_data);
  }
  w.end_object();
  w.key("deobf");
  write_entry(w, s.deobf, write_player_data);
  if (s.oauth_token) {
    w.key("oauth_token").begin_object();
    w.key("access_token").string(s.oauth_token->access_token);
    w.key("refresh_token").string(s.oauth_token->refresh_token);
    w.key("expires_at").string(format_rfc3339(s.oauth_token->expires_at));
    w.end_object();
  }
  if (s.auth_cookie) {
    const AuthCookie& c = *s.auth_cookie;
    w.key("auth_cookie").begin_object().key("cookie").string(c.cookie);
    if (c.channel_syncid) w.key("channel_syncid").string(*c.channel_syncid);
    if (c.user_syncid) w.key("user_syncid").string(*c.user_syncid);
    if (c.session_index) w.key("session_index").string(*c.session_index);
    w.end_object();
  }
  w.end_object();
  return std::move(w).take();
}

std::optional<CacheSnapshot> parse_cache(std::string_view text) {
  // The file may hold the login token and cookie: read where nothing keeps a copy of them.
  auto doc = json::parse(json::Input::secret(text));
  if (!doc || !doc->root().is_object()) return std::nullopt;
  const json::Object root(doc->root());
  CacheSnapshot s;
  if (auto clients = object_member(root, "clients")) {
    for (auto field : *clients) {
      auto type = client_type_from_cache_key(field.key);
      if (!type || !field.value.is_object()) continue;
      // Unknown keys and non-object values are skipped; a repeated key overwrites the entry read
      // before it.
      s.clients[index_of(*type)] = read_entry<ClientData>(json::Object(field.value), read_client_data);
    }
  }
  // A missing or non-object section leaves the snapshot's default in place.
  if (auto deobf = object_member(root, "deobf")) s.deobf = read_entry<PlayerData>(*deobf, read_player_data);
  if (auto token = object_member(root, "oauth_token")) s.oauth_token = read_token(*token);
  if (auto cookie = object_member(root, "auth_cookie")) s.auth_cookie = read_cookie(*cookie);
  return s;
}

// ---- the file

std::optional<std::string> FileStorage::read() {
  auto log = vesk::log("quarnet");
  vesk::remove_stale_temporaries(path_);
  // O_NOFOLLOW makes open fail on a symlink and O_NONBLOCK keeps it from blocking on a FIFO;
  // neither error is ENOENT, so both set refused_.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is the ordinary first run: nothing is read and writing stays allowed.
    if (errno != ENOENT) {
      refused_ = true;
      log->warn("cache file left untouched and not written this run path={} error={}", path_.string(),
                std::strerror(errno));
    }
    return std::nullopt;
  }
  std::string text;
  struct stat st {};
  // The file is read only if it is a regular file owned by the effective user and no larger than
  // kMaxCacheFileSize.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::size_t>(st.st_size) <= kMaxCacheFileSize;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      // An interrupted read is retried; 0 means the file ended early, which leaves got short and
      // ok false.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = got == text.size();
  }
  // If fstat failed, st stays zeroed, its mode is not regular, and the file counts as not ours.
  const bool ours = S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  ::close(fd);
  if (!ok) {
    // An oversized or short file of ours is only a spoiled cache, replaced at the next write.
    if (!ours) refused_ = true;
    log->warn("could not read cache file path={} error=not a regular file of this user of at most {} bytes{}",
              path_.string(), kMaxCacheFileSize, refused_ ? "; left untouched and not written this run" : "");
    return std::nullopt;
  }
  return text;
}

void FileStorage::write(const std::string& text) {
  if (refused_) return;
  struct stat st {};
  // lstat also sees a symlink placed at the path as not regular. A missing path makes lstat fail,
  // and the write goes on to create the file.
  if (::lstat(path_.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    refused_ = true;
    vesk::log("quarnet")->warn("cache file left untouched and not written this run path={} error=not a regular file "
                               "of this user",
                               path_.string());
    return;
  }
  // Mode 0600 because the file can hold the token and cookie; a failed write is only logged.
  if (auto r = vesk::write_creating_parent_with_mode(path_, text, 0600); !r)
    vesk::log("quarnet")->warn("could not write cache file error={}", r.error().message());
}

std::optional<std::filesystem::path> default_cache_path(const std::function<const char*(const char*)>& getenv) {
  std::filesystem::path base;
  // Only absolute values count; an empty or relative XDG_CACHE_HOME falls through to HOME.
  if (const char* xdg = getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  // Example: with HOME=/h and no XDG_CACHE_HOME the path is /h/.cache/vesk/orba/quarnet.json.
  return base / "vesk" / "orba" / "quarnet.json";
}

}  // namespace quarnet
