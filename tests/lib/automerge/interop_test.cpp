// This library against the reference implementation (@automerge/automerge, pinned in
// tools/interop), run under Node as a real peer:
// - scripted scenarios run on both sides produce the same changes (same hashes), and each
//   side reads the other's saved document with the same values, conflicts and heads;
// - documents only the reference can write (texts, counters with increments, marks, lists)
//   load here, and survive a save here unchanged for the reference;
// - extreme values and large (compressed) documents written here load there;
// - damaged input is refused by both.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/automerge/chunk.h"
#include "lib/automerge/document.h"
#include "lib/json/read.h"
#include "lib/json/write.h"
#include "tests/support/paths.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace automerge;

using orba_test::RunResult;
RunResult run(const std::vector<std::string>& args) { return orba_test::run_program(args); }

// Opens the file in truncating binary mode, so a path reused across loop iterations (such as
// damaged.automerge) holds only the latest bytes, with no newline translation.
void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  const std::string s = orba_test::read_file(p);
  return {s.begin(), s.end()};
}

// Two lower-case digits per byte, high nibble first: byte 0xA7 gives "a7". These strings are
// compared as-is with the hex lists the harness prints, so digit order and case must match that
// output.
std::string to_hex(const std::vector<std::uint8_t>& b) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto c : b) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// JSON in one canonical text: integral numbers as integers, so 3 and 3.0 compare equal.
void canonical(json::Element e, std::string& out) {
  using T = simdjson::dom::element_type;
  // Object fields are written in the order the parser yields them, with no sorting, so two dumps
  // are equal only if their keys also come out in the same order. Only doubles are rewritten;
  // every other kind (strings, integers, booleans, null) goes through to_compact unchanged.
  switch (e.type()) {
    case T::OBJECT: {
      out += '{';
      bool first = true;
      const json::Object o = e.get_object().value_unsafe();
      for (auto field : o) {
        if (!first) out += ',';
        first = false;
        json::append_quoted(out, field.key);
        out += ':';
        canonical(field.value, out);
      }
      out += '}';
      break;
    }
    case T::ARRAY: {
      out += '[';
      bool first = true;
      const json::Array a = e.get_array().value_unsafe();
      for (auto item : a) {
        if (!first) out += ',';
        first = false;
        canonical(item, out);
      }
      out += ']';
      break;
    }
    case T::DOUBLE: {
      const double d = e.get_double().value_unsafe();
      // A double with no fractional part and magnitude under 9e15 is printed as an integer: 3.0
      // becomes "3", the same text an integer 3 gives through to_compact; 2.5 or 1e20 keep their
      // float form. The bound keeps the cast to long long in range.
      if (std::trunc(d) == d && std::fabs(d) < 9e15) {
        out += std::to_string(static_cast<long long>(d));
      } else {
        json::append_number(out, d);
      }
      break;
    }
    default:
      out += json::to_compact(e);
  }
}

std::string canonical(json::Element e) {
  std::string out;
  canonical(e, out);
  return out;
}

// One side's reading of a file: dump and view are canonical JSON texts, heads and changes are hex
// strings in the order they were reported. A non-empty error means the other fields were not
// filled.
struct Described {
  std::string dump;
  std::vector<std::string> heads;
  std::vector<std::string> changes;
  std::string view;
  std::string error;
};

