// AutoCommit: map reads and writes, transactions, history, conflicts between actors,
// foreign objects kept opaque, and refusal of corrupt input.

#include "lib/automerge/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/automerge/change.h"
#include "lib/automerge/chunk.h"
#include "lib/automerge/columns.h"
#include "lib/automerge/deflate.h"
#include "lib/automerge/kept.h"
#include "tests/support/sanitizer.h"

#if defined(ORBA_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace automerge;
namespace d = automerge::detail;
using d::Bytes;
using d::ByteView;

Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

ActorId actor(std::string_view h) { return *ActorId::from_hex(h); }

AutoCommit doc_with_actor(std::string_view h) {
  AutoCommit doc;
  doc.set_actor(actor(h));
  return doc;
}

std::optional<Value> get(const AutoCommit& doc, ObjId obj, std::string_view key) {
  auto v = doc.get(obj, key);
  EXPECT_TRUE(v) << v.error().to_string();
  return v ? *v : std::nullopt;
}

std::string str_at(const AutoCommit& doc, ObjId obj, std::string_view key) {
  auto v = get(doc, obj, key);
  if (!v || !v->as_str()) return "<none>";
  return std::string(*v->as_str());
}

// The document saved and loaded again. A load that fails fails the test (which goes on with
// an empty document).
AutoCommit reload(AutoCommit& doc) {
  auto loaded = AutoCommit::load(doc.save());
  if (!loaded) {
    ADD_FAILURE() << "the saved document does not load: " << loaded.error().to_string();
    return AutoCommit();
  }
  return std::move(*loaded);
}

// ---- Document chunks taken apart and put together again, to craft damaged input --------

struct Column {
  std::uint32_t spec;
  Bytes data;
};

struct DocParts {
  std::vector<Bytes> actors;
  std::vector<ChangeHash> heads;
  std::vector<Column> change_cols;
  std::vector<Column> op_cols;
  Bytes head_index;
};

DocParts parse_doc(const Bytes& file) {
  d::InflateBudget budget;
  std::vector<d::Buffer> storage;
  auto chunks = d::split_chunks(file, budget, storage);
  EXPECT_TRUE(chunks && !chunks->empty());
  d::Reader r((*chunks)[0].contents);
  DocParts p;
  for (std::uint64_t n = r.uleb(); n > 0; --n) {
    const ByteView a = r.take(r.uleb());
    p.actors.emplace_back(a.begin(), a.end());
  }
  for (std::uint64_t n = r.uleb(); n > 0; --n) {
    ChangeHash h;
    const ByteView b = r.take(32);
    std::copy(b.begin(), b.end(), h.bytes.begin());
    p.heads.push_back(h);
  }
  auto cm = d::read_column_meta(r);
  auto om = d::read_column_meta(r);
  auto cc = d::read_column_data(r, *cm, true, budget, storage);
  auto oc = d::read_column_data(r, *om, true, budget, storage);
  for (const auto& c : *cc) p.change_cols.push_back({c.spec, Bytes(c.data.begin(), c.data.end())});
  for (const auto& c : *oc) p.op_cols.push_back({c.spec, Bytes(c.data.begin(), c.data.end())});
  const ByteView rest = r.rest();
  p.head_index.assign(rest.begin(), rest.end());
  EXPECT_TRUE(r.ok());
  return p;
}

// Columns are written in the given order, uncompressed.
Bytes build_doc(const DocParts& p) {
  Bytes body;
  d::put_uleb(body, p.actors.size());
  for (const Bytes& a : p.actors) {
    d::put_uleb(body, a.size());
    d::put_bytes(body, a);
  }
  d::put_uleb(body, p.heads.size());
  for (const ChangeHash& h : p.heads) d::put_bytes(body, h.bytes);
  for (const auto* cols : {&p.change_cols, &p.op_cols}) {
    d::put_uleb(body, cols->size());
    for (const Column& c : *cols) {
      d::put_uleb(body, c.spec);
      d::put_uleb(body, c.data.size());
    }
  }
  for (const auto* cols : {&p.change_cols, &p.op_cols}) {
    for (const Column& c : *cols) d::put_bytes(body, c.data);
  }
  d::put_bytes(body, p.head_index);
  return d::wrap_chunk(d::ChunkType::Document, body);
}

Bytes& column(std::vector<Column>& cols, std::uint32_t spec) {
  for (Column& c : cols) {
    if (c.spec == spec) return c.data;
  }
  cols.push_back({spec, {}});
  return cols.back().data;
}

Bytes uleb_column(std::initializer_list<std::uint64_t> values) {
  d::UlebEncoder e;
  for (auto v : values) e.append(v);
  return std::move(e).finish();
}

Bytes delta_column(std::initializer_list<std::uint64_t> values) {
  d::DeltaEncoder e;
  for (auto v : values) e.append(v);
  return std::move(e).finish();
}

// The contents of a change chunk: header fields, then the given op columns as they are.
Bytes change_contents(std::string_view actor_hex, std::uint64_t seq, std::uint64_t start_op,
                      const std::vector<Column>& cols, ByteView extra = {}) {
  const Bytes a = hex(actor_hex);
  Bytes out;
  d::put_uleb(out, 0);  // no deps
  d::put_uleb(out, a.size());
  d::put_bytes(out, a);
  d::put_uleb(out, seq);
  d::put_uleb(out, start_op);
  d::put_leb(out, 0);   // time
  d::put_uleb(out, 0);  // message
  d::put_uleb(out, 0);  // other actors
  d::put_uleb(out, cols.size());
  for (const Column& c : cols) {
    d::put_uleb(out, c.spec);
    d::put_uleb(out, c.data.size());
  }
  for (const Column& c : cols) d::put_bytes(out, c.data);
  d::put_bytes(out, extra);
  return out;
}

// ---- Tests -----------------------------------------------------------------------------

TEST(Document, EmptyDocumentIsFourZeroBytesInAChunk) {
  AutoCommit doc;
  EXPECT_EQ(doc.save(), hex("856f4a83 b81a9544 00 04 00000000"));
  for (const Bytes& input : {Bytes{}, hex("856f4a83b81a95440004 00000000")}) {
    auto loaded = AutoCommit::load(input);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_TRUE(loaded->get_heads().empty());
    EXPECT_TRUE(loaded->keys(ROOT)->empty());
  }
}

