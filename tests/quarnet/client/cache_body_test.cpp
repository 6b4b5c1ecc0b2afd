// The cache file (text, rules, storage) and the request bodies.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "quarnet/src/client/body.h"
#include "quarnet/src/client/cache.h"
#include "quarnet/src/client/client_state.h"
#include "quarnet/src/util/time.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/support/odd_paths.h"
#include "tests/support/paths.h"
#include "tests/support/stale_temporaries.h"

namespace {

using namespace quarnet;
using quarnet_test::ClientFixture;
using quarnet_test::kStart;

CacheSnapshot sample_snapshot() {
  CacheSnapshot s;
  s.clients[index_of(ClientType::Desktop)] = CacheEntry<ClientData>::fresh({"2.20250101.00.00"}, 1735787045);
  // The TV entry holds only a failed attempt: no data, a retry time one hour (3600 s) after
  // Desktop's update, and the version that failed.
  s.clients[index_of(ClientType::Tv)].retry_at = 1735790645;
  s.clients[index_of(ClientType::Tv)].failed_version = "0.11.4";
  return s;
}

TEST(CacheFile, GoldenTexts) {
  // An empty snapshot still writes the clients and deobf objects, and client types without an
  // entry are left out of clients.
  EXPECT_EQ(serialize_cache(CacheSnapshot{}), R"({"clients":{},"deobf":{"data":null}})");
  CacheSnapshot s = sample_snapshot();
  // Times are written as UTC text with a Z, and the TV entry with no data still writes "data":null
  // beside its retry fields.
  EXPECT_EQ(serialize_cache(s),
            R"({"clients":{"desktop":{"last_update":"2025-01-02T03:04:05Z","data":{"version":"2.20250101.00.00"}},)"
            R"("tv":{"retry_at":"2025-01-02T04:04:05Z","failed_version":"0.11.4","data":null}},"deobf":{"data":null}})");
  s.deobf.data = PlayerData{"/s/player/base.js", "sig", "nsig", "20000"};
  s.oauth_token = OauthToken("acc", "ref", 1735787045);
  s.auth_cookie = AuthCookie("SID=1");
  s.auth_cookie->session_index = "0";
  const std::string text = serialize_cache(s);
  EXPECT_TRUE(text.ends_with(
      R"("deobf":{"data":{"js_url":"/s/player/base.js","sig_fn":"sig","nsig_fn":"nsig","sts":"20000"}},)"
      R"("oauth_token":{"access_token":"acc","refresh_token":"ref","expires_at":"2025-01-02T03:04:05Z"},)"
      R"("auth_cookie":{"cookie":"SID=1","session_index":"0"}})"))
      << text;
  // Parsing the written text gives back an equal snapshot, with the optional token and cookie
  // included.
  EXPECT_EQ(parse_cache(text), s);
}

TEST(CacheFile, ReadingIsLenientInside) {
  auto s = parse_cache(
      R"({"clients":{"desktop":{"last_update":"2025-01-02t05:04:05.5+02:00","data":{"version":"2.1"}},)"
      R"("mobile":{"last_update":"yesterday","data":{"version":"2.1\" x"}},"tv":"nonsense","web":{}},)"
      R"("deobf":{"data":{"js_url":"a"}},"oauth_token":{"access_token":"a"},"extra":1})");
  ASSERT_TRUE(s);
  // A lowercase separator, a fractional second and a +02:00 offset still parse: the offset is
  // taken off and the half second dropped, giving the same second as the sample's Desktop update.
  EXPECT_EQ(s->clients[index_of(ClientType::Desktop)].last_update, 1735787045);
  EXPECT_EQ(s->clients[index_of(ClientType::Desktop)].data, ClientData{"2.1"});
  // A version that could break a header counts as absent, as does a time that does not parse.
  EXPECT_EQ(s->clients[index_of(ClientType::Mobile)], CacheEntry<ClientData>{});
  EXPECT_EQ(s->clients[index_of(ClientType::Tv)], CacheEntry<ClientData>{});
  // An object missing required members, such as deobf data with only js_url or a token with only
  // an access token, is read as absent while the rest of the file is kept; the unknown "extra"
  // member is ignored.
  EXPECT_FALSE(s->deobf.data);
  EXPECT_FALSE(s->oauth_token);
  // Leniency stops at the outer shape: empty text, a non-object, truncated JSON, null, and
  // trailing text after the object each fail the whole parse.
  for (const char* bad : {"", "[]", "{", "null", "{\"clients\":{}} x"}) EXPECT_FALSE(parse_cache(bad)) << bad;
}