// The harness's standard output is parsed as one JSON object. An "error" member wins and stops
// reading. Otherwise dump, view, heads and changes are dereferenced without checks, so a
// successful harness reply must carry all four.
Described parse_described(const RunResult& r) {
  Described d;
  auto doc = json::parse(r.out);
  if (!doc) {
    // Only the first 400 characters are kept, which bounds the failure message when the harness
    // prints something other than JSON.
    d.error = "unreadable harness output: " + r.out.substr(0, 400);
    return d;
  }
  const json::Object o = doc->root().get_object().value_unsafe();
  if (auto e = json::member(o, "error")) {
    d.error = std::string(*json::as_string(*e));
    return d;
  }
  d.dump = canonical(*json::member(o, "dump"));
  d.view = canonical(*json::member(o, "view"));
  for (const char* field : {"heads", "changes"}) {
    // One loop fills both lists; the field name picks which vector receives the strings.
    auto& list = std::string_view(field) == "heads" ? d.heads : d.changes;
    const json::Array a = json::member(o, field)->get_array().value_unsafe();
    for (auto item : a) list.emplace_back(*json::as_string(item));
  }
  return d;
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both paths are fixed relative to the source and build trees; every test in this fixture runs
    // the harness under node and the library through automerge-tool.
    harness_ = orba_test::source_dir() / "tools" / "interop" / "automerge" / "harness.js";
    tool_ = orba_test::binary_dir() / "tools" / "automerge-tool" / "automerge-tool";
    // A node that will not even report its version is treated the same as a missing node and
    // reported through ORBA_MISSING, as is a missing @automerge/automerge package.
    if (run({"node", "--version"}).status != 0)
      ORBA_MISSING("node is not on PATH");
    if (!fs::exists(orba_test::source_dir() / "tools" / "interop" / "node_modules" / "@automerge" /
                    "automerge")) {
      ORBA_MISSING("tools/interop/node_modules is missing (scripts/install-deps runs npm ci)");
    }
    // Unlike node, the tool is part of this build, so its absence is a hard failure.
    ASSERT_TRUE(fs::exists(tool_)) << tool_;
  }

  // Runs the harness with the given subcommand and arguments. A JSON error message takes priority;
  // a non-zero exit status becomes the error only when the output parsed cleanly, so tests can
  // simply check that error is empty.
  Described reference(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"node", harness_.string()};
    full.insert(full.end(), args.begin(), args.end());
    const RunResult r = run(full);
    Described d = parse_described(r);
    if (d.error.empty() && r.status != 0)
      d.error = "harness exit status " + std::to_string(r.status);
    return d;
  }

  // What this library sees in a file, through automerge-tool.
  Described ours(const fs::path& file) {
    Described d;
    // Only a failing dump counts as an error; the heads and changes runs below are not checked for
    // their exit status, so a failure there shows up as empty or short lists in the comparisons.
    const RunResult dump = run({tool_.string(), "dump", file.string()});
    if (dump.status != 0) {
      d.error = "automerge-tool failed on " + file.string();
      return d;
    }
    auto parsed = json::parse(dump.out);
    // Unparsable dump output is kept with a prefix instead of failing here, so the later EXPECT_EQ
    // shows the raw text.
    d.dump = parsed ? canonical(parsed->root()) : "unparsable: " + dump.out;
    for (const char* what : {"heads", "changes"}) {
      const RunResult r = run({tool_.string(), what, file.string()});
      auto& list = std::string_view(what) == "heads" ? d.heads : d.changes;
      std::size_t start = 0;
      // Each line ended by '\n' becomes one entry; text after the last newline is dropped, so the
      // tool's output must end every line, the last one included.
      for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
        list.push_back(r.out.substr(start, nl - start));
      }
    }
    return d;
  }

  // Scratch directory for this test; the tests build every file path from tmp_.path() and reuse
  // names across loop iterations.
  orba_test::TempDir tmp_;
  fs::path harness_;
  fs::path tool_;
};

// ---- Scripted scenarios, run by both sides ----------------------------------------------

Value scalar_of(json::Element spec) {
  // A scalar is written in a script as a two-element array [type, value], for example ["int", -5]
  // or ["bytes", "00ff10"].
  const json::Array a = spec.get_array().value_unsafe();
  const std::string type(*json::as_string(a.at(0).value_unsafe()));
  const json::Element v = a.at(1).value_unsafe();
  if (type == "null") return ScalarValue::null();
  if (type == "boolean") return ScalarValue::boolean(*json::as_bool(v));
  if (type == "int") return ScalarValue::int64(*json::as_int<std::int64_t>(v));
  if (type == "uint") return ScalarValue::uint64(*json::as_int<std::uint64_t>(v));
  if (type == "f64") return ScalarValue::f64(*json::as_number(v));
  if (type == "str") return ScalarValue::str(std::string(*json::as_string(v)));
  if (type == "counter") return ScalarValue::counter(*json::as_int<std::int64_t>(v));
  if (type == "timestamp") return ScalarValue::timestamp(*json::as_int<std::int64_t>(v));
  if (type == "bytes") {
    const std::string h(*json::as_string(v));
    std::string b;
    // Hex is decoded two digits at a time: "00ff10" gives bytes 0x00, 0xff, 0x10, and "" gives an
    // empty value. A trailing odd digit is ignored because of the i + 1 < size test.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
      b.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return ScalarValue::bytes(b);
  }
  // An unknown type records a failure but returns null, so the rest of the script still runs and
  // later mismatches are reported too.
  ADD_FAILURE() << "unknown scalar type " << type;
  return ScalarValue::null();
}