TEST(Document, MapHoldsEveryScalarKindAndNestedMaps) {
  AutoCommit doc;
  const std::vector<std::pair<std::string, ScalarValue>> values = {
      {"null", ScalarValue::null()},
      {"bool", ScalarValue::boolean(true)},
      {"int", ScalarValue::int64(-5)},
      {"uint", ScalarValue::uint64(1ull << 63)},
      {"f64", ScalarValue::f64(2.5)},
      {"str", ScalarValue::str("caf\xc3\xa9")},
      {"bytes", ScalarValue::bytes(std::string("\x00\x01", 2))},
      {"counter", ScalarValue::counter(7)},
      {"time", ScalarValue::timestamp(-1)},
  };
  for (const auto& [k, v] : values) ASSERT_TRUE(doc.put(ROOT, k, v));
  auto inner = doc.put_object(ROOT, "inner", ObjType::Map);
  ASSERT_TRUE(inner);
  ASSERT_TRUE(doc.put(*inner, "deep", ScalarValue::str("yes")));

  for (AutoCommit* d : {&doc}) {
    AutoCommit loaded = reload(*d);
    for (const AutoCommit* view :
         {static_cast<const AutoCommit*>(d), static_cast<const AutoCommit*>(&loaded)}) {
      for (const auto& [k, v] : values) EXPECT_EQ(*get(*view, ROOT, k), Value(v)) << k;
      auto in = get(*view, ROOT, "inner");
      ASSERT_TRUE(in && in->as_map());
      EXPECT_EQ(str_at(*view, *in->as_map(), "deep"), "yes");
      EXPECT_EQ(*view->length(ROOT), values.size() + 1);
    }
  }
}

TEST(Document, KeysComeInUtf8ByteOrder) {
  AutoCommit doc;
  // UTF-16 order would put the emoji (a surrogate pair) before U+FFFD.
  for (const char* k : {"\xef\xbf\xbd", "\xf0\x9f\x98\x80", "b", "B", "", "a\x7f"}) {
    ASSERT_TRUE(doc.put(ROOT, k, ScalarValue::boolean(true)));
  }
  const std::vector<std::string> expected = {
      "", "B", "a\x7f", "b", "\xef\xbf\xbd", "\xf0\x9f\x98\x80"};
  EXPECT_EQ(*doc.keys(ROOT), expected);
  EXPECT_EQ(*reload(doc).keys(ROOT), expected);
}

TEST(Document, DeleteAndNoOpWrites) {
  AutoCommit doc;
  ASSERT_TRUE(doc.put(ROOT, "k", ScalarValue::int64(1)));
  doc.commit();
  ASSERT_TRUE(doc.put(ROOT, "k", ScalarValue::int64(1)));  // already so
  ASSERT_TRUE(doc.delete_key(ROOT, "missing"));
  EXPECT_EQ(doc.pending_ops(), 0u);
  ASSERT_TRUE(doc.put(ROOT, "k", ScalarValue::uint64(1)));  // another type is another value
  EXPECT_EQ(doc.pending_ops(), 1u);
  ASSERT_TRUE(doc.delete_key(ROOT, "k"));
  EXPECT_FALSE(get(doc, ROOT, "k"));
  EXPECT_TRUE(doc.keys(ROOT)->empty());
  AutoCommit loaded = reload(doc);
  EXPECT_FALSE(get(loaded, ROOT, "k"));
}

TEST(Document, RefusesBadArgumentsAndLeavesTheDocumentAlone) {
  AutoCommit doc;
  const struct {
    std::function<std::expected<void, Error>()> call;
    ErrorKind kind;
  } cases[] = {
      {[&] { return doc.put(ROOT, "k", ScalarValue::str("bad \xc3\x28")); },
       ErrorKind::InvalidUtf8},
      {[&] { return doc.put(ROOT, "bad \xff", ScalarValue::null()); }, ErrorKind::InvalidUtf8},
      {[&] {
         return doc.put(ObjId{99, 0}, "k", ScalarValue::null());
       },
       ErrorKind::NoSuchObject},
      {[&] { return doc.put(ROOT, "k", ScalarValue::unknown(11, "x")); },
       ErrorKind::InvalidArgument},
      {[&]() -> std::expected<void, Error> {
         auto r = doc.put_object(ROOT, "l", ObjType::List);
         if (!r) return std::unexpected(r.error());
         return {};
       },
       ErrorKind::InvalidArgument},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().to_string();
  }
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_FALSE(doc.get(ObjId{99, 0}, "k"));
}

TEST(Document, CommitWithoutOperationsMakesNoChange) {
  AutoCommit doc;
  EXPECT_FALSE(doc.commit());
  ASSERT_TRUE(doc.put(ROOT, "a", ScalarValue::int64(1)));
  const auto h = doc.commit();
  ASSERT_TRUE(h);
  EXPECT_FALSE(doc.commit(CommitOptions{"nothing", 5}));
  EXPECT_EQ(doc.get_heads(), std::vector<ChangeHash>{*h});
  EXPECT_EQ(doc.change_count(), 1u);
}

TEST(Document, CommitKeepsMessageAndTime) {
  AutoCommit doc;
  ASSERT_TRUE(doc.put(ROOT, "a", ScalarValue::int64(1)));
  doc.commit(CommitOptions{"first", 1765000000000});
  AutoCommit loaded = reload(doc);
  for (AutoCommit* view : {&doc, &loaded}) {
    const auto changes = view->get_changes();
    ASSERT_EQ(changes.size(), 1u);
    d::InflateBudget budget;
    std::vector<d::Buffer> storage;
    auto chunks = d::split_chunks(changes[0], budget, storage);
    auto c = d::decode_change((*chunks)[0].contents);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->message, "first");
    EXPECT_EQ(c->time, 1765000000000);
    EXPECT_EQ(c->actors[0], doc.get_actor());
  }
}

TEST(Document, RollbackUndoesTheOpenTransaction) {
  AutoCommit doc = doc_with_actor("aa");
  ASSERT_TRUE(doc.put(ROOT, "k", ScalarValue::str("kept")));
  doc.commit();
  ASSERT_TRUE(doc.put(ROOT, "k", ScalarValue::str("dropped")));
  auto m = doc.put_object(ROOT, "m", ObjType::Map);
  ASSERT_TRUE(doc.put(*m, "x", ScalarValue::int64(1)));
  ASSERT_TRUE(doc.delete_key(ROOT, "k"));
  EXPECT_EQ(doc.rollback(), 4u);
  EXPECT_EQ(str_at(doc, ROOT, "k"), "kept");
  EXPECT_FALSE(get(doc, ROOT, "m"));
  EXPECT_EQ(doc.object_type(*m).error().kind, ErrorKind::NoSuchObject);
  ASSERT_TRUE(doc.put(ROOT, "z", ScalarValue::int64(2)));
  doc.commit();

  // As if the rolled-back operations had never been made.
  AutoCommit same = doc_with_actor("aa");
  ASSERT_TRUE(same.put(ROOT, "k", ScalarValue::str("kept")));
  same.commit();
  ASSERT_TRUE(same.put(ROOT, "z", ScalarValue::int64(2)));
  same.commit();
  EXPECT_EQ(doc.get_heads(), same.get_heads());
  EXPECT_EQ(doc.save(), same.save());
}