TEST(CacheFile, FreshnessAndRetryRules) {
  const std::int64_t now = kStart;
  auto entry = CacheEntry<ClientData>::fresh({"1.0"}, now - 23 * 3600);
  // 23 hours old is fresh and 25 hours is not, so the freshness limit lies between them.
  EXPECT_TRUE(entry.get_fresh(now));
  entry.last_update = now - 25 * 3600;
  EXPECT_FALSE(entry.get_fresh(now));
  entry.last_update.reset();  // data without an update time is never fresh
  EXPECT_FALSE(entry.get_fresh(now));

  CacheEntry<ClientData> failed;
  EXPECT_TRUE(failed.retry_allowed(now));
  // mark_retry with 1 sets retry_at one hour on and records a failed version, 0.11.4 here.
  failed.mark_retry(now, 1);
  EXPECT_EQ(failed.retry_at, now + 3600);
  EXPECT_EQ(failed.failed_version, "0.11.4");
  // A retry waits until strictly after retry_at: a time equal to it is still refused, and one
  // second later is allowed.
  EXPECT_FALSE(failed.retry_allowed(now + 3600));
  EXPECT_TRUE(failed.retry_allowed(now + 3601));
  failed.failed_version = "0.11.3";  // recorded under another package version
  // A failure recorded under a different version does not block a retry now; with no version
  // recorded, the retry time alone applies and still blocks.
  EXPECT_TRUE(failed.retry_allowed(now));
  failed.failed_version.reset();
  EXPECT_FALSE(failed.retry_allowed(now));
}

TEST(CacheFile, FileStorageModesLinksAndSize) {
  orba_test::TempDir dir;
  FileStorage storage(dir / "cache" / "vesk" / "quarnet.json");
  // A missing file reads as nothing without a warning, and the write then creates the missing
  // folders.
  EXPECT_FALSE(storage.read());  // missing: nothing, quietly
  storage.write("{\"clients\":{}}");
  struct stat st {};
  ASSERT_EQ(::stat(storage.path().c_str(), &st), 0);
  // The file is private to its owner (0600), and so is its folder (0700).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(storage.path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(storage.read(), "{\"clients\":{}}");

  quarnet_test::LogCapture logs;
  std::filesystem::create_symlink(storage.path(), dir / "link.json");
  // A symlink to a valid file, a file one byte over kMaxCacheFileSize and a directory are each
  // refused with one warning apiece, three in all.
  EXPECT_FALSE(FileStorage(dir / "link.json").read());
  {
    std::ofstream big(dir / "big.json");
    big << std::string(kMaxCacheFileSize + 1, ' ');
  }
  EXPECT_FALSE(FileStorage(dir / "big.json").read());
  std::filesystem::create_directory(dir / "folder.json");
  EXPECT_FALSE(FileStorage(dir / "folder.json").read());
  EXPECT_EQ(logs.at("warning").size(), 3u);

  auto env = [&](const char* xdg, const char* home) {
    return [=](const char* name) -> const char* { return std::string_view(name) == "XDG_CACHE_HOME" ? xdg : home; };
  };
  EXPECT_EQ(default_cache_path(env("/x/cache", "/home/u")), "/x/cache/vesk/orba/quarnet.json");
  EXPECT_EQ(default_cache_path(env(nullptr, "/home/u")), "/home/u/.cache/vesk/orba/quarnet.json");
  // A relative XDG_CACHE_HOME is ignored in favour of HOME/.cache, and with neither variable set
  // there is no path.
  EXPECT_EQ(default_cache_path(env("relative", "/home/u")), "/home/u/.cache/vesk/orba/quarnet.json");
  EXPECT_FALSE(default_cache_path(env(nullptr, nullptr)));
}