// The same steps as harness.js `run`.
AutoCommit run_script(std::string_view script) {
  // Each step is an array [kind, doc name, ...]. Documents live in a map by name, and docs[name]
  // creates an empty AutoCommit for a name that was never introduced with "new" or "fork".
  auto parsed = json::parse(script);
  EXPECT_TRUE(parsed) << parsed.error();
  std::map<std::string, AutoCommit> docs;
  // Starts at ROOT and follows one key per path element; each key must hold a map in the object
  // reached so far. An empty path [] means ROOT itself.
  const auto obj_at = [&](AutoCommit& d, json::Element path) {
    ObjId obj = ROOT;
    const json::Array keys = path.get_array().value_unsafe();
    for (auto k : keys) {
      auto v = d.get(obj, *json::as_string(k));
      EXPECT_TRUE(v && *v && (*v)->as_map()) << "no map at " << *json::as_string(k);
      obj = *(*v)->as_map();
    }
    return obj;
  };
  const json::Array steps = parsed->root().get_array().value_unsafe();
  for (auto step_el : steps) {
    const json::Array step = step_el.get_array().value_unsafe();
    // Reads step elements by position; the meaning of each position depends on kind, as in the
    // branches below.
    const auto arg = [&](std::size_t i) { return step.at(i).value_unsafe(); };
    const std::string kind(*json::as_string(arg(0)));
    const std::string name(*json::as_string(arg(1)));
    if (kind == "new") {
      docs[name] = AutoCommit();
      // The actor id comes from the script in hex, so both sides sign their changes with the same
      // actor and can produce byte-identical changes.
      docs[name].set_actor(*ActorId::from_hex(*json::as_string(arg(2))));
    } else if (kind == "put") {
      AutoCommit& d = docs[name];
      // Put steps are [put, doc, path, key, [type, value]]; the value is built first and its
      // scalar passed to put.
      const Value v = scalar_of(arg(4));
      EXPECT_TRUE(d.put(obj_at(d, arg(2)), *json::as_string(arg(3)), *v.scalar()));
    } else if (kind == "map") {
      AutoCommit& d = docs[name];
      EXPECT_TRUE(d.put_object(obj_at(d, arg(2)), *json::as_string(arg(3)), ObjType::Map));
    } else if (kind == "del") {
      AutoCommit& d = docs[name];
      // The script "overwrites, deletes and messages" deletes a key that was never set ("never"),
      // and this EXPECT_TRUE requires that delete to succeed.
      EXPECT_TRUE(d.delete_key(obj_at(d, arg(2)), *json::as_string(arg(3))));
    } else if (kind == "commit") {
      CommitOptions options;
      // A null message leaves options.message unset, while "" sets an empty message; the second
      // script uses both, so the two cases must stay distinct.
      if (auto m = json::as_string(arg(2))) options.message = std::string(*m);
      options.time = *json::as_int<std::int64_t>(arg(3));
      docs[name].commit(options);
    } else if (kind == "fork") {
      const std::string to(*json::as_string(arg(2)));
      // The fork gets its own actor straight away, before any edit, so the ops it makes are not
      // attributed to the document it came from.
      docs[to] = docs[name].fork();
      docs[to].set_actor(*ActorId::from_hex(*json::as_string(arg(3))));
    } else if (kind == "merge") {
      // Merges the named second document into the first; the first one is the only one that
      // changes.
      EXPECT_TRUE(docs[name].merge(docs[std::string(*json::as_string(arg(2)))]));
    } else {
      ADD_FAILURE() << "unknown step " << kind;
    }
  }
  // The result is always the document named "main", committed once more so that edits made after
  // its last commit step also end up in a change.
  AutoCommit main = std::move(docs["main"]);
  main.commit();
  return main;
}

struct Script {
  const char* name;
  const char* steps;
};