TEST(Document, ADocumentNeverGrowsPastWhatALoadAccepts) {
  // Stored operations up to one short of the limit, written to one key (each write stays in
  // the history), in changes of a few thousand.
  AutoCommit doc = doc_with_actor("aa");
  for (std::size_t i = 0; i + 1 < d::kMaxRows; ++i) {
    ASSERT_TRUE(doc.put(ROOT, "k", ScalarValue::uint64(i)));
    if (i % 4096 == 0) doc.commit();
  }
  doc.commit();
  const auto heads = doc.get_heads();

  // The last operation the limit allows; the next one is refused with the whole open
  // change, which is rolled back.
  ASSERT_TRUE(doc.put(ROOT, "last", ScalarValue::str("fits")));
  const auto refused = doc.put(ROOT, "over", ScalarValue::str("does not fit"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_FALSE(get(doc, ROOT, "last"));
  EXPECT_EQ(doc.get_heads(), heads);
  ASSERT_TRUE(doc.put(ROOT, "last", ScalarValue::str("fits")));
  EXPECT_FALSE(doc.put_object(ROOT, "m", ObjType::Map));
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_EQ(doc.get_heads(), heads);

  // A change from elsewhere that would overfill it is refused too, leaving it as it was.
  AutoCommit other = doc_with_actor("bb");
  ASSERT_TRUE(other.put(ROOT, "x", ScalarValue::int64(1)));
  ASSERT_TRUE(other.put(ROOT, "y", ScalarValue::int64(2)));
  other.commit();
  const auto merged = doc.merge(other);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(doc.get_heads(), heads);

  // At the limit exactly, it saves and loads; a deletion stores no operation and still fits.
  ASSERT_TRUE(doc.put(ROOT, "last", ScalarValue::str("fits")));
  ASSERT_TRUE(doc.delete_key(ROOT, "k"));
  doc.commit();
  AutoCommit loaded = reload(doc);
  EXPECT_EQ(str_at(loaded, ROOT, "last"), "fits");
  EXPECT_FALSE(get(loaded, ROOT, "k"));
  EXPECT_EQ(loaded.get_heads(), doc.get_heads());
}

TEST(Document, DataBeyondWhatALoadInflatesIsSavedPlain) {
  // Values that compress to almost nothing but hold more than a load inflates: the saved
  // document keeps what a load would have to inflate within the load's limit.
  const std::size_t n = d::kMaxInflatedBytes / (1u << 20) + 2;
  Bytes saved;
  std::vector<ChangeHash> heads;
  {
    AutoCommit doc = doc_with_actor("aa");
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(doc.put(ROOT, "k", ScalarValue::str(std::string(1u << 20, i % 2 ? 'a' : 'b'))));
      doc.commit();
    }
    saved = doc.save();
    heads = doc.get_heads();
  }
  EXPECT_GT(saved.size(), d::kMaxInflatedBytes);  // mostly plain
  auto loaded = AutoCommit::load(saved);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(str_at(*loaded, ROOT, "k"), std::string(1u << 20, n % 2 ? 'b' : 'a'));
  EXPECT_EQ(loaded->get_heads(), heads);
}

TEST(Document, ConcurrentWritesResolveByOperationIdOnEveryReplica) {
  const struct {
    const char* a;
    const char* b;
    int extra_ops_a;  // operations `a` makes first, raising its counter
    const char* winner;
  } cases[] = {
      {"aa", "bb", 0, "b"},  // same counter: the greater actor bytes win
      {"bb", "aa", 0, "a"},
      {"bb", "aa", 1, "a"},    // the greater counter wins whatever the actor
      {"aa", "aaaa", 0, "b"},  // a longer actor with the same prefix is greater
  };
  for (const auto& c : cases) {
    AutoCommit base = doc_with_actor("01");
    ASSERT_TRUE(base.put(ROOT, "k", ScalarValue::str("base")));
    base.commit();
    AutoCommit a = base.fork();
    a.set_actor(actor(c.a));
    AutoCommit b = base.fork();
    b.set_actor(actor(c.b));
    for (int i = 0; i < c.extra_ops_a; ++i)
      ASSERT_TRUE(a.put(ROOT, "other", ScalarValue::int64(i)));
    ASSERT_TRUE(a.put(ROOT, "k", ScalarValue::str("a")));
    ASSERT_TRUE(b.put(ROOT, "k", ScalarValue::str("b")));
    ASSERT_TRUE(a.merge(b));
    ASSERT_TRUE(b.merge(a));
    AutoCommit loaded = reload(a);
    for (AutoCommit* view : {&a, &b, &loaded}) {
      EXPECT_EQ(str_at(*view, ROOT, "k"), c.winner) << c.a << " " << c.b;
      auto all = view->get_all(ROOT, "k");
      ASSERT_TRUE(all);
      ASSERT_EQ(all->size(), 2u);
      EXPECT_EQ(*all->back().value.as_str(), c.winner);  // the winner last
      const bool ascending =
          all->front().counter < all->back().counter ||
          (all->front().counter == all->back().counter && all->front().actor < all->back().actor);
      EXPECT_TRUE(ascending);
    }
    EXPECT_EQ(a.get_heads(), b.get_heads());
    EXPECT_EQ(a.get_heads(), loaded.get_heads());
  }
}

// A loaded document gives back its changes byte for byte, whether asked before or after
// edits that overwrite and delete what it loaded, and passes them on in a merge.
TEST(Document, ALoadedDocumentGivesBackEveryChangeItWasSavedWith) {
  const auto one_change = [] {
    AutoCommit doc = doc_with_actor("aa");
    auto m = doc.put_object(ROOT, "m", ObjType::Map);
    // More operations than a change is hashed at once, some overwriting or deleting others.
    for (int i = 0; i < 1500; ++i) {
      EXPECT_TRUE(doc.put(*m, "k" + std::to_string(i), ScalarValue::int64(i)));
    }
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(doc.put(*m, "k" + std::to_string(i), ScalarValue::str("again")));
      EXPECT_TRUE(doc.delete_key(*m, "k" + std::to_string(i + 700)));
    }
    doc.commit(CommitOptions{"all", 7});
    return doc;
  };
  const auto change_per_key = [] {
    AutoCommit doc = doc_with_actor("aa");
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(doc.put(ROOT, "k" + std::to_string(i % 20), ScalarValue::str(std::string(i, 'x'))));
      if (i % 7 == 3) {
        EXPECT_TRUE(doc.delete_key(ROOT, "k" + std::to_string(i % 5)));
      }
      doc.commit();
    }
    return doc;
  };
  // Concurrent writes and a deletion of both, from three actors, merged.
  const auto conflicts = [] {
    AutoCommit base = doc_with_actor("01");
    auto m = base.put_object(ROOT, "m", ObjType::Map);
    EXPECT_TRUE(base.put(*m, "k", ScalarValue::str("base")));
    base.commit();
    AutoCommit a = base.fork();
    a.set_actor(actor("aa"));
    AutoCommit b = base.fork();
    b.set_actor(actor("bb"));
    EXPECT_TRUE(a.put(*m, "k", ScalarValue::str("a")));
    EXPECT_TRUE(a.put(ROOT, "only a", ScalarValue::uint64(1)));
    EXPECT_TRUE(b.put(*m, "k", ScalarValue::str("b")));
    EXPECT_TRUE(b.delete_key(ROOT, "m"));
    EXPECT_TRUE(a.merge(b));
    EXPECT_TRUE(a.delete_key(*m, "k"));
    EXPECT_TRUE(a.put(*m, "after", ScalarValue::f64(0.5)));
    a.commit();
    return a;
  };
  const std::function<AutoCommit()> builders[] = {one_change, change_per_key, conflicts};
  for (std::size_t i = 0; i < std::size(builders); ++i) {
    SCOPED_TRACE(i);
    AutoCommit original = builders[i]();
    AutoCommit loaded = reload(original);
    EXPECT_EQ(loaded.get_changes(), original.get_changes());

    AutoCommit edited = reload(original);
    for (AutoCommit* doc : {&original, &edited}) {
      doc->set_actor(actor("cc"));
      const auto keys = doc->keys(ROOT);
      ASSERT_TRUE(keys);
      ASSERT_FALSE(keys->empty());
      EXPECT_TRUE(doc->put(ROOT, keys->front(), ScalarValue::str("over")));
      EXPECT_TRUE(doc->delete_key(ROOT, keys->back()));
      EXPECT_TRUE(doc->put(ROOT, "new", ScalarValue::boolean(true)));
      doc->commit(CommitOptions{std::nullopt, 9});
    }
    EXPECT_EQ(edited.get_changes(), original.get_changes());
    EXPECT_EQ(edited.save(), original.save());

    AutoCommit merged;
    AutoCommit source = reload(original);
    ASSERT_TRUE(merged.merge(source));
    EXPECT_EQ(merged.get_heads(), original.get_heads());
    EXPECT_EQ(merged.get_changes(), original.get_changes());
  }
}

