#pragma once
// An Automerge document with an implicit open transaction, byte-compatible with the
// reference implementation: saved documents load there, and its documents and changes load
// here.
//
// Maps are fully supported (get, get_all, keys, put, put_object, delete). Lists, texts,
// tables, unknown value types, unknown actions and unknown columns are kept as they are and
// saved again unchanged; reads see such objects as "not a map".
//
// Failures are values. Nothing here throws, and a corrupt input is an error, never a crash
// or an unbounded allocation (see chunk.h for the bounds).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/automerge/types.h"

namespace automerge {

namespace detail {
struct Doc;
}

struct CommitOptions {
  std::optional<std::string> message;
  std::optional<std::int64_t> time;  // stored as given; 0 when absent
};

class AutoCommit {
 public:
  // An empty document with a fresh random 16-byte actor.
  AutoCommit();
  ~AutoCommit();
  AutoCommit(AutoCommit&&) noexcept;
  AutoCommit& operator=(AutoCommit&&) noexcept;
  AutoCommit(const AutoCommit&) = delete;
  AutoCommit& operator=(const AutoCommit&) = delete;

  // Loads a saved document (a document chunk, optionally followed by change chunks), or a
  // sequence of change chunks. Empty input is an empty document. The loaded document gets a
  // fresh random actor. Changes whose dependencies are missing are kept aside (and saved
  // again) until the dependencies arrive.
  static std::expected<AutoCommit, Error> load(std::span<const std::uint8_t> bytes);
  static std::expected<AutoCommit, Error> load(std::string_view bytes);

  // Applies change chunks and documents (as produced by `save` or by another peer).
  std::expected<void, Error> load_incremental(std::span<const std::uint8_t> bytes);

  // The whole document: one compressed document chunk (commits first).
  std::vector<std::uint8_t> save();

  // Commits the open transaction. A transaction without operations makes no change.
  std::optional<ChangeHash> commit(const CommitOptions& options = {});
  // Drops the open transaction; returns how many operations it held.
  std::size_t rollback();
  std::size_t pending_ops() const noexcept;
  // How many changes the history holds; it grows with every commit and applied change, so
  // comparing it is a cheap test for "something changed".
  std::size_t change_count() const noexcept;

  // Heads: the hashes of the changes nothing depends on, sorted (commits first).
  std::vector<ChangeHash> get_heads();

  const ActorId& get_actor() const noexcept;
  // Commits first, then writes later changes as `actor`.
  void set_actor(ActorId actor);

  // An independent copy with a fresh random actor (commits first).
  AutoCommit fork();
  // Applies the changes of `other` that this document lacks (commits both first).
  std::expected<void, Error> merge(AutoCommit& other);

  // The change chunks of the whole history, in an order that respects dependencies
  // (commits first).
  std::vector<std::vector<std::uint8_t>> get_changes();

  // ---- Maps ----
  // The winning value of `key`: among the key's visible values the one written by the
  // greatest operation id (counter, then actor bytes). Absent when the key has none.
  std::expected<std::optional<Value>, Error> get(ObjId obj, std::string_view key) const;
  // Every visible value of `key`, the winner last.
  std::expected<std::vector<Conflict>, Error> get_all(ObjId obj, std::string_view key) const;
  // Keys with a visible value, in UTF-8 byte order.
  std::expected<std::vector<std::string>, Error> keys(ObjId obj) const;
  std::expected<std::size_t, Error> length(ObjId obj) const;
  // The type of an object, or NoSuchObject.
  std::expected<ObjType, Error> object_type(ObjId obj) const;

  std::expected<void, Error> put(ObjId obj, std::string_view key, ScalarValue value);
  // Writes a new empty map under `key` (only maps can be created here).
  std::expected<ObjId, Error> put_object(ObjId obj, std::string_view key, ObjType type);
  // Removes every visible value of `key`; nothing happens when there is none.
  std::expected<void, Error> delete_key(ObjId obj, std::string_view key);

 private:
  explicit AutoCommit(std::unique_ptr<detail::Doc> d);
  std::unique_ptr<detail::Doc> d_;
};

}  // namespace automerge