// Each script is run both by run_script and by the harness's run subcommand. Between them the
// scripts cover every scalar kind, repeated puts, replacing a map with a scalar or a new map, a
// negative commit time, edits left uncommitted before fork and merge, and conflicting writes by
// two or three actors.
const Script kScripts[] = {
    {"every scalar kind in nested maps", R"([
      ["new", "main", "0a0b0c0d"],
      ["put", "main", [], "null", ["null", null]],
      ["put", "main", [], "yes", ["boolean", true]],
      ["put", "main", [], "no", ["boolean", false]],
      ["put", "main", [], "int", ["int", -9007199254740991]],
      ["put", "main", [], "uint", ["uint", 9007199254740991]],
      ["put", "main", [], "f64", ["f64", 0.1]],
      ["put", "main", [], "str", ["str", "caf\u00e9 \ud83d\ude00 \u0000 end"]],
      ["put", "main", [], "empty", ["str", ""]],
      ["put", "main", [], "bytes", ["bytes", "00ff10"]],
      ["put", "main", [], "counter", ["counter", -5]],
      ["put", "main", [], "time", ["timestamp", 1765000000000]],
      ["map", "main", [], "orba"],
      ["map", "main", ["orba"], "settings"],
      ["put", "main", ["orba", "settings"], "preferred_quality", ["str", "720p"]],
      ["commit", "main", "first", 1765000000],
      ["put", "main", [], "str", ["str", "caf\u00e9 \ud83d\ude00 \u0000 end"]],
      ["put", "main", ["orba", "settings"], "autoplay", ["boolean", false]],
      ["commit", "main", null, 1765000001]
    ])"},
    {"overwrites, deletes and messages", R"([
      ["new", "main", "aa"],
      ["map", "main", [], "m"],
      ["put", "main", ["m"], "x", ["int", 1]],
      ["put", "main", ["m"], "y", ["int", 2]],
      ["commit", "main", "", 5],
      ["put", "main", ["m"], "x", ["int", 3]],
      ["del", "main", ["m"], "y"],
      ["del", "main", ["m"], "never"],
      ["commit", "main", "second", 6],
      ["put", "main", [], "m", ["str", "a map no more"]],
      ["map", "main", [], "n"],
      ["map", "main", [], "n"],
      ["put", "main", ["n"], "deep", ["boolean", true]],
      ["commit", "main", null, -7]
    ])"},
    {"two actors write one key", R"([
      ["new", "main", "aa"],
      ["put", "main", [], "k", ["str", "base"]],
      ["put", "main", [], "gone", ["int", 1]],
      ["commit", "main", null, 0],
      ["fork", "main", "other", "bb"],
      ["put", "main", [], "k", ["str", "from aa"]],
      ["del", "main", [], "gone"],
      ["put", "other", [], "k", ["str", "from bb"]],
      ["put", "other", [], "gone", ["int", 2]],
      ["merge", "main", "other"],
      ["merge", "other", "main"],
      ["put", "other", [], "after", ["boolean", true]],
      ["merge", "main", "other"]
    ])"},
    {"three actors, one counter, merged in turns", R"([
      ["new", "main", "5555"],
      ["map", "main", [], "orba"],
      ["map", "main", ["orba"], "likes"],
      ["commit", "main", null, 0],
      ["fork", "main", "b", "0c"],
      ["fork", "main", "c", "ff"],
      ["put", "main", ["orba", "likes"], "v1", ["boolean", true]],
      ["put", "b", ["orba", "likes"], "v1", ["boolean", false]],
      ["put", "c", ["orba", "likes"], "v1", ["str", "not a like"]],
      ["put", "c", ["orba", "likes"], "v2", ["boolean", true]],
      ["put", "c", ["orba", "likes"], "v2", ["boolean", false]],
      ["merge", "b", "c"],
      ["merge", "main", "b"],
      ["map", "c", ["orba"], "likes"],
      ["merge", "main", "c"]
    ])"},
};

TEST_F(Interop, ScriptedScenariosGiveTheSameChangesAndReadTheSameBothWays) {
  for (const Script& s : kScripts) {
    SCOPED_TRACE(s.name);
    const fs::path script = tmp_.path() / "script.json";
    std::ofstream(script) << s.steps;
    const fs::path theirs = tmp_.path() / "theirs.automerge";
    const fs::path mine = tmp_.path() / "mine.automerge";

    // The reference runs the script first and writes its document; an error here stops the whole
    // test, not just this scenario.
    const Described ref = reference({"run", script.string(), theirs.string()});
    ASSERT_EQ(ref.error, "");
    AutoCommit doc = run_script(s.steps);
    write_bytes(mine, doc.save());

    // The same edits make byte-identical changes, hence the same heads (merges may append
    // concurrent changes in another order).
    std::vector<std::string> heads, changes;
    // Heads are compared in the order each side reports them, but the change lists only after
    // sorting, as the comment above explains.
    for (const auto& h : doc.get_heads()) heads.push_back(h.to_hex());
    for (const auto& c : doc.get_changes()) changes.push_back(to_hex(c));
    EXPECT_EQ(heads, ref.heads);
    std::vector<std::string> ref_changes = ref.changes;
    std::sort(changes.begin(), changes.end());
    std::sort(ref_changes.begin(), ref_changes.end());
    EXPECT_EQ(changes, ref_changes);

    // Each side reads the other's file the same way.
    const Described ours_of_theirs = ours(theirs);
    EXPECT_EQ(ours_of_theirs.dump, ref.dump);
    EXPECT_EQ(ours_of_theirs.heads, ref.heads);
    EXPECT_EQ(ours_of_theirs.changes, ref.changes);
    // The reference then reads the library's file; its dump is compared with the library's dump of
    // that same file, and its view with the view the reference produced from its own run.
    const Described theirs_of_mine = reference({"inspect", mine.string()});
    ASSERT_EQ(theirs_of_mine.error, "");
    EXPECT_EQ(theirs_of_mine.dump, ours(mine).dump);
    EXPECT_EQ(theirs_of_mine.heads, heads);
    EXPECT_EQ(theirs_of_mine.view, ref.view);
  }
}

