// Compressing columns: whatever the bytes and however they arrive in pieces, the stream the
// save writes inflates back to exactly those bytes (a wrong stream would make a saved
// document unreadable), and it does not depend on how the input was split.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/automerge/chunk.h"
#include "lib/automerge/deflate.h"

using automerge::detail::ByteView;
using automerge::detail::Bytes;
using automerge::detail::DeflateWriter;

namespace {

void check(const Bytes& deflated, ByteView want) {
  automerge::detail::InflateBudget budget;
  const auto back = budget.inflate(deflated);
  if (!back || !std::equal(back->begin(), back->end(), want.begin(), want.end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the search, the second the pieces' sizes; the rest is the column.
  // Short inputs are repeated into longer ones so that matches across blocks and far
  // distances are reached too, up to what a reader inflates at most (past it, a correct
  // stream would be refused).
  const auto search = (data[0] & 1) ? DeflateWriter::Search::Near : DeflateWriter::Search::Matches;
  const std::size_t piece = 1 + data[1];
  const std::size_t repeats = 1 + (data[0] >> 1);
  constexpr std::size_t kMaxIn = automerge::detail::kMaxInflatedBytes;
  Bytes in;
  for (std::size_t r = 0; r < repeats && in.size() < kMaxIn; ++r) in.insert(in.end(), data + 2, data + size);
  if (in.size() > kMaxIn) in.resize(kMaxIn);

  DeflateWriter whole(search, in.size());
  whole.write(in);
  const Bytes from_whole = std::move(whole).finish();
  check(from_whole, in);

  const auto write_in_pieces = [&](DeflateWriter& w) {
    for (std::size_t at = 0; at < in.size(); at += piece) {
      w.write(ByteView(in).subspan(at, std::min(piece, in.size() - at)));
    }
  };
  DeflateWriter split(search, in.size());
  write_in_pieces(split);
  if (split.size_in() != in.size() || std::move(split).finish() != from_whole) std::abort();
  // A small size hint: the writer's buffers grow as more arrives than announced.
  DeflateWriter growing(search, piece);
  write_in_pieces(growing);
  check(std::move(growing).finish(), in);

  check(automerge::detail::deflate_raw(in), in);
  return 0;
}