TEST(Document, WritingTheWinningValueAgainSettlesTheConflict) {
  AutoCommit a = doc_with_actor("aa");
  ASSERT_TRUE(a.put(ROOT, "k", ScalarValue::int64(0)));
  a.commit();
  AutoCommit b = a.fork();
  b.set_actor(actor("bb"));
  ASSERT_TRUE(a.put(ROOT, "k", ScalarValue::int64(1)));
  ASSERT_TRUE(b.put(ROOT, "k", ScalarValue::int64(2)));  // wins: same counter, greater actor
  ASSERT_TRUE(a.merge(b));
  ASSERT_EQ(a.get_all(ROOT, "k")->size(), 2u);
  const std::size_t before = a.change_count();
  ASSERT_TRUE(a.put(ROOT, "k", ScalarValue::int64(2)));
  a.commit();
  EXPECT_EQ(a.change_count(), before + 1);  // one change that deletes the losing value
  const auto all = *a.get_all(ROOT, "k");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].actor, actor("bb"));  // the winning operation itself stays
}

TEST(Document, DeletesRemoveOnlyTheValuesTheyHaveSeen) {
  AutoCommit a = doc_with_actor("aa");
  ASSERT_TRUE(a.put(ROOT, "k", ScalarValue::int64(1)));
  a.commit();
  AutoCommit b = a.fork();
  ASSERT_TRUE(a.delete_key(ROOT, "k"));
  ASSERT_TRUE(b.put(ROOT, "k", ScalarValue::int64(2)));  // concurrent with the delete
  ASSERT_TRUE(a.merge(b));
  EXPECT_EQ(get(a, ROOT, "k"), Value(ScalarValue::int64(2)));
  ASSERT_TRUE(a.delete_key(ROOT, "k"));  // has now seen both
  ASSERT_TRUE(b.merge(a));
  EXPECT_FALSE(get(b, ROOT, "k"));
  EXPECT_FALSE(get(reload(b), ROOT, "k"));
}

TEST(Document, EveryNewLoadedOrForkedDocumentHasItsOwnRandomActor) {
  AutoCommit a;
  AutoCommit b;
  ASSERT_TRUE(a.put(ROOT, "k", ScalarValue::null()));
  AutoCommit f = a.fork();
  AutoCommit l = reload(a);
  const std::vector<ActorId> actors = {a.get_actor(), b.get_actor(), f.get_actor(), l.get_actor()};
  for (std::size_t i = 0; i < actors.size(); ++i) {
    EXPECT_EQ(actors[i].bytes().size(), 16u);
    for (std::size_t j = i + 1; j < actors.size(); ++j) EXPECT_NE(actors[i], actors[j]);
  }
}

TEST(Document, TenThousandKeyMapRoundTrips) {
  AutoCommit doc;
  auto m = doc.put_object(ROOT, "entries", ObjType::Map);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(doc.put(*m, "video-" + std::to_string(i * 7919 % 10007),
                        ScalarValue::str("{\"n\":" + std::to_string(i) + "}")));
    if (i % 1000 == 999) doc.commit();
  }
  const Bytes saved = doc.save();
  AutoCommit loaded = reload(doc);
  EXPECT_EQ(loaded.get_heads(), doc.get_heads());
  EXPECT_EQ(loaded.change_count(), 10u);
  const auto lm = get(loaded, ROOT, "entries")->as_map();
  ASSERT_TRUE(lm);
  const auto keys = *loaded.keys(*lm);
  ASSERT_EQ(keys, *doc.keys(*m));
  EXPECT_EQ(keys.size(), 10000u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (int i = 0; i < 10000; i += 997) {
    const std::string k = "video-" + std::to_string(i * 7919 % 10007);
    EXPECT_EQ(str_at(loaded, *lm, k), "{\"n\":" + std::to_string(i) + "}");
  }
  EXPECT_EQ(loaded.save(), saved);  // saving is deterministic
}

