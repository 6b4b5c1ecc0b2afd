#include "lib/automerge/chunk.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace automerge::detail {
namespace {

Error corrupt(std::string m) { return Error{ErrorKind::Corrupt, std::move(m)}; }

void header_into(Bytes& out, ChunkType type, std::size_t len) {
  out.push_back(static_cast<std::uint8_t>(type));
  put_uleb(out, len);
}

}  // namespace

ChangeHash sha256(ByteView a, ByteView b) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, a.data(), a.size());
  crypto_hash_sha256_update(&st, b.data(), b.size());
  ChangeHash h;
  crypto_hash_sha256_final(&st, h.bytes.data());
  return h;
}

std::expected<Bytes, Error> InflateBudget::inflate(ByteView deflated) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::unexpected(corrupt("inflate failed"));
  Bytes out;
  out.resize(std::min<std::size_t>(left_, std::max<std::size_t>(deflated.size() * 4, 4096)));
  zs.next_in = const_cast<Bytef*>(deflated.data());
  zs.avail_in = static_cast<uInt>(deflated.size());
  std::size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= left_) {
        inflateEnd(&zs);
        return std::unexpected(
            Error{ErrorKind::TooLarge, "compressed data inflates beyond the load limit"});
      }
      out.resize(std::min(left_, out.size() * 2));
    }
    const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(room);
    rc = ::inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && zs.avail_out != 0) break;  // truncated
  }
  const bool all_input = zs.avail_in == 0;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || !all_input) return std::unexpected(corrupt("bad DEFLATE data"));
  out.resize(produced);
  left_ -= produced;
  return out;
}

Bytes deflate_raw(ByteView data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  ::deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Bytes wrap_chunk(ChunkType type, ByteView contents, ChangeHash* hash_out) {
  Bytes header;
  header_into(header, type, contents.size());
  const ChangeHash h = sha256(header, contents);
  if (hash_out) *hash_out = h;
  Bytes out;
  out.reserve(8 + header.size() + contents.size());
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  out.insert(out.end(), h.bytes.begin(), h.bytes.begin() + 4);
  put_bytes(out, header);
  put_bytes(out, contents);
  return out;
}

std::expected<std::vector<Chunk>, Error> split_chunks(ByteView input, InflateBudget& budget,
                                                      std::vector<Bytes>& storage) {
  std::vector<Chunk> chunks;
  Reader r(input);
  while (!r.at_end()) {
    const std::size_t start = input.size() - r.remaining();
    const ByteView magic = r.take(4);
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), kMagic.begin())) {
      return std::unexpected(corrupt("not an Automerge chunk (bad magic bytes)"));
    }
    const ByteView checksum = r.take(4);
    const std::uint8_t type = r.byte();
    const std::uint64_t len = r.uleb();
    const ByteView contents = r.take(len);
    if (!r.ok()) return std::unexpected(corrupt(std::string("truncated chunk: ") + r.error()));
    if (type > 2) return std::unexpected(corrupt("unknown chunk type " + std::to_string(type)));
    Chunk c;
    c.stored_type = static_cast<ChunkType>(type);
    c.type = c.stored_type;
    c.contents = contents;
    c.whole = input.subspan(start, input.size() - r.remaining() - start);
    if (c.stored_type == ChunkType::CompressedChange) {
      auto inflated = budget.inflate(contents);
      if (!inflated) return std::unexpected(inflated.error());
      storage.push_back(std::move(*inflated));
      c.contents = storage.back();
      c.type = ChunkType::Change;
    }
    Bytes header;
    header_into(header, c.type, c.contents.size());
    c.hash = sha256(header, c.contents);
    if (std::memcmp(c.hash.bytes.data(), checksum.data(), 4) != 0) {
      return std::unexpected(corrupt("chunk checksum does not match"));
    }
    chunks.push_back(c);
  }
  return chunks;
}

}  // namespace automerge::detail