// Random edits by three actors with commits, forks and merges in between: many column shapes
// (runs, literals, nulls, conflicts, deletions) that no hand-written scenario lists.
std::string random_script(std::uint32_t seed) {
  // A linear congruential generator that wraps modulo 2^32 through uint32 overflow. next(n) drops
  // the low 8 bits, whose period is short in such a generator, before reducing modulo n. The same
  // seed always yields the same script text, and it is that text, not the seed, that reaches the
  // harness.
  std::uint32_t state = seed;
  const auto next = [&](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const char* docs[] = {"main", "b", "c"};
  const char* paths[] = {"[]", "[\"m1\"]", "[\"m1\",\"m2\"]"};
  // "a" appears twice, so it is drawn with probability 2 in 6.
  const char* strings[] = {"\"\"", "\"a\"", "\"a\"", "\"caf\u00e9\"", "\"\U0001F600\"", "\"zz\""};
  // Every random script starts the same way: main creates m1 and m1/m2, commits, then forks b
  // (actor 0c) and c (actor ff01). As a result all three paths exist in every document before the
  // random steps.
  std::string out =
      R"([["new","main","0102"],["map","main",[],"m1"],["map","main",["m1"],"m2"],)"
      R"(["commit","main",null,0],["fork","main","b","0c"],["fork","main","c","ff01"])";
  for (int i = 0; i < 60; ++i) {
    // A document, path, key and value are drawn on every iteration even when the chosen step does
    // not use them, so the random stream advances the same way whatever step is picked.
    const std::string doc = docs[next(3)];
    const std::string path = paths[next(3)];
    const std::string key = "\"k" + std::to_string(next(4)) + "\"";
    std::string value;
    // Nine outcomes: cases 0 to 7 pick the listed kinds and 8 falls to default (timestamps), so
    // each kind has probability 1 in 9.
    switch (next(9)) {
      case 0:
        value = R"(["null",null])";
        break;
      case 1:
        value = next(2) ? R"(["boolean",true])" : R"(["boolean",false])";
        break;
      case 2:
        // next(2000) - 1000 covers -1000 to 999; the cast happens before the subtraction, so
        // negative values do not wrap.
        value = "[\"int\"," + std::to_string(static_cast<int>(next(2000)) - 1000) + "]";
        break;
      case 3:
        value = "[\"uint\"," + std::to_string(next(300)) + "]";
        break;
      case 4:
        value = next(2) ? R"(["f64",0.5])" : R"(["f64",-1250000.25])";
        break;
      case 5:
        value = "[\"str\"," + std::string(strings[next(6)]) + "]";
        break;
      case 6:
        value = next(2) ? R"(["bytes","00ff"])" : R"(["bytes",""])";
        break;
      case 7:
        value = "[\"counter\"," + std::to_string(next(10)) + "]";
        break;
      default:
        value = "[\"timestamp\"," + std::to_string(1765000000000ull + next(5)) + "]";
        break;
    }
    // what is 0 to 9: 0 to 5 is a put (60%), 6 a delete (10%), 7 and 8 a commit (20%), and 9 a
    // merge (10%). A merge may draw the same document as both sides.
    const std::uint32_t what = next(10);
    if (what < 6) {
      out += ",[\"put\",\"" + doc + "\"," + path + "," + key + "," + value + "]";
    } else if (what < 7) {
      out += ",[\"del\",\"" + doc + "\"," + path + "," + key + "]";
    } else if (what < 9) {
      // One commit in three carries the message "msg"; commit times are 0, 1 or 2, so several
      // commits share the same time.
      out += ",[\"commit\",\"" + doc + "\"," + (next(3) == 0 ? "\"msg\"" : "null") + "," +
             std::to_string(next(3)) + "]";
    } else {
      out += ",[\"merge\",\"" + doc + "\",\"" + docs[next(3)] + "\"]";
    }
  }
  // The script always ends by merging b and c into main, so the returned main holds all three
  // actors' edits.
  out += R"(,["merge","main","b"],["merge","main","c"]])";
  return out;
}

TEST_F(Interop, RandomEditsGiveTheSameChangesOnBothSides) {
  // Twelve fixed seeds; the failing script's JSON is streamed with the main assertions so it can
  // be replayed by hand.
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string steps = random_script(seed);
    const fs::path script = tmp_.path() / "random.json";
    std::ofstream(script) << steps;
    const fs::path theirs = tmp_.path() / "random.automerge";
    const Described ref = reference({"run", script.string(), theirs.string()});
    ASSERT_EQ(ref.error, "") << steps;
    AutoCommit doc = run_script(steps);
    std::vector<std::string> heads, changes;
    for (const auto& h : doc.get_heads()) heads.push_back(h.to_hex());
    for (const auto& c : doc.get_changes()) changes.push_back(to_hex(c));
    EXPECT_EQ(heads, ref.heads) << steps;
    // The same changes; merges may append concurrent changes in another order.
    std::vector<std::string> ref_changes = ref.changes;
    std::sort(changes.begin(), changes.end());
    std::sort(ref_changes.begin(), ref_changes.end());
    EXPECT_EQ(changes, ref_changes);
    const fs::path mine = tmp_.path() / "mine.automerge";
    write_bytes(mine, doc.save());
    // Both files are read by the library and must dump like the reference's own document, which
    // covers our writer and our reader separately.
    EXPECT_EQ(ours(mine).dump, ref.dump);
    EXPECT_EQ(ours(theirs).dump, ref.dump);
    const Described theirs_of_mine = reference({"inspect", mine.string()});
    EXPECT_EQ(theirs_of_mine.heads, ref.heads);
  }
}