// Large arrays go back to be kept when a document, a load or a save is done with them, and the
// next one takes them over with whatever they held (bytes are not cleared). What a document
// saves, loads back and commits must be its own whatever ran before it: the same sequence of
// work run twice gives the same bytes the second time, when every array it takes held the
// other documents' bytes.
TEST(Document, ReusedMemoryCarriesNothingFromOneDocumentToTheNext) {
  struct Outcome {
    Bytes saved;
    std::vector<std::vector<std::uint8_t>> changes;
    std::vector<std::string> keys;
  };
  // Documents of different sizes (each large enough for its arrays to be kept), values whose
  // bytes differ from one document to the next, and a change per thousand entries.
  const auto work = [](int entries, char fill) {
    AutoCommit doc = doc_with_actor("aa");
    auto m = doc.put_object(ROOT, "entries", ObjType::Map);
    for (int i = 0; i < entries; ++i) {
      EXPECT_TRUE(doc.put(*m, "v" + std::to_string(i * 7919 % 100003),
                          ScalarValue::str(std::string(20 + i % 50, fill) + std::to_string(i))));
      if (i % 1000 == 999) doc.commit();
    }
    // A large transaction taken back, then a large one committed after it.
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(doc.put(*m, "gone" + std::to_string(i), ScalarValue::int64(i)));
    EXPECT_EQ(doc.rollback(), 300u);
    for (int i = 0; i < entries; i += 7) {
      EXPECT_TRUE(doc.put(*m, "v" + std::to_string(i * 7919 % 100003), ScalarValue::uint64(i)));
      if (i % 3 == 0) {
        EXPECT_TRUE(doc.delete_key(*m, "v" + std::to_string((i + 1) * 7919 % 100003)));
      }
    }
    doc.commit();
    Outcome out;
    out.saved = doc.save();
    AutoCommit loaded = reload(doc);
    EXPECT_EQ(loaded.save(), out.saved);
    EXPECT_EQ(loaded.get_heads(), doc.get_heads());
    out.changes = loaded.get_changes();
    EXPECT_EQ(out.changes, doc.get_changes());
    const auto lm = get(loaded, ROOT, "entries")->as_map();
    EXPECT_TRUE(lm);
    if (lm) out.keys = *loaded.keys(*lm);
    return out;
  };
  const std::pair<int, char> runs[] = {{3000, 'a'}, {30000, 'b'}, {3000, 'c'}, {12000, 'd'}, {3000, 'a'}};
  std::vector<Outcome> first;
  for (const auto& [entries, fill] : runs) first.push_back(work(entries, fill));
  EXPECT_EQ(first[4].saved, first[0].saved);
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    SCOPED_TRACE(i);
    const Outcome again = work(runs[i].first, runs[i].second);
    EXPECT_EQ(again.saved, first[i].saved);
    EXPECT_EQ(again.changes, first[i].changes);
    EXPECT_EQ(again.keys, first[i].keys);
  }
}

// The blocks the library keeps for reuse are bounded, and handed back when the work that freed
// them ends: a load hands back the largest of its own at once, and everything goes back once
// the library idles. Read through the pool's counters, not the resident set: the figures of
// `make bench` tell what the process keeps.
TEST(KeptBlocks, NeverKeepMoreThanTheirBound) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  constexpr std::size_t kPast = std::size_t{16} << 20;
  std::vector<void*> blocks;
  for (std::size_t taken = 0; taken < d::kKeptAtMost + kPast; taken += kBlock) blocks.push_back(d::take_block(kBlock));
  const d::KeptCounters before = d::kept_counters();
  for (void* p : blocks) d::give_block(p, kBlock);
  const d::KeptCounters after = d::kept_counters();
  EXPECT_LE(after.peak, d::kKeptAtMost);
  EXPECT_GE(after.handed_back - before.handed_back, kPast);
}

TEST(KeptBlocks, ALoadHandsBackTheLargestOfWhatItWorkedThrough) {
  AutoCommit doc = doc_with_actor("aa");
  const auto m = doc.put_object(ROOT, "entries", ObjType::Map);
  for (int i = 0; i < 30000; ++i) {
    ASSERT_TRUE(doc.put(*m, "video-" + std::to_string(i), ScalarValue::str("{\"n\":" + std::to_string(i) + "}")));
    if (i % 1000 == 999) doc.commit();
  }
  const Bytes saved = doc.save();
  const d::KeptCounters before = d::kept_counters();
  auto loaded = AutoCommit::load(saved);
  const d::KeptCounters after = d::kept_counters();
  ASSERT_TRUE(loaded);
  EXPECT_LE(after.kept, d::kKeptAfterLoad);
  EXPECT_GT(after.handed_back, before.handed_back);
}

