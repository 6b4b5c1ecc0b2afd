#pragma once
// DEFLATE without matches: one block whose literals are Huffman-coded by their own counts, or
// stored blocks where coding would not make the data smaller. For data with almost no repeated
// strings (random identifiers, counters in random order), where a search for matches finds
// nothing and costs several times as much per byte as this whole encoder.

#include "lib/automerge/encoding.h"

namespace automerge::detail {

// A complete raw DEFLATE stream of `in`.
Bytes deflate_literals(ByteView in);

}  // namespace automerge::detail