// Kept on purpose: a text object and a counter with increments (and marks, lists, many keys),
// which only the reference writes. They load here, read as not-a-map, and a save here keeps
// them intact for the reference.
TEST_F(Interop, ReferenceOnlyDocumentsLoadAndSurviveASaveHere) {
  // Each name is a document the harness's build subcommand constructs; the list includes an empty
  // document and one holding an empty change.
  for (const char* name : {"text_and_counter", "marks", "list_with_maps", "many_keys",
                           "every_scalar", "empty", "empty_change"}) {
    SCOPED_TRACE(name);
    const fs::path theirs = tmp_.path() / (std::string(name) + ".automerge");
    const fs::path resaved = tmp_.path() / (std::string(name) + ".resaved.automerge");
    const Described ref = reference({"build", name, theirs.string()});
    ASSERT_EQ(ref.error, "");
    const Described mine = ours(theirs);
    EXPECT_EQ(mine.dump, ref.dump);
    EXPECT_EQ(mine.heads, ref.heads);
    EXPECT_EQ(mine.changes, ref.changes);  // every change rebuilt byte for byte

    // automerge-tool resave loads the reference's file and writes it again; the reference must
    // then see the same contents, heads, changes in order, and view.
    ASSERT_EQ(run({tool_.string(), "resave", theirs.string(), resaved.string()}).status, 0);
    const Described back = reference({"inspect", resaved.string()});
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.dump, ref.dump);
    EXPECT_EQ(back.heads, ref.heads);
    EXPECT_EQ(back.changes, ref.changes);
    EXPECT_EQ(back.view, ref.view);

    // The same history applied here change by change, last first (each waits for its
    // dependencies), orders texts and lists as the reference does.
    AutoCommit applied;
    // Hex changes are decoded byte by byte and fed newest first. The ASSERT requires
    // load_incremental to report success even for a change whose dependencies have not arrived
    // yet.
    for (auto it = ref.changes.rbegin(); it != ref.changes.rend(); ++it) {
      std::vector<std::uint8_t> chunk;
      for (std::size_t i = 0; i + 1 < it->size(); i += 2) {
        chunk.push_back(static_cast<std::uint8_t>(std::stoi(it->substr(i, 2), nullptr, 16)));
      }
      ASSERT_TRUE(applied.load_incremental(chunk));
    }
    const fs::path rebuilt = tmp_.path() / (std::string(name) + ".applied.automerge");
    write_bytes(rebuilt, applied.save());
    // Only heads and view are checked here: the view holds the ordered text and list contents the
    // comment above speaks of.
    const Described again = reference({"inspect", rebuilt.string()});
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(again.heads, ref.heads);
    EXPECT_EQ(again.view, ref.view);
  }
}