TEST(KeptBlocks, AllGoBackOnceTheLibraryIdles) {
  {
    AutoCommit doc = doc_with_actor("aa");
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(doc.put(ROOT, "k" + std::to_string(i), ScalarValue::int64(i)));
    doc.commit();
    (void)doc.save();
  }
  const d::KeptCounters burst = d::kept_counters();
  // Nothing here takes or gives a block: the library idles, however long this thread waits to
  // run on a loaded machine.
  for (int i = 0; i < 6000 && d::kept_counters().kept > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const d::KeptCounters idle = d::kept_counters();
  EXPECT_EQ(idle.kept, 0u);
  EXPECT_GE(idle.handed_back - burst.handed_back, burst.kept);
}

// Under AddressSanitizer a block waiting for reuse is poisoned, so that a use of an array after
// it was given back is reported, with either compiler; the ordinary build has nothing to check.
TEST(KeptBlocks, AGivenBlockIsPoisonedUnderAddressSanitizer) {
  if (!orba_test::kUnderAddressSanitizer) GTEST_SKIP() << "only AddressSanitizer poisons memory";
#if defined(ORBA_TEST_ASAN)
  void* p = d::take_block(d::kSmallestKept);
  EXPECT_FALSE(__asan_address_is_poisoned(p));
  d::give_block(p, d::kSmallestKept);
  EXPECT_TRUE(__asan_address_is_poisoned(p)) << "a kept block can be used unseen";
  d::give_block(d::take_block(d::kSmallestKept), d::kSmallestKept);
#endif
}

TEST(Document, ChangesWaitForTheirDependencies) {
  AutoCommit doc = doc_with_actor("aa");
  ASSERT_TRUE(doc.put(ROOT, "one", ScalarValue::int64(1)));
  doc.commit();
  ASSERT_TRUE(doc.put(ROOT, "two", ScalarValue::int64(2)));
  doc.commit();
  const auto changes = doc.get_changes();

  AutoCommit out;
  ASSERT_TRUE(out.load_incremental(changes[1]));
  EXPECT_FALSE(get(out, ROOT, "two"));
  AutoCommit kept = reload(out);  // the waiting change is saved with the document
  ASSERT_TRUE(kept.load_incremental(changes[0]));
  ASSERT_TRUE(out.load_incremental(changes[0]));
  for (AutoCommit* view : {&out, &kept}) {
    EXPECT_EQ(get(*view, ROOT, "two"), Value(ScalarValue::int64(2)));
    EXPECT_EQ(view->get_heads(), doc.get_heads());
  }
  ASSERT_TRUE(out.load_incremental(changes[1]));  // a duplicate is ignored
  EXPECT_EQ(out.change_count(), 2u);
}

TEST(Document, ChangesArrivingInAnyOrderAllApply) {
  // Two actors' histories that depend on each other, delivered newest first, then shuffled,
  // one change at a time; the waiting ones are saved with the document in between.
  AutoCommit a = doc_with_actor("aa");
  AutoCommit b = doc_with_actor("bb");
  for (int i = 0; i < 300; ++i) {
    AutoCommit& writer = i % 3 == 0 ? b : a;
    ASSERT_TRUE(writer.put(ROOT, "k" + std::to_string(i % 7), ScalarValue::int64(i)));
    writer.commit();
    if (i % 10 == 0) {
      ASSERT_TRUE((i % 20 == 0 ? a : b).merge(i % 20 == 0 ? b : a));
    }
  }
  ASSERT_TRUE(a.merge(b));
  auto changes = a.get_changes();
  std::mt19937 random(5);
  for (const bool reversed : {true, false}) {
    if (reversed) {
      std::reverse(changes.begin(), changes.end());
    } else {
      std::shuffle(changes.begin(), changes.end(), random);
    }
    AutoCommit out;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      ASSERT_TRUE(out.load_incremental(changes[i]));
      if (i == changes.size() / 2) out = reload(out);
    }
    EXPECT_EQ(out.get_heads(), a.get_heads());
    EXPECT_EQ(out.change_count(), a.change_count());
    const std::vector<std::string> keys = *a.keys(ROOT);
    EXPECT_EQ(*out.keys(ROOT), keys);
    for (const std::string& k : keys) EXPECT_EQ(get(out, ROOT, k), get(a, ROOT, k)) << k;
  }
}

// Lists, texts, an unknown action, an unknown value type, an unknown column and extra bytes,
// in a change written here with the library's own encoder.
Bytes foreign_change() {
  std::vector<ActorId> actors = {actor("cc")};
  const std::string h = "h";
  const std::string i = "i";
  const Bytes odd = {0x01, 0x02};
  const d::ExtraCells tag = {
      d::ExtraCell{d::col::spec(20, d::col::kString), d::CellKind::String, 0, "tag"}};
  std::vector<d::OpRow> rows(7);
  rows[0].key = "text";
  rows[0].action = d::kMakeText;
  rows[1].obj = {1, 0};
  rows[1].key_is_elem = true;
  rows[1].insert = true;
  rows[1].value = {d::kValStr, d::as_bytes(h)};
  rows[2].obj = {1, 0};
  rows[2].key_is_elem = true;
  rows[2].elem = {2, 0};
  rows[2].insert = true;
  rows[2].value = {d::kValStr, d::as_bytes(i)};
  rows[3].key = "list";
  rows[3].action = d::kMakeList;
  rows[4].key = "odd";
  rows[4].value = {13, odd};
  rows[4].extra = &tag;
  rows[5].key = "future";
  rows[5].action = 9;  // an action of a later version
  rows[6].key = "table";
  rows[6].action = d::kMakeTable;
  d::ChangeHeader hdr;
  hdr.seq = 1;
  hdr.start_op = 1;
  const std::optional<std::string> none;
  hdr.message = &none;
  const Bytes future_metadata = {0x01, 0x02, 0x03};  // extra bytes of a later version
  hdr.extra_bytes = future_metadata;
  const std::uint32_t specs[] = {d::col::spec(20, d::col::kString)};
  d::ChangeEncoder enc;
  return d::wrap_chunk(d::ChunkType::Change, enc.encode(hdr, rows, actors, specs));
}

TEST(Document, ForeignObjectsAndUnknownDataAreKeptAndReadAsNotAMap) {
  const Bytes change = foreign_change();
  AutoCommit doc;
  ASSERT_TRUE(doc.load_incremental(change));
  ASSERT_TRUE(doc.put(ROOT, "mine", ScalarValue::boolean(true)));

  AutoCommit loaded = reload(doc);
  for (AutoCommit* view : {&doc, &loaded}) {
    const auto text = get(*view, ROOT, "text");
    ASSERT_TRUE(text && text->object());
    EXPECT_EQ(text->object()->type, ObjType::Text);
    EXPECT_FALSE(text->as_map());
    EXPECT_FALSE(text->as_str());
    EXPECT_EQ(view->keys(text->object()->id).error().kind, ErrorKind::NotAMap);
    EXPECT_EQ(view->put(text->object()->id, "x", ScalarValue::null()).error().kind,
              ErrorKind::NotAMap);
    EXPECT_EQ(get(*view, ROOT, "list")->object()->type, ObjType::List);
    EXPECT_EQ(get(*view, ROOT, "table")->object()->type, ObjType::Table);
    const auto odd = get(*view, ROOT, "odd");
    ASSERT_TRUE(odd && odd->scalar());
    EXPECT_EQ(odd->scalar()->type(), ScalarType::Unknown);
    EXPECT_EQ(odd->scalar()->unknown_type_code(), 13);
    EXPECT_FALSE(odd->as_bool());
    EXPECT_FALSE(get(*view, ROOT, "future"));  // kept, but not a value
    EXPECT_EQ(view->get_changes().front(), change);
  }
  EXPECT_EQ(loaded.save(), doc.save());
}

