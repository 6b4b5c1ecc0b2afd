#pragma once
// Raw DEFLATE streams (no zlib header) for compressed columns. The search
// for repeated strings weighs each candidate by what it would cost in the codes of the block
// before (a far, short match can cost more than its bytes as literals), and data with almost
// no repeats is searched at two candidate distances only. Input may arrive in pieces (a value column straight from
// where the values lie), and memory stays bounded by the window and one block whatever the
// input's size.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "lib/automerge/encoding.h"

namespace automerge::detail {

class DeflateWriter {
 public:
  enum class Search {
    Matches,  // repeated strings, found through a hash of their first bytes
    Near,     // only at the last match's distance and at the last occurrence of the same byte
  };
  // `size_hint`: about how many bytes will be written (buffers are sized to it; any amount
  // may be written).
  explicit DeflateWriter(Search search = Search::Matches, std::size_t size_hint = 1u << 20);
  ~DeflateWriter();
  DeflateWriter(DeflateWriter&&) noexcept;
  DeflateWriter& operator=(DeflateWriter&&) noexcept;

  void write(ByteView piece);
  // Input bytes written so far.
  std::size_t size_in() const noexcept;
  // The complete stream; the writer is spent after.
  Bytes finish() &&;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Whether data has almost no repeated 4-byte sequences, judged from windows at its start,
// middle and end (data that changes kind part way is not taken for random).
bool looks_random(ByteView data);

// A complete raw DEFLATE stream of `data`; random-looking data is searched near only.
Bytes deflate_raw(ByteView data);
// The same of the pieces one after another (`size` bytes in all), read where they lie.
Bytes deflate_pieces(std::span<const ByteView> pieces, std::size_t size);

}  // namespace automerge::detail
