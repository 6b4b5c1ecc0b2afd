// The peer store file: where it lives, what loads, what is refused, and what a save leaves.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>

#include "src/sync/peer_store.h"
#include "tests/support/odd_paths.h"
#include "tests/support/paths.h"
#include "tests/support/stale_temporaries.h"

namespace orba {
namespace {

namespace fs = std::filesystem;

// Binary mode, so the bytes reach the file with no newline translation.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Turns a result into its error text, or "(succeeded)" so a success never matches an expected
// error.
std::string error_text(const auto& r) { return r ? std::string("(succeeded)") : r.error().text(); }

// The name and addresses are raw JSON, so a case can put a wrong type or an oversized value there;
// extra is spliced in before the closing brace.
std::string record_json(const std::string& id, const std::string& name = "\"n\"",
                        const std::string& addresses = R"(["127.0.0.1"])", const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":)" + name + R"(,"descriptor":{"public_key":"k","addresses":)" + addresses +
         R"(,"port":12315},"approved_at":5)" + extra + "}";
}

// The version is raw JSON as well, so cases can give 2 or -1.
std::string file_with(const std::vector<std::string>& records, const std::string& version = "1") {
  std::string out = R"({"version":)" + version + R"(,"peers":[)";
  for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
  return out + "]}";
}

// n records with ids id0, id1 and so on, each with the same addresses.
std::vector<std::string> many(std::size_t n, const std::string& addresses = R"(["127.0.0.1"])") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(record_json("id" + std::to_string(i), "\"n\"", addresses));
  return out;
}

TEST(PeerStore, Path) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string result;
  };
  // XDG_STATE_HOME is used only when it is absolute and non-empty, otherwise HOME/.local/state;
  // HOME must be absolute too, and with neither usable the call fails rather than resolving
  // against the working folder.
  const Case cases[] = {
      {{{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/u"}}, "/state/vesk-orba/grayjay-peers.json"},
      // Empty means unset and a relative value is ignored: never the folder Orba started in.
      {{{"XDG_STATE_HOME", "rel"}, {"HOME", "/home/u"}}, "/home/u/.local/state/vesk-orba/grayjay-peers.json"},
      {{{"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/state/vesk-orba/grayjay-peers.json"},
      {{{"XDG_STATE_HOME", "rel"}}, "peer store error: no private state directory is available"},
      {{{"HOME", "home/u"}}, "peer store error: no private state directory is available"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/state/vesk-orba/grayjay-peers.json"},
      {{{"HOME", ""}}, "peer store error: no private state directory is available"},
      {{}, "peer store error: no private state directory is available"},
  };
  for (const Case& c : cases) {
    // The lookup stands in for the process environment: a name missing from the case's map reads
    // as unset.
    auto path = peer_store_path([&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    });
    EXPECT_EQ(path ? path->string() : path.error().text(), c.result);
  }
}

TEST(PeerStore, Loading) {
  const std::string bounds = "peer store error: peer store exceeds its structural bounds";
  // Eight addresses of 255 bytes each is the most a record may carry; 64 such records load, so the
  // store's byte cap sits above that size.
  const std::string long255(255, 'a');
  std::string eight_long = "[";
  for (int i = 0; i < 8; ++i) eight_long += (i ? ",\"" : "\"") + long255 + "\"";
  eight_long += "]";
  // Builds a pulled_history member of n texts, each chars long; 16 characters passes as a digest
  // and 17 does not.
  const auto digests = [](std::size_t n, std::size_t chars) {
    std::string out = R"(,"pulled_history":[)";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + std::string(chars, 'a') + "\"";
    return out + "]";
  };
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
    std::string result;                // the number of records, or the error text
  };
  // The limits these cases pin: 64 records, ids and names refused at 257 bytes, 8 addresses of 1
  // to 255 bytes, and 200 remembered texts of 16 characters; anything past them is the single
  // bounds error.
  const Case cases[] = {
      {"missing file", std::nullopt, "0"},
      {"one record", file_with({record_json("a")}), "1"},
      {"64 records of 8 addresses of 255 bytes", file_with(many(64, eight_long)), "64"},
      {"65 records", file_with(many(65)), bounds},
      {"a 257-byte name", file_with({record_json("a", "\"" + std::string(257, 'n') + "\"")}), bounds},
      {"a 257-byte id", file_with({record_json(std::string(257, 'i'))}), bounds},
      {"nine addresses", file_with({record_json("a", "\"n\"", R"(["1","2","3","4","5","6","7","8","9"])")}), bounds},
      {"an empty address", file_with({record_json("a", "\"n\"", R"([""])")}), bounds},
      {"a 256-byte address", file_with({record_json("a", "\"n\"", "[\"" + std::string(256, 'a') + "\"]")}), bounds},
      {"version 2", file_with({}, "2"), "peer store error: unsupported peer store version"},
      {"no version", R"({"peers":[]})", "peer store error: missing field `version`"},
      {"a negative version", file_with({}, "-1"), "peer store error: invalid value for `version`: out of range for an unsigned 32-bit integer"},
      {"a repeated port", file_with({R"({"id":"a","name":"n","descriptor":{"public_key":"k","addresses":[],"port":1,"port":2},"approved_at":1})"}),
       "peer store error: duplicate field `port`"},
      {"a missing descriptor", file_with({R"({"id":"a","name":"n","approved_at":1})"}), "peer store error: missing field `descriptor`"},
      {"a port beyond 32 bits", file_with({R"({"id":"a","name":"n","descriptor":{"public_key":"k","addresses":[],"port":2147483648},"approved_at":1})"}),
       "peer store error: invalid value for `port`: out of range for a signed 32-bit integer"},
      {"a null pending flag", file_with({record_json("a", "\"n\"", "[]", R"(,"pending_approval":null)")}),
       "peer store error: invalid type for `pending_approval`: expected a boolean, found null"},
      {"200 remembered history texts", file_with({record_json("a", "\"n\"", "[]", digests(200, 16))}), "1"},
      {"201 remembered history texts", file_with({record_json("a", "\"n\"", "[]", digests(201, 16))}), bounds},
      {"a remembered text that is no digest", file_with({record_json("a", "\"n\"", "[]", digests(1, 17))}), bounds},
      {"unknown members ignored", R"({"version":1,"peers":[],"comment":"x"})", "0"},
      {"not JSON", "{\"version\":1,", "peer store error: "},
  };
  orba_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / (std::string(c.name) + ".json");
    // The missing-file case writes nothing, and a missing store loads as zero records rather than
    // failing.
    if (c.bytes) write(path, *c.bytes);
    auto loaded = load_peer_store(path);
    const std::string got = loaded ? std::to_string(loaded->size()) : loaded.error().text();
    // The not-JSON case pins only the prefix, and requires some parser text after it.
    if (c.result == "peer store error: ") {
      EXPECT_TRUE(got.starts_with(c.result) && got.size() > c.result.size()) << got;
    } else {
      EXPECT_EQ(got, c.result);
    }
  }
}

TEST(PeerStore, OptionalMembersDefault) {
  // Only the required members are present; pending approval, revocation, last sync, last error and
  // pulled history fall back to their defaults, and with neither pending nor revoked the record is
  // active.
  auto peers = read_peer_file(file_with({record_json("a")}));
  ASSERT_TRUE(peers) << peers.error().text();
  ASSERT_EQ(peers->size(), 1u);
  const PeerRecord& p = (*peers)[0];
  EXPECT_TRUE(p.active());
  EXPECT_FALSE(p.last_sync_at);
  EXPECT_FALSE(p.last_error);
  EXPECT_TRUE(p.pulled_history.empty()) << "a store from before it was kept";
  EXPECT_EQ(p.descriptor, (PeerDescriptor{"k", {"127.0.0.1"}, 12315}));
}

TEST(PeerStore, WhatIsNotAFileIsRefusedAtOnce) {
  orba_test::TempDir dir;
  const std::string invalid = "peer store error: invalid peer store";
  fs::create_directory(dir / "directory");
  // A directory, a FIFO and an oversized file are all refused with the same error before any
  // content is read.
  EXPECT_EQ(error_text(load_peer_store(dir / "directory")), invalid);
  // A FIFO with no writer would block a plain open forever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(error_text(load_peer_store(dir / "fifo")), invalid);
  // One byte over kMaxStoreBytes is enough to be refused.
  write(dir / "large", std::string(kMaxStoreBytes + 1, ' '));
  EXPECT_EQ(error_text(load_peer_store(dir / "large")), invalid);
  write(dir / "file", "x");
  // A path running through a regular file fails in the system call, so the error carries the OS
  // text, not "invalid peer store".
  EXPECT_EQ(error_text(load_peer_store(dir / "file" / "peers.json")), "peer store error: Not a directory (os error 20)");
}

// The worker stops at a store it cannot load and shows the error as "Needs attention", so it
// never saves over what it refused.
TEST(PeerStore, EachKindOfThingAtTheStorePathIsUsedOrRefusedAndLeftUntouched) {
  using orba_test::PathKind;
  // Kinds the helper cannot create here are skipped; a regular file must load, and every other
  // kind must fail and leave the path exactly as snapshot_path recorded it.
  for (const auto& c : orba_test::kPathKinds) {
    orba_test::TempDir dir;
    const fs::path path = dir / "vesk-orba" / "grayjay-peers.json";
    if (!orba_test::make_path_kind(path, c.kind, file_with({record_json("a")}))) continue;
    const auto before = orba_test::snapshot_path(path);
    std::optional<std::expected<std::vector<PeerRecord>, SyncError>> loaded;
    {
      orba_test::WithoutPermissionOverride unprivileged;
      loaded = load_peer_store(path);
    }
    if (c.kind == PathKind::Regular) {
      ASSERT_TRUE(*loaded) << c.name;
      EXPECT_EQ((*loaded)->size(), 1u) << c.name;
      continue;
    }
    EXPECT_FALSE(*loaded) << c.name;
    EXPECT_EQ(orba_test::snapshot_path(path), before) << c.name;
  }
}

// The first record has an id with '+', '/' and '=', two addresses and two 16-character digests;
// the second has a quote in its name, no addresses, port -1, pending, revoked and an error, so
// escaping and nulls are both exercised.
std::vector<PeerRecord> sample_records() {
  return {
      {"A+/=", "Grayjay A+/=", {"A+/=", {"127.0.0.1", "host"}, 12315}, 10, false, std::nullopt, 20, std::nullopt,
       {"0123456789abcdef", "fedcba9876543210"}},
      {"B", "Ti\"tle", {"B", {}, -1}, 0, true, 30, std::nullopt, "transport error: io: x", {}},
  };
}

TEST(PeerStore, SaveWritesTheExactFilePrivately) {
  orba_test::TempDir dir;
  const fs::path path = dir / "state" / "vesk-orba" / "grayjay-peers.json";
  ASSERT_TRUE(save_peer_store(path, sample_records()));
  // The save is indented by two spaces, writes every member including nulls, and ends without a
  // trailing newline.
  EXPECT_EQ(orba_test::read_file(path), R"({
  "version": 1,
  "peers": [
    {
      "id": "A+/=",
      "name": "Grayjay A+/=",
      "descriptor": {
        "public_key": "A+/=",
        "addresses": [
          "127.0.0.1",
          "host"
        ],
        "port": 12315
      },
      "approved_at": 10,
      "pending_approval": false,
      "revoked_at": null,
      "last_sync_at": 20,
      "last_error": null,
      "pulled_history": [
        "0123456789abcdef",
        "fedcba9876543210"
      ]
    },
    {
      "id": "B",
      "name": "Ti\"tle",
      "descriptor": {
        "public_key": "B",
        "addresses": [],
        "port": -1
      },
      "approved_at": 0,
      "pending_approval": true,
      "revoked_at": 30,
      "last_sync_at": null,
      "last_error": "transport error: io: x",
      "pulled_history": []
    }
  ]
})");
  auto back = load_peer_store(path);
  ASSERT_TRUE(back) << back.error().text();
  // What was saved loads back equal, member for member.
  EXPECT_EQ(*back, sample_records());

  // The folders made for the store are private, and only the store is left in its own.
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The store file is 0600, and both folders the save had to create are 0700.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  for (const fs::path& folder : {path.parent_path(), path.parent_path().parent_path()}) {
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  // A folder that exists keeps the mode its user gave it, opened up or read-only (root writes
  // into the read-only one all the same; others are refused).
  for (const mode_t mode : {0500u, 0755u}) {
    ASSERT_EQ(::chmod(path.parent_path().c_str(), mode), 0);
    (void)save_peer_store(path, {});
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // The 0755 pass saved an empty list, so the file now holds the empty form with "peers": [].
  EXPECT_EQ(orba_test::read_file(path), "{\n  \"version\": 1,\n  \"peers\": []\n}");
  // No temporary is left beside the store after the saves.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"grayjay-peers.json"});
}

TEST(PeerStore, StaleTemporariesAreSweptAtLoad) {
  orba_test::TempDir dir;
  const fs::path path = dir / "state" / "vesk-orba" / "grayjay-peers.json";
  ASSERT_TRUE(save_peer_store(path, sample_records()));
  // Stale temporaries are planted beside the saved store; the load must still return the records
  // and remove them.
  orba_test::PlantedTemporaries planted(path);
  auto loaded = load_peer_store(path);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, sample_records());
  EXPECT_TRUE(planted.swept());
}

TEST(PeerStore, FailedSavesLeaveNoTemporary) {
  orba_test::TempDir dir;
  // A file where the folder should be.
  write(dir / "blocked", "x");
  // The parent path runs through a regular file, so creating it fails with the OS error.
  auto blocked = save_peer_store(dir / "blocked" / "grayjay-peers.json", sample_records());
  EXPECT_EQ(error_text(blocked), "peer store error: Not a directory (os error 20)");
  // A directory at the path: the rename fails.
  fs::create_directories(dir / "folder" / "grayjay-peers.json");
  // A directory sits at the store path, so the final rename fails; afterwards that directory is
  // still there and empty, and nothing else was left in its folder.
  auto onto_directory = save_peer_store(dir / "folder" / "grayjay-peers.json", sample_records());
  EXPECT_TRUE(error_text(onto_directory).starts_with("peer store error: ")) << error_text(onto_directory);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "folder")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"grayjay-peers.json"});
  EXPECT_TRUE(fs::is_empty(dir / "folder" / "grayjay-peers.json"));
  // A bare file name has no parent folder, and the save refuses it before writing anything.
  EXPECT_EQ(error_text(save_peer_store("grayjay-peers.json", {})), "peer store error: peer store has no parent");
}

}  // namespace
}  // namespace orba