// A change written after a save is the change written without it: the same bytes, and the
// heads the reference gives it. Its columns start from nothing, whatever the encoders last
// wrote: a list's insertions end the column of insert flags on a run of trues, and a load (or
// a history given out) encodes the document's changes one after another with one encoder, so
// the document saved after the change must load again with the same history.
TEST(Document, AChangeWrittenAfterASaveIsTheSameAsWithout) {
  // Written by @automerge/automerge: {items: ['a', 'b', 'c']} by actor 0a0b at time 0.
  const Bytes items = hex(
      "856f4a832d0f0f0d00920101020a0b013520ef08b381450cd6fa488e6b3f78e8e0d68475ff56d2855fd221af18cbd7ff0601020302"
      "13022302400256020c010402081106130915092102230234024206560457038001027f007f017f077f007f007f070001060000010301"
      "7d02030400020200000300017c0002017d02007f056974656d7300060700070101067f020304030104000316616263070000");
  // The reference's change {z = 2, y = 3} by actor 0e0f at time 0 on that document.
  const ChangeHash expected = *ChangeHash::from_hex("915a42bf83254622328e7b29547eb88b4b41b1dfba3bbcad3ebd76ad0c3c84ae");
  std::vector<std::vector<std::uint8_t>> written;
  for (const bool save_first : {false, true}) {
    SCOPED_TRACE(save_first ? "saved first" : "not saved");
    auto doc = AutoCommit::load(items);
    ASSERT_TRUE(doc) << doc.error().to_string();
    doc->set_actor(actor("0e0f"));
    if (save_first) (void)doc->save();
    ASSERT_TRUE(doc->put(ROOT, "z", ScalarValue::int64(2)));
    ASSERT_TRUE(doc->put(ROOT, "y", ScalarValue::int64(3)));
    doc->commit({std::nullopt, 0});
    EXPECT_EQ(doc->get_heads(), std::vector<ChangeHash>{expected});
    written.push_back(doc->get_changes().back());
    auto again = AutoCommit::load(doc->save());
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(again->get_heads(), doc->get_heads());
    EXPECT_EQ(again->get_changes(), doc->get_changes());
  }
  EXPECT_EQ(written[1], written[0]);
}

TEST(Document, CompressedChangeChunksCarryTheHashOfTheirPlainForm) {
  AutoCommit doc = doc_with_actor("aa");
  ASSERT_TRUE(doc.put(ROOT, "long", ScalarValue::str(std::string(600, 'z'))));
  doc.commit();
  const Bytes plain = doc.get_changes()[0];
  d::Reader r(plain);
  r.take(9);
  const ByteView contents = r.take(r.uleb());
  const Bytes deflated = d::deflate_raw(contents);
  Bytes compressed(plain.begin(), plain.begin() + 8);  // magic and the plain form's checksum
  compressed.push_back(2);
  d::put_uleb(compressed, deflated.size());
  d::put_bytes(compressed, deflated);
  ASSERT_LT(compressed.size(), plain.size());

  auto loaded = AutoCommit::load(compressed);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->get_heads(), doc.get_heads());
  EXPECT_EQ(loaded->get_changes()[0], plain);
  compressed[5] ^= 1;  // the checksum covers the plain form
  EXPECT_FALSE(AutoCommit::load(compressed));
}

// Whatever damaged change a peer sends, the document either refuses it and stays as it was,
// or takes it and can still be saved and loaded again with the same heads.
TEST(Document, DamagedChangesNeverLeaveADocumentThatCannotBeSaved) {
  AutoCommit a = doc_with_actor("aa");
  auto m = a.put_object(ROOT, "m", ObjType::Map);
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(a.put(*m, "k" + std::to_string(i % 5), ScalarValue::int64(i)));
  a.commit();
  AutoCommit b = a.fork();
  b.set_actor(actor("bb"));
  ASSERT_TRUE(b.put(*m, "k1", ScalarValue::str("b")));
  ASSERT_TRUE(b.delete_key(*m, "k2"));
  ASSERT_TRUE(a.put(*m, "k1", ScalarValue::str("a")));
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(a.load_incremental(foreign_change()));
  ASSERT_TRUE(a.put(ROOT, "last", ScalarValue::boolean(true)));
  const auto history = a.get_changes();

  std::mt19937_64 rng(5);
  int taken = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::size_t i = rng() % history.size();
    AutoCommit doc;
    for (std::size_t k = 0; k < i; ++k) ASSERT_TRUE(doc.load_incremental(history[k]));
    d::Reader r(history[i]);
    r.take(9);
    const std::uint64_t len = r.uleb();
    Bytes contents(history[i].end() - static_cast<std::ptrdiff_t>(len), history[i].end());
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n && !contents.empty(); ++k) {
      const std::size_t p = rng() % contents.size();
      switch (rng() % 3) {
        case 0:
          contents[p] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          contents.erase(contents.begin() + static_cast<std::ptrdiff_t>(p));
          break;
        default:
          contents.insert(contents.begin() + static_cast<std::ptrdiff_t>(p),
                          static_cast<std::uint8_t>(rng()));
          break;
      }
    }
    const auto heads = doc.get_heads();
    const Bytes saved = doc.save();
    if (doc.load_incremental(d::wrap_chunk(d::ChunkType::Change, contents))) {
      ++taken;
      auto again = AutoCommit::load(doc.save());
      ASSERT_TRUE(again) << "round " << round << ": " << again.error().to_string();
      ASSERT_EQ(again->get_heads(), doc.get_heads()) << "round " << round;
    } else {
      ASSERT_EQ(doc.get_heads(), heads) << "round " << round;
      ASSERT_EQ(doc.save(), saved) << "round " << round;
    }
  }
  EXPECT_GT(taken, 0);
}