TEST(CacheFile, StaleTemporariesAreSweptAtRead) {
  orba_test::TempDir dir;
  FileStorage storage(dir / "vesk" / "orba" / "quarnet.json");
  storage.write("{\"clients\":{}}");
  // Leftover temporary files beside the cache path are removed by the read.
  orba_test::PlantedTemporaries planted(storage.path());
  EXPECT_EQ(storage.read(), "{\"clients\":{}}");
  EXPECT_TRUE(planted.swept());
}

// Only a cache, but not ours to replace: a link, a pipe, a folder or another user's file is
// left exactly as it is for the whole run, with a warning.
TEST(CacheFile, EachKindOfThingAtTheCachePathIsUsedOrLeftUntouched) {
  using orba_test::PathKind;
  for (const auto& c : orba_test::kPathKinds) {
    orba_test::TempDir dir;
    const auto path = dir / "vesk" / "orba" / "quarnet.json";
    // A kind the test environment cannot create is skipped.
    if (!orba_test::make_path_kind(path, c.kind, "{\"clients\":{}}")) continue;
    const auto before = orba_test::snapshot_path(path);
    quarnet_test::LogCapture logs;
    FileStorage storage(path);
    std::optional<std::string> read;
    {
      // Only the read runs without the permission override; the write after it runs outside that
      // scope.
      orba_test::WithoutPermissionOverride unprivileged;
      read = storage.read();
    }
    storage.write("{\"deobf\":{}}");
    // Only a regular file is read and replaced; every other kind must still match its snapshot
    // from before the read, even after the write.
    if (c.kind == PathKind::Regular) {
      EXPECT_EQ(read, "{\"clients\":{}}") << c.name;
      EXPECT_EQ(orba_test::read_file(path), "{\"deobf\":{}}") << c.name;
      continue;
    }
    EXPECT_FALSE(read) << c.name;
    EXPECT_EQ(orba_test::snapshot_path(path), before) << c.name;
    EXPECT_FALSE(logs.at("warning").empty()) << c.name;
  }
}

TEST(CacheFile, BuildReadsTheFileOnceAndFallsBackToEmpty) {
  {
    ClientFixture f;
    f.storage->write(serialize_cache(sample_snapshot()));
    // build reads the stored file: valid contents become the client's snapshot with no warnings,
    // while unparsable text gives an empty snapshot and one warning.
    Quarnet q = f.build();
    EXPECT_EQ(q.cache_snapshot(), sample_snapshot());
    EXPECT_TRUE(f.logs.at("warning").empty());
  }
  {
    ClientFixture f;
    f.storage->write("{not json");
    Quarnet q = f.build();
    EXPECT_EQ(q.cache_snapshot(), CacheSnapshot{});
    EXPECT_EQ(f.logs.at("warning").size(), 1u);
  }
}

TEST(CacheFile, ConcurrentStoresLeaveTheLatestValidFile) {
  ClientFixture f;
  orba_test::TempDir dir;
  auto storage = std::make_shared<FileStorage>(dir / "quarnet.json");
  Quarnet q = *f.builder().storage(storage).build();
  ClientState& state = q.state();
  // Each thread changes its own client type's entry under that entry's lock and stores the whole
  // cache after each change, so the two threads' stores interleave.
  auto writer = [&](ClientType t) {
    for (int i = 0; i < 40; ++i) {
      {
        std::unique_lock lock(state.versions[index_of(t)].lock);
        state.versions[index_of(t)].entry = CacheEntry<ClientData>::fresh({"1." + std::to_string(i)}, kStart);
      }
      q.store_cache();
    }
  };
  std::thread a(writer, ClientType::Desktop);
  std::thread b(writer, ClientType::Mobile);
  a.join();
  b.join();
  auto text = storage->read();
  ASSERT_TRUE(text);
  auto parsed = parse_cache(*text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, q.cache_snapshot());
  // The last iteration writes "1.39", so both types must show it: a store from one thread must not
  // lose the other thread's latest entry.
  EXPECT_EQ(parsed->clients[index_of(ClientType::Desktop)].data, ClientData{"1.39"});
  EXPECT_EQ(parsed->clients[index_of(ClientType::Mobile)].data, ClientData{"1.39"});
}