TEST_F(Interop, ReferenceDocumentsMergeWithEditsMadeHere) {
  const fs::path theirs = tmp_.path() / "theirs.automerge";
  const Described ref = reference({"build", "text_and_counter", theirs.string()});
  ASSERT_EQ(ref.error, "");
  // The reference's text_and_counter document is loaded directly, then forked so that the two
  // copies can edit concurrently.
  auto doc = AutoCommit::load(read_bytes(theirs));
  ASSERT_TRUE(doc);
  AutoCommit other = doc->fork();
  // Both copies write "title", which gives a conflict, and other also deletes "plays"; merge joins
  // them.
  ASSERT_TRUE(doc->put(ROOT, "title", ScalarValue::str("mine")));
  ASSERT_TRUE(other.put(ROOT, "title", ScalarValue::str("other")));
  ASSERT_TRUE(other.delete_key(ROOT, "plays"));
  ASSERT_TRUE(doc->merge(other));
  const fs::path mine = tmp_.path() / "mine.automerge";
  write_bytes(mine, doc->save());
  const Described back = reference({"inspect", mine.string()});
  ASSERT_EQ(back.error, "");
  EXPECT_EQ(back.dump, ours(mine).dump);
  // The saved file must hold exactly two more changes than the reference built, one from each
  // copy's edits.
  EXPECT_EQ(back.changes.size(), ref.changes.size() + 2);
  // The text written only by the reference must still read the same after our edits and save.
  EXPECT_NE(back.view.find("\"text\":\"HELLO, dear world\""), std::string::npos) << back.view;
}

TEST_F(Interop, ExtremeValuesAndLargeDocumentsWrittenHereLoadThere) {
  AutoCommit doc;
  // Each edge of a type: both int64 limits, the uint64 maximum, the lowest counter, a timestamp
  // one day before the epoch, the smallest positive subnormal double, and a string containing a
  // NUL byte (built with an explicit length of 3 so the NUL is kept).
  const std::vector<std::pair<std::string, ScalarValue>> extremes = {
      {"int min", ScalarValue::int64(std::numeric_limits<std::int64_t>::min())},
      {"int max", ScalarValue::int64(std::numeric_limits<std::int64_t>::max())},
      {"uint max", ScalarValue::uint64(std::numeric_limits<std::uint64_t>::max())},
      {"counter min", ScalarValue::counter(std::numeric_limits<std::int64_t>::min())},
      {"time before 1970", ScalarValue::timestamp(-86400000)},
      {"tiny float", ScalarValue::f64(5e-324)},
      {"nul inside", ScalarValue::str(std::string("a\0b", 3))},
  };
  for (const auto& [k, v] : extremes) ASSERT_TRUE(doc.put(ROOT, k, v));
  // A commit with a message and time 1, so the extremes form a change of their own, before the
  // large map.
  doc.commit(CommitOptions{"extremes", 1});
  // A value column of well over 512 KiB (compressed in several blocks, straight from where
  // the values lie), and keys that look random (identifiers in a random order): their column,
  // and that of the operation counters taken in key order, are searched near only.
  auto history = doc.put_object(ROOT, "history", ObjType::Map);
  std::mt19937 rng(11);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // 7000 keys of 11 characters. rng() % 64 is unbiased because 2^32 is a multiple of 64. The
  // commits at i = 0, 1000, ..., 6000 make seven changes, and the commit after the loop an eighth,
  // for nine with the extremes; the history map itself goes into the change at i = 0.
  for (int i = 0; i < 7000; ++i) {
    std::string id;
    for (int j = 0; j < 11; ++j) id.push_back(alphabet[rng() % 64]);
    ASSERT_TRUE(doc.put(*history, id,
                        ScalarValue::str(R"({"present":true,"watched_at_ms":)" +
                                         std::to_string(1765000000000 + i * 60000) +
                                         R"(,"mutation_id":"m)" + std::to_string(i * 7) + "\"}")));
    if (i % 1000 == 0) doc.commit();
  }
  doc.commit();
  // Random bytes gain nothing from coding: in a document of their own, their value column is
  // saved plain.
  AutoCommit blobs;
  // The blobs draw from the same rng after the history keys, so their bytes depend on everything
  // drawn before. No commit is made before blobs.save().
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> blob(48);
    for (auto& b : blob) b = static_cast<std::uint8_t>(rng());
    ASSERT_TRUE(blobs.put(ROOT, "b" + std::to_string(i), ScalarValue::bytes(blob)));
  }
  const fs::path blobs_file = tmp_.path() / "blobs.automerge";
  write_bytes(blobs_file, blobs.save());
  const Described blobs_there = reference({"inspect", blobs_file.string()});
  ASSERT_EQ(blobs_there.error, "");
  const Described blobs_here = ours(blobs_file);
  // Only contents and heads are compared for the blobs document.
  EXPECT_EQ(blobs_there.dump, blobs_here.dump);
  EXPECT_EQ(blobs_there.heads, blobs_here.heads);

  const fs::path mine = tmp_.path() / "mine.automerge";
  write_bytes(mine, doc.save());
  const Described back = reference({"inspect", mine.string()});
  ASSERT_EQ(back.error, "");
  const Described here = ours(mine);
  EXPECT_EQ(back.dump, here.dump);
  EXPECT_EQ(back.heads, here.heads);
  // The change lists are compared in order, unsorted: both readers must report the changes of one
  // file in the same sequence.
  EXPECT_EQ(back.changes, here.changes);

  // The change chunks on their own, applied by the reference.
  const fs::path changes = tmp_.path() / "changes.hex";
  {
    std::ofstream out(changes);
    // One change per line in hex, the form the harness's apply subcommand reads; the reference
    // must reach the same heads from the changes alone, without our document chunk.
    for (const auto& c : doc.get_changes()) out << to_hex(c) << "\n";
  }
  const Described applied = reference({"apply", changes.string()});
  ASSERT_EQ(applied.error, "");
  EXPECT_EQ(applied.heads, here.heads);
}