TEST(Document, LoadRefusesDamagedInput) {
  // A small document of two actors and three changes, written here.
  AutoCommit base = doc_with_actor("aa");
  ASSERT_TRUE(base.put(ROOT, "s", ScalarValue::str("hi")));
  base.commit();
  AutoCommit other = base.fork();
  other.set_actor(actor("bb"));
  ASSERT_TRUE(other.put(ROOT, "s", ScalarValue::str("yo")));
  ASSERT_TRUE(base.put(ROOT, "t", ScalarValue::int64(1)));
  ASSERT_TRUE(base.merge(other));
  const Bytes good = base.save();
  const DocParts parts = parse_doc(good);
  ASSERT_EQ(build_doc(parts), good);  // the crafting helpers reproduce the document

  const auto edit = [&](auto f) {
    DocParts p = parts;
    f(p);
    return build_doc(p);
  };
  const auto with_deflated = [&](std::size_t inflated) {
    std::string zeros(inflated, '\0');
    const Bytes z = d::deflate_raw(d::as_bytes(zeros));
    return edit([&](DocParts& p) {
      p.op_cols.push_back({d::col::spec(30, d::col::kUleb) | 8, z});
    });
  };
  const Bytes key_str_change = change_contents("aa", 1, 1,
                                               {{d::col::kKeyStr, hex("7d016101620163")},
                                                {d::col::kInsert, hex("03")},
                                                {d::col::kAction, hex("0301")},
                                                {d::col::kValMeta, hex("0314")},
                                                {d::col::kValRaw, hex("010203")},
                                                {d::col::kPredGroup, hex("0300")}});
  // The canonical form of the change that is damaged below loads.
  auto canonical = AutoCommit::load(d::wrap_chunk(d::ChunkType::Change, key_str_change));
  ASSERT_TRUE(canonical) << canonical.error().to_string();

  const struct {
    const char* name;
    Bytes input;
    ErrorKind kind;
    const char* says;
  } cases[] = {
      {"bad magic",
       [&] {
         Bytes b = good;
         b[0] ^= 1;
         return b;
       }(),
       ErrorKind::Corrupt, "bad magic"},
      {"bad checksum",
       [&] {
         Bytes b = good;
         b[5] ^= 1;
         return b;
       }(),
       ErrorKind::Corrupt, "checksum"},
      {"truncated", Bytes(good.begin(), good.end() - 1), ErrorKind::Corrupt, "truncated"},
      {"trailing junk",
       [&] {
         Bytes b = good;
         b.push_back(0x85);
         return b;
       }(),
       ErrorKind::Corrupt, "bad magic"},
      {"unknown chunk type", d::wrap_chunk(static_cast<d::ChunkType>(3), hex("00")),
       ErrorKind::Corrupt, "unknown chunk type"},
      {"actors out of order", edit([](DocParts& p) { std::swap(p.actors[0], p.actors[1]); }),
       ErrorKind::Corrupt, "sorted order"},
      {"duplicate column", edit([](DocParts& p) { p.op_cols.push_back(p.op_cols[0]); }),
       ErrorKind::Corrupt, "duplicate column"},
      {"value column without metadata", edit([](DocParts& p) {
         std::erase_if(p.op_cols, [](const Column& c) { return c.spec == d::col::kValMeta; });
       }),
       ErrorKind::Corrupt, "without its metadata"},
      {"delete operation in a document", edit([](DocParts& p) {
         column(p.op_cols, d::col::kAction) = uleb_column({1, 3, 1});
       }),
       ErrorKind::Corrupt, "delete operation"},
      {"dependency index out of range", edit([](DocParts& p) {
         column(p.change_cols, d::col::kChDepsIndex) = delta_column({0, 7});
       }),
       ErrorKind::Corrupt, "dependency index out of range"},
      {"sequence gap", edit([](DocParts& p) {
         column(p.change_cols, d::col::kChSeq) = delta_column({1, 3, 1});
       }),
       ErrorKind::Corrupt, "missing or repeated change"},
      {"max op going backwards", edit([](DocParts& p) {
         column(p.change_cols, d::col::kChMaxOp) = delta_column({1, 0, 2});
       }),
       ErrorKind::Corrupt, "goes backwards"},
      {"tampered heads", edit([](DocParts& p) { p.heads[0].bytes[7] ^= 0x10; }), ErrorKind::Corrupt,
       "heads do not match"},
      {"heads index naming another change",
       edit([](DocParts& p) { std::reverse(p.head_index.begin(), p.head_index.end()); }),
       ErrorKind::Corrupt, "heads index"},
      {"overlong LEB128 in a column",
       edit([](DocParts& p) { column(p.op_cols, d::col::kAction) = hex("8000"); }),
       ErrorKind::Corrupt, "overlong"},
      {"a run of 2^40 nulls",
       edit([](DocParts& p) { column(p.op_cols, d::col::kObjActor) = hex("00 8080808080 20"); }),
       ErrorKind::TooLarge, "too many"},
      {"inflates past the limit", with_deflated((64u << 20) + 1), ErrorKind::TooLarge, "inflates"},
      {"invalid UTF-8 string", edit([](DocParts& p) {
         Bytes& raw = column(p.op_cols, d::col::kValRaw);
         std::replace(raw.begin(), raw.end(), std::uint8_t{'h'}, std::uint8_t{0xc3});
       }),
       ErrorKind::InvalidUtf8, "not valid UTF-8"},
      {"operation on an unknown object", edit([](DocParts& p) {
         column(p.op_cols, d::col::kObjActor) = uleb_column({0, 0, 0});
         column(p.op_cols, d::col::kObjCtr) = uleb_column({9, 9, 9});
       }),
       ErrorKind::Corrupt, "unknown object"},
      {"compressed column in a change chunk",
       d::wrap_chunk(
           d::ChunkType::Change,
           change_contents("aa", 1, 1, {{d::col::kKeyStr | 8, d::deflate_raw(hex("7f0161"))}})),
       ErrorKind::Corrupt, "compressed column"},
      {"change not in canonical form",
       d::wrap_chunk(d::ChunkType::Change,
                     change_contents("aa", 1, 1,
                                     {{d::col::kKeyStr, hex("7f01617f01627f0163")},
                                      {d::col::kInsert, hex("03")},
                                      {d::col::kAction, hex("0301")},
                                      {d::col::kValMeta, hex("0314")},
                                      {d::col::kValRaw, hex("010203")},
                                      {d::col::kPredGroup, hex("0300")}})),
       ErrorKind::NotCanonical, "canonical"},
      {"change predecessor that does not exist",
       d::wrap_chunk(d::ChunkType::Change, change_contents("aa", 1, 10,
                                                           {{d::col::kKeyStr, hex("7f0161")},
                                                            {d::col::kInsert, hex("01")},
                                                            {d::col::kAction, hex("7f01")},
                                                            {d::col::kValMeta, hex("7f00")},
                                                            {d::col::kPredGroup, hex("7f01")},
                                                            {d::col::kPredActor, hex("7f00")},
                                                            {d::col::kPredCtr, hex("7f05")}})),
       ErrorKind::Corrupt, "predecessor operation not found"},
  };
  ASSERT_EQ(parts.head_index.size(), 2u);
  for (const auto& c : cases) {
    auto r = AutoCommit::load(c.input);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().to_string();
    EXPECT_NE(r.error().message.find(c.says), std::string::npos)
        << c.name << ": " << r.error().to_string();
  }
}

}  // namespace