// ---- bodies

class Bodies : public ::testing::Test {
 protected:
  void SetUp() override {
    CacheSnapshot s;
    for (ClientType t : {ClientType::Desktop, ClientType::DesktopMusic, ClientType::Mobile, ClientType::Tv})
      s.clients[index_of(t)] = CacheEntry<ClientData>::fresh({"9." + std::to_string(index_of(t))}, kStart);
    fixture.storage->write(serialize_cache(s));
    client.emplace(*fixture.builder().origins(default_origins()).build());
  }
  std::string context_json(ClientType t, QueryOptions opts = {}, bool localized = true) {
    QuarnetQuery q = client->query();
    q.options() = std::move(opts);
    json::Writer w;
    build_request_context(q, t, localized, "VD").write(w);
    return std::move(w).take();
  }
  ClientFixture fixture;
  std::optional<Quarnet> client;
};

TEST_F(Bodies, ContextPerClientType) {
  const std::string tail_default = R"("visitorData":"VD","hl":"en","gl":"US","timeZone":"UTC","utcOffsetMinutes":0})";
  const std::string request = R"("request":{"internalExperimentFlags":[],"useSsl":true},)";
  const std::string user = R"("user":{"lockedSafetyMode":false})";
  EXPECT_EQ(context_json(ClientType::Desktop),
            R"({"client":{"clientName":"WEB","clientVersion":"9.0","platform":"DESKTOP",)"
            R"("originalUrl":"https://www.youtube.com",)" + tail_default + "," + request + user + "}");
  EXPECT_EQ(context_json(ClientType::Mobile),
            R"({"client":{"clientName":"MWEB","clientVersion":"9.2","platform":"MOBILE",)"
            R"("originalUrl":"https://m.youtube.com",)" + tail_default + "," + request + user + "}");
  EXPECT_EQ(context_json(ClientType::Tv),
            R"({"client":{"clientName":"TVHTML5","clientVersion":"9.3","clientScreen":"WATCH","deviceModel":"SmartTV",)"
            R"("platform":"TV",)" + tail_default + "," + request + user +
                R"(,"thirdParty":{"embedUrl":"https://www.youtube.com/tv"}})");
  QueryOptions local;
  local.lang = "de";
  local.country = "AT";
  local.timezone = "Europe/Vienna";
  local.utc_offset_minutes = 60;
  // Android and Ios are not among the cached types, so their versions are not the 9.x ones, and
  // their contexts carry no request object.
  EXPECT_EQ(context_json(ClientType::Android, local),
            R"({"client":{"clientName":"ANDROID","clientVersion":"19.44.38","osName":"Android","osVersion":"11",)"
            R"("androidSdkVersion":30,"platform":"MOBILE",)" + tail_default + "," + user + "}");
  EXPECT_EQ(context_json(ClientType::Ios),
            R"({"client":{"clientName":"IOS","clientVersion":"20.03.02","deviceModel":"iPhone16,2","osName":"iPhone",)"
            R"("osVersion":"18.2.1.22C161","platform":"MOBILE",)" + tail_default + "," + user + "}");
  const std::string music = context_json(ClientType::DesktopMusic, local);
  EXPECT_NE(music.find(R"("clientName":"WEB_REMIX","clientVersion":"9.1")"), std::string::npos) << music;
  EXPECT_NE(music.find(R"("hl":"de","gl":"AT","timeZone":"Europe/Vienna","utcOffsetMinutes":60)"), std::string::npos);
  // With localized false, the default language and country stay even though the options set them,
  // while the time zone still follows the options.
  const std::string unlocalized = context_json(ClientType::Desktop, local, false);
  EXPECT_NE(unlocalized.find(R"("hl":"en","gl":"US","timeZone":"Europe/Vienna")"), std::string::npos) << unlocalized;
  EXPECT_EQ(fixture.server.requests().size(), 0u);  // versions came from the cache
}

TEST_F(Bodies, OperationBodiesAndTokenRequest) {
  QuarnetQuery q = client->query();
  const RequestContext ctx = build_request_context(q, ClientType::Desktop, true, "");
  const std::string prefix = R"({"context":{"client":{"clientName":"WEB","clientVersion":"9.0","platform":"DESKTOP",)"
                             R"("originalUrl":"https://www.youtube.com","visitorData":"","hl":"en","gl":"US",)"
                             R"("timeZone":"UTC","utcOffsetMinutes":0},"request":{"internalExperimentFlags":[],)"
                             R"("useSsl":true},"user":{"lockedSafetyMode":false}})";
  EXPECT_EQ(serialize_body(ctx, watch_next_body("dQw4w9WgXcQ")),
            prefix + R"(,"video_id":"dQw4w9WgXcQ","content_check_ok":true,"racy_check_ok":true})");
  EXPECT_EQ(serialize_body(ctx, search_body("a \"b\"", "8AEB")), prefix + R"(,"query":"a \"b\"","params":"8AEB"})");
  // Channel tab params are fixed strings chosen by tab, and the Search tab also adds the query
  // after the params.
  EXPECT_EQ(serialize_body(ctx, channel_browse_body("UCx", ChannelTab::Videos, std::nullopt)),
            prefix + R"(,"browseId":"UCx","params":"EgZ2aWRlb3PyBgQKAjoA"})");
  EXPECT_EQ(serialize_body(ctx, channel_browse_body("UCx", ChannelTab::Search, "q")),
            prefix + R"(,"browseId":"UCx","params":"EgZzZWFyY2jyBgQKAloA","query":"q"})");
  EXPECT_EQ(serialize_body(ctx, browse_params_body("FEtrending", "4gIOGgxtb3N0X3BvcHVsYXI%3D")),
            prefix + R"(,"browseId":"FEtrending","params":"4gIOGgxtb3N0X3BvcHVsYXI%3D"})");
  EXPECT_EQ(serialize_body(ctx, continuation_body("tok")), prefix + R"(,"continuation":"tok"})");
  EXPECT_EQ(channel_tab_params(ChannelTab::Shorts), "EgZzaG9ydHPyBgUKA5oBAA%3D%3D");
  EXPECT_EQ(channel_tab_params(ChannelTab::Live), "EgdzdHJlYW1z8gYECgJ6AA%3D%3D");
  EXPECT_EQ(channel_tab_params(ChannelTab::Playlists), "EglwbGF5bGlzdHMgAQ%3D%3D");

  // The token body carries refresh_token or code, whichever is given, and leaves the empty one
  // out.
  EXPECT_EQ(token_request_body("id", "sec", std::nullopt, "r1", "refresh_token"),
            R"({"client_id":"id","client_secret":"sec","refresh_token":"r1","grant_type":"refresh_token"})");
  EXPECT_EQ(token_request_body("id", "sec", "c", std::nullopt, "authorization_code"),
            R"({"client_id":"id","client_secret":"sec","code":"c","grant_type":"authorization_code"})");

  // -1559 minutes times 60 is -93540 seconds, while 1600 minutes is refused with an overflow
  // error.
  EXPECT_EQ(utc_offset_seconds(-1559), -93540);
  EXPECT_EQ(utc_offset_seconds(1600).error().display(), "utc_offset overflow");
}

}  // namespace