TEST_F(Interop, DamagedInputIsRefusedByBoth) {
  AutoCommit doc;
  ASSERT_TRUE(doc.put(ROOT, "s", ScalarValue::str("hello")));
  doc.commit();
  // good is a whole saved document and change its only change; both hold the string "hello" in
  // their contents.
  const std::vector<std::uint8_t> good = doc.save();
  const std::vector<std::uint8_t> change = doc.get_changes()[0];
  // Assumes the input is one chunk: skips the first 9 bytes, reads the length as a uleb, and takes
  // that many bytes from the end as the contents. It then rebuilds the chunk through wrap_chunk,
  // so the header and checksum are valid and only the edited contents are at fault.
  const auto rewrap = [](std::vector<std::uint8_t> b, detail::ChunkType type, auto edit) {
    // Edits the contents of a one-chunk file and gives it a valid checksum again.
    detail::Reader r(b);
    r.take(9);
    const std::uint64_t len = r.uleb();
    detail::Bytes contents(b.end() - static_cast<std::ptrdiff_t>(len), b.end());
    edit(contents);
    return detail::wrap_chunk(type, contents);
  };
  const auto replace = [](detail::Bytes& c, std::string_view from, std::string_view to) {
    // Overwrites in place: each replacement below is five bytes, like "hello", so the lengths
    // stored in the chunk still hold.
    auto it = std::search(c.begin(), c.end(), from.begin(), from.end());
    ASSERT_NE(it, c.end());
    std::copy(to.begin(), to.end(), it);
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> input;
  } cases[] = {
      {"bad magic",
       [&] {
         auto b = good;
         // Flips bit 0x40 of byte 1 and leaves everything else intact.
         b[1] ^= 0x40;
         return b;
       }()},
      {"bad checksum",
       [&] {
         auto b = good;
         // Flips the lowest bit of byte 6, without recomputing anything else.
         b[6] ^= 0x01;
         return b;
       }()},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
      {"tampered heads",
       rewrap(good, detail::ChunkType::Document, [](detail::Bytes& c) { c[20] ^= 0x01; })},
      {"invalid UTF-8 in a change",
       rewrap(change, detail::ChunkType::Change,
              [&](detail::Bytes& c) { replace(c, "hello", "he\xc3\x28o"); })},
      {"invalid UTF-8 in a document",
       rewrap(good, detail::ChunkType::Document,
              [&](detail::Bytes& c) { replace(c, "hello", "h\xff\xfe\xfdo"); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = tmp_.path() / "damaged.automerge";
    write_bytes(f, c.input);
    // Every case must be refused by this library's loader and also by the reference, through a
    // non-empty error from its inspect subcommand.
    EXPECT_FALSE(AutoCommit::load(c.input));
    const Described ref = reference({"inspect", f.string()});
    EXPECT_NE(ref.error, "") << "the reference accepted it";
  }
}

}  // namespace
