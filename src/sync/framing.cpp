/*
 * Turns payloads into encrypted frames and back for a sync session. On send, encode_sync_payload
 * may gzip a payload and splits it into one packet or a stream of segments, and send_sync_payload
 * encrypts each packet into session.frame_buffer and writes it. On receive, read_frame decrypts
 * into session.packet_buffer, receive_one parses the packet, answers pings, feeds stream segments
 * to the session's StreamAssembler and inflates data within the 8 MiB bound, and wait_for_frame
 * lets receive_sync_message_by stop at a deadline between frames. A parsed packet's payload points
 * into packet_buffer, so it has to be used or copied before the next frame is read.
 */
#include "src/sync/framing.h"

#include <uuid/uuid.h>
#include <zlib.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/json/read.h"
#include "lib/text/utf8.h"
#include "src/sync/wire.h"

namespace orba {

namespace {

using wire::get_u32;
using wire::io_error;
using wire::noise_error;
using wire::put_u32;
using wire::transport;

constexpr std::size_t kStreamHeaderLen = 8;       // id, total or offset
constexpr std::size_t kStreamStartHeaderLen = 11;  // + opcode, sub-opcode, encoding

// These asserts tie the sizes together: a full packet (7-byte header plus 65,512 payload bytes)
// plus the Noise tag fills the largest frame, and each stream header plus its data fills exactly
// one packet payload (11 + 65,501 and 8 + 65,504 both give 65,512).
static_assert(kPacketHeaderLen + kMaxPacketPayload + noise::kTagLen == kMaxFrameLen);
static_assert(kStreamStartHeaderLen + kStreamStartDataLen == kMaxPacketPayload);
static_assert(kStreamHeaderLen + kStreamSegmentDataLen == kMaxPacketPayload);

}  // namespace

// ---- packets ----

std::string PacketError::text() const {
  if (kind == Kind::TooShort) return "packet shorter than header (" + std::to_string(kPacketHeaderLen) + " bytes)";
  return "incomplete packet: size field " + std::to_string(size_field) + " != actual " + std::to_string(actual);
}

std::expected<void, SyncError> build_sync_packet(std::uint8_t opcode, std::uint8_t sub_opcode,
                                                 std::uint8_t encoding, std::span<const std::uint8_t> payload,
                                                 std::vector<std::uint8_t>& out) {
  // Checked before anything is appended, so a refused payload leaves `out` as it was.
  if (payload.size() > kMaxPacketPayload) return std::unexpected(transport("outgoing packet exceeds resource bound"));
  const std::size_t start = out.size();
  out.resize(start + kPacketHeaderLen + payload.size());
  std::uint8_t* p = out.data() + start;
  // The size field counts the bytes after itself: the three header bytes plus the payload. A
  // 5-byte payload gives 8, in a 12-byte packet.
  put_u32(p, static_cast<std::uint32_t>(payload.size() + 3));
  p[4] = opcode;
  p[5] = sub_opcode;
  p[6] = encoding;
  if (!payload.empty()) std::memcpy(p + kPacketHeaderLen, payload.data(), payload.size());
  return {};
}

std::expected<SyncPacket, PacketError> parse_sync_packet(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPacketHeaderLen) return std::unexpected(PacketError{PacketError::Kind::TooShort, 0, 0});
  const std::uint32_t size = get_u32(bytes.data());
  // The size field has to match the rest of the bytes exactly; a 12-byte packet needs the value 8,
  // and any other value is refused rather than trimmed or padded.
  const std::size_t actual = bytes.size() - 4;
  if (size != actual) return std::unexpected(PacketError{PacketError::Kind::SizeMismatch, size, actual});
  return SyncPacket{bytes[4], bytes[5], bytes[6], bytes.subspan(kPacketHeaderLen)};
}

std::expected<void, SyncError> noise_encrypt_frame(noise::TransportState& noise,
                                                   std::span<const std::uint8_t> packet,
                                                   std::vector<std::uint8_t>& frame) {
  // The ciphertext is the packet plus the tag, so this much room is enough; the length
  // write_message returns is checked against it and the frame bound before it goes into the
  // prefix.
  const std::size_t capacity = packet.size() + noise::kTagLen;
  frame.resize(4 + capacity);
  auto n = noise.write_message(packet, std::span(frame).subspan(4));
  if (!n) return std::unexpected(noise_error(n.error()));
  if (*n > capacity || *n > kMaxFrameLen)
    return std::unexpected(transport("Noise produced an invalid ciphertext length"));
  put_u32(frame.data(), static_cast<std::uint32_t>(*n));
  frame.resize(4 + *n);
  return {};
}

// ---- compression ----

std::expected<std::vector<std::uint8_t>, SyncError> gzip_sync_payload(std::span<const std::uint8_t> payload) {
  z_stream zs{};
  // zlib windowBits 15 + 16 selects the gzip wrapper rather than zlib's own.
  if (deflateInit2(&zs, kSyncGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(io_error("could not start gzip compression"));
  // deflateBound sizes the output for the worst case, so one deflate call with Z_FINISH can finish
  // the whole stream; anything other than Z_STREAM_END is taken as failure.
  std::vector<std::uint8_t> out(deflateBound(&zs, payload.size()));
  zs.next_in = const_cast<Bytef*>(payload.data());
  zs.avail_in = static_cast<uInt>(payload.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&zs, Z_FINISH);
  // total_out is read before deflateEnd releases the stream.
  const std::size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (r != Z_STREAM_END) return std::unexpected(io_error("gzip compression failed"));
  out.resize(produced);
  return out;
}

namespace {

// The output size the gzip trailer states for the last member: the whole output when there is
// one member, as peers send it. Believed only as far as these bytes could inflate (deflate
// expands at most 1,032 times) and within the bound; a wrong figure costs a regrowth or a
// shrink, never more memory than the bound.
std::size_t stated_gzip_size(std::span<const std::uint8_t> payload) {
  constexpr std::size_t kSmallestMember = 18;  // 10-byte header, empty block, 8-byte trailer
  if (payload.size() < kSmallestMember) return 0;
  // The last four bytes of a gzip member (ISIZE) state its output size modulo 2^32. A 100-byte
  // payload that states 1,000,000 is believed up to 100 × 1,032 = 103,200.
  const std::size_t stated = get_u32(payload.data() + payload.size() - 4);
  return std::min({stated, payload.size() * 1032, kMaxSyncPayload});
}

// Sizes the output, keeping room after it for a JSON parser to read the text in place.
void size_output(std::vector<std::uint8_t>& out, std::size_t size) {
  // Only a buffer short of room gets replaced; the new one reserves the size plus the parser's
  // padding, and the bytes produced so far are copied over, so growing keeps them.
  if (out.capacity() < size + json::kReadPadding) {
    std::vector<std::uint8_t> bigger;
    bigger.reserve(size + json::kReadPadding);
    json::advise_huge_pages(bigger.data(), bigger.capacity());
    bigger.assign(out.begin(), out.end());
    out = std::move(bigger);
  }
  out.resize(size);
}

constexpr std::string_view kInflatedBeyondBound = "decompressed sync payload exceeds resource bound";

// Inflates within the 8 MiB bound; `beyond` tells a payload that breaks it from a broken one.
std::expected<std::vector<std::uint8_t>, SyncError> inflate_within_bound(std::span<const std::uint8_t> payload,
                                                                         bool& beyond) {
  // The output may reach one byte beyond the bound, so reaching that size proves a payload is too
  // large instead of guessing.
  constexpr std::size_t kLimit = kMaxSyncPayload + 1;
  beyond = false;
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::unexpected(io_error("could not start gzip decompression"));
  // Ends the inflate stream on every return path, error returns included.
  struct End {
    z_stream& zs;
    ~End() { inflateEnd(&zs); }
  } end{zs};

  // One byte beyond the stated size, so that output of exactly that size ends without a regrowth.
  const std::size_t stated = stated_gzip_size(payload);
  std::vector<std::uint8_t> out;
  // Without a usable stated size, the first guess is four times the input, at least 4,096 bytes
  // and at most the limit: a 500-byte payload starts at 4,096.
  size_output(out, stated > 0 ? stated + 1
                              : std::min<std::size_t>(kLimit, std::max<std::size_t>(payload.size() * 4, 4096)));
  std::size_t produced = 0;
  zs.next_in = const_cast<Bytef*>(payload.data());
  zs.avail_in = static_cast<uInt>(payload.size());
  for (;;) {
    // A full buffer either grows by doubling, capped at the limit, or, already at the limit, shows
    // the payload to be beyond the bound.
    if (produced == out.size()) {
      if (out.size() == kLimit) {
        beyond = true;
        return std::unexpected(transport(std::string(kInflatedBeyondBound)));
      }
      size_output(out, std::min(kLimit, out.size() * 2));
    }
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    const int r = inflate(&zs, Z_NO_FLUSH);
    // produced follows the output position inflate left behind, so a later pass carries on where
    // this one stopped.
    produced = out.size() - zs.avail_out;
    if (r == Z_STREAM_END) {
      // Output after a finished member is only complete when the input is used up as well.
      if (zs.avail_in == 0) break;
      // Another gzip member follows.
      if (inflateReset(&zs) != Z_OK) return std::unexpected(io_error("corrupt gzip stream"));
      continue;
    }
    if (r == Z_OK) continue;
    // Z_BUF_ERROR with output room left means the input ran out before the stream ended: a
    // truncated payload.
    if (r == Z_BUF_ERROR && zs.avail_out != 0)
      return std::unexpected(io_error("unexpected end of gzip stream"));
    if (r == Z_BUF_ERROR) continue;  // the output filled up; grow it
    return std::unexpected(io_error(zs.msg ? std::string("corrupt gzip stream: ") + zs.msg : "corrupt gzip stream"));
  }
  // Output can reach kLimit without needing another pass, so the bound is checked once more after
  // the loop.
  if (produced > kMaxSyncPayload) {
    beyond = true;
    return std::unexpected(transport(std::string(kInflatedBeyondBound)));
  }
  out.resize(produced);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, SyncError> gunzip_sync_payload(std::span<const std::uint8_t> payload) {
  // The beyond flag is dropped here; callers only see the error.
  bool beyond = false;
  return inflate_within_bound(payload, beyond);
}

// ---- splitting ----

std::expected<void, SyncError> encode_sync_payload(std::uint8_t opcode, std::uint8_t sub_opcode,
                                                   std::span<const std::uint8_t> payload, bool compress,
                                                   std::uint32_t& next_stream_id, const PacketSink& emit) {
  if (payload.size() > kMaxSyncPayload)
    return std::unexpected(transport("outgoing sync payload exceeds resource bound"));
  std::vector<std::uint8_t> compressed;
  std::span<const std::uint8_t> encoded = payload;
  ContentEncoding encoding = ContentEncoding::Raw;
  // Only data packets are compressed; any other opcode goes raw even when compression is asked
  // for.
  if (compress && opcode == static_cast<std::uint8_t>(SyncOpcode::Data)) {
    auto z = gzip_sync_payload(payload);
    if (!z) return std::unexpected(z.error());
    compressed = std::move(*z);
    encoded = compressed;
    encoding = ContentEncoding::Gzip;
  }
  // Compressing can make a payload larger, so the bound is checked again on the bytes that will
  // actually be sent.
  if (encoded.size() > kMaxSyncPayload)
    return std::unexpected(transport("encoded sync payload exceeds resource bound"));

  std::vector<std::uint8_t> packet;
  // One allocation of the largest packet is reused for each packet of a stream.
  packet.reserve(kPacketHeaderLen + kMaxPacketPayload);
  if (encoded.size() <= kMaxPacketPayload) {
    if (auto r = build_sync_packet(opcode, sub_opcode, static_cast<std::uint8_t>(encoding), encoded, packet); !r)
      return r;
    return emit(packet);
  }

  // The id is taken even if a later packet fails, and a uint32 wraps to 0 after its maximum.
  const std::uint32_t id = next_stream_id++;
  const auto total = static_cast<std::uint32_t>(encoded.size());
  std::uint8_t header[kStreamStartHeaderLen];
  // Builds one stream packet: opcode 3, the segment kind as sub-opcode, raw encoding, then the
  // segment header and its data. Any compression of the payload is recorded once, in the start
  // header.
  auto segment = [&](StreamSegment kind, std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> data) -> std::expected<void, SyncError> {
    packet.clear();
    packet.resize(kPacketHeaderLen + head.size() + data.size());
    std::uint8_t* p = packet.data();
    put_u32(p, static_cast<std::uint32_t>(packet.size() - 4));
    p[4] = static_cast<std::uint8_t>(SyncOpcode::Stream);
    p[5] = static_cast<std::uint8_t>(kind);
    p[6] = static_cast<std::uint8_t>(ContentEncoding::Raw);
    std::memcpy(p + kPacketHeaderLen, head.data(), head.size());
    std::memcpy(p + kPacketHeaderLen + head.size(), data.data(), data.size());
    return emit(packet);
  };

  put_u32(header, id);
  // The start segment carries the total size in the second word; later segments reuse the same
  // bytes and replace it with their offset.
  put_u32(header + 4, total);
  header[8] = opcode;
  header[9] = sub_opcode;
  header[10] = static_cast<std::uint8_t>(encoding);
  if (auto r = segment(StreamSegment::Start, header, encoded.first(kStreamStartDataLen)); !r) return r;

  // Example: 150,000 encoded bytes give a start of 65,501 bytes, a data segment of 65,504 at
  // offset 65,501, and an end segment of 18,995 at offset 131,005.
  std::size_t offset = kStreamStartDataLen;
  while (offset < encoded.size()) {
    const std::size_t remaining = encoded.size() - offset;
    // The segment that reaches the end of the payload is marked End, so a stream always finishes
    // on an End segment, even when its last segment is full.
    const bool last = remaining <= kStreamSegmentDataLen;
    const std::size_t len = last ? remaining : kStreamSegmentDataLen;
    if (offset + len > total) return std::unexpected(transport("stream segment bounds are invalid"));
    put_u32(header + 4, static_cast<std::uint32_t>(offset));
    if (auto r = segment(last ? StreamSegment::End : StreamSegment::Data, std::span(header, kStreamHeaderLen),
                         encoded.subspan(offset, len));
        !r)
      return r;
    offset += len;
  }
  return {};
}

// ---- reassembly ----

std::expected<std::optional<CompletedStream>, SyncError> StreamAssembler::handle_segment(
    std::uint8_t sub_opcode, std::span<const std::uint8_t> segment, const DataSubs& read) {
  const auto fail = [](const char* text) { return std::unexpected(transport(text)); };
  if (segment.size() < kStreamHeaderLen) return fail("stream segment too short");
  const std::uint32_t id = get_u32(segment.data());
  // The second word is the declared total in a start segment and the offset in data and end
  // segments.
  const std::uint32_t word = get_u32(segment.data() + 4);

  switch (static_cast<StreamSegment>(sub_opcode)) {
    case StreamSegment::Start: {
      if (segment.size() < kStreamStartHeaderLen) return fail("stream segment too short");
      const auto data = segment.subspan(kStreamStartHeaderLen);
      // A start is refused when it declares more than 10,000,000 bytes, carries more than it
      // declares, would open a fifth stream, or reuses an open id.
      if (word > kMaxDeclaredStream || data.size() > word || streams_.size() >= kMaxOpenStreams ||
          streams_.contains(id))
        return fail("stream declaration exceeds resource bounds");
      IncomingStream s{segment[8], segment[9], segment[10], word, 0, false, false, {}};
      const bool wanted = s.opcode == static_cast<std::uint8_t>(SyncOpcode::Data) && read[s.sub_opcode];
      // Only a package that is read counts as oversized. One that is not read is followed up to
      // the declared limit without keeping bytes.
      s.oversized = wanted && word > kMaxSyncPayload;
      s.keep = wanted && !s.oversized;
      if (s.keep) {
        s.data.reserve(word);
        s.data.insert(s.data.end(), data.begin(), data.end());
      }
      // Bytes are counted whether or not they are kept, so offsets and the final size are checked
      // the same way for discarded streams.
      s.received = static_cast<std::uint32_t>(data.size());
      streams_.emplace(id, std::move(s));
      return std::nullopt;
    }
    case StreamSegment::Data: {
      auto it = streams_.find(id);
      if (it == streams_.end()) return fail("stream data for unknown id");
      IncomingStream& s = it->second;
      // Segments have to come in order: each offset must equal the bytes received so far, with no
      // gaps, overlap or repeats.
      if (word != s.received) return fail("stream offset mismatch");
      const auto data = segment.subspan(kStreamHeaderLen);
      if (data.size() > s.total - s.received) return fail("stream data exceeds declared size");
      if (s.keep) s.data.insert(s.data.end(), data.begin(), data.end());
      s.received += static_cast<std::uint32_t>(data.size());
      return std::nullopt;
    }
    case StreamSegment::End: {
      // The stream is taken out of the map before any check, so an end segment that fails still
      // closes its id.
      auto node = streams_.extract(id);
      if (node.empty()) return fail("stream end for unknown id");
      IncomingStream& s = node.mapped();
      if (word != s.received) return fail("stream offset mismatch at end");
      const auto data = segment.subspan(kStreamHeaderLen);
      if (data.size() > s.total - s.received) return fail("stream end exceeds declared size");
      if (s.keep) s.data.insert(s.data.end(), data.begin(), data.end());
      s.received += static_cast<std::uint32_t>(data.size());
      if (s.received != s.total) return fail("reassembled stream size mismatch");
      // Streams of any inner opcode other than data complete to nothing.
      if (s.opcode != static_cast<std::uint8_t>(SyncOpcode::Data)) return std::nullopt;
      // A package nobody reads is gone as it came; one beyond its bound too, but it is told.
      return CompletedStream{s.opcode, s.sub_opcode, s.encoding, std::move(s.data), !s.keep && !s.oversized,
                             s.oversized};
    }
  }
  return std::nullopt;  // other stream sub-opcodes are ignored
}

// ---- sessions ----

std::string authorized_notice_name(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return {};
  // Payload layout: a length byte, the id, a length byte, the name. For [36, 36 id bytes, 5, five
  // name bytes] the name length sits at offset 37, and 43 − 37 − 1 = 5 bytes are available.
  const std::size_t name_len_at = 1 + static_cast<std::size_t>(payload[0]);
  if (payload.size() <= name_len_at) return {};
  const std::size_t available = payload.size() - name_len_at - 1;
  // A stated name length larger than the bytes left is cut to what is there, not refused.
  const std::size_t len = std::min<std::size_t>(payload[name_len_at], available);
  return text::from_utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(payload.data() + name_len_at + 1), len));
}

std::expected<void, SyncError> send_sync_payload(SyncSession& session, std::uint8_t opcode,
                                                 std::uint8_t sub_opcode, std::span<const std::uint8_t> payload,
                                                 bool compress) {
  return encode_sync_payload(
      opcode, sub_opcode, payload, compress, session.next_stream_id,
      [&](std::span<const std::uint8_t> packet) -> std::expected<void, SyncError> {
        if (auto r = noise_encrypt_frame(session.noise, packet, session.frame_buffer); !r) return r;
        // Each packet's write gets its own io_timeout from the moment it starts; frame_buffer is
        // overwritten for every packet.
        auto w = session.socket.write_all(session.frame_buffer, std::chrono::steady_clock::now() + session.io_timeout);
        if (!w) return std::unexpected(io_error(w.error()));
        return {};
      });
}

std::expected<void, SyncError> send_sync_data(SyncSession& session, std::uint8_t sub_opcode,
                                              std::span<const std::uint8_t> payload) {
  return send_sync_payload(session, static_cast<std::uint8_t>(SyncOpcode::Data), sub_opcode, payload, true);
}

std::expected<void, SyncError> send_authorized_notify(SyncSession& session) {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters plus the terminating NUL that uuid_unparse_lower writes; only the 36 characters
  // are sent.
  char id_text[37];
  uuid_unparse_lower(id, id_text);
  // The name is cut at a character boundary, so a multi-byte character is never split.
  const std::size_t name_len = text::prefix_at_boundary(session.local_name, kMaxDeviceNameBytes);
  std::vector<std::uint8_t> payload;
  payload.reserve(2 + 36 + name_len);
  payload.push_back(36);
  payload.insert(payload.end(), id_text, id_text + 36);
  payload.push_back(static_cast<std::uint8_t>(name_len));
  payload.insert(payload.end(), session.local_name.begin(), session.local_name.begin() + name_len);
  return send_sync_payload(session, static_cast<std::uint8_t>(SyncOpcode::Notify),
                           static_cast<std::uint8_t>(NotifyKind::Authorized), payload, false);
}

namespace {

// Reads and decrypts one frame into session.packet_buffer; returns the packet's length.
std::expected<std::size_t, SyncError> read_frame(SyncSession& session) {
  // One deadline covers both reads, so the length and the body together must arrive within
  // io_timeout.
  const SteadyTime deadline = std::chrono::steady_clock::now() + session.io_timeout;
  std::uint8_t len_bytes[4];
  if (auto r = session.socket.read_exact(len_bytes, deadline); !r) return std::unexpected(io_error(r.error()));
  const std::uint32_t len = get_u32(len_bytes);
  if (len > kMaxFrameLen) return std::unexpected(transport("frame too large: " + std::to_string(len)));
  session.frame_buffer.resize(len);
  if (auto r = session.socket.read_exact(session.frame_buffer, deadline); !r)
    return std::unexpected(io_error(r.error()));
  // The plaintext is never longer than the ciphertext, so the frame length is enough room for it.
  session.packet_buffer.resize(len);
  auto n = session.noise.read_message(session.frame_buffer, session.packet_buffer);
  if (!n) return std::unexpected(noise_error(n.error()));
  return *n;
}

// Turns the payload of a data packet (or a completed stream) that is read into a message.
std::expected<SyncMessage, SyncError> decode_data(std::uint8_t sub_opcode, std::uint8_t encoding,
                                                  std::span<const std::uint8_t> payload) {
  if (encoding == static_cast<std::uint8_t>(ContentEncoding::Gzip)) {
    bool beyond = false;
    auto inflated = inflate_within_bound(payload, beyond);
    // beyond is looked at before the error, so a payload that breaks the bound becomes a message
    // the connection survives, while a corrupt one stays an error.
    if (beyond) return SyncOversized{sub_opcode};
    if (!inflated) return std::unexpected(inflated.error());
    return SyncData{sub_opcode, std::move(*inflated)};
  }
  // Raw, and any encoding value other than gzip, is copied as it stands, because the payload
  // points into the session's packet buffer.
  return SyncData{sub_opcode, std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

// Reads one frame and handles its packet: the message it completes, if any.
std::expected<std::optional<SyncMessage>, SyncError> receive_one(SyncSession& session) {
  auto len = read_frame(session);
  if (!len) return std::unexpected(len.error());
  // The packet is parsed from the decrypted length only; packet_buffer may be longer than that.
  auto packet = parse_sync_packet(std::span(session.packet_buffer).first(*len));
  if (!packet) return std::unexpected(transport("frame decode: " + packet.error().text()));

  switch (static_cast<SyncOpcode>(packet->opcode)) {
    case SyncOpcode::Ping:
      // A ping is answered at once with an empty pong; the caller never sees it.
      if (auto r = send_sync_payload(session, static_cast<std::uint8_t>(SyncOpcode::Pong), 0, {}, false); !r)
        return std::unexpected(r.error());
      return std::nullopt;
    case SyncOpcode::Pong: return std::nullopt;
    case SyncOpcode::Notify:
      if (packet->sub_opcode == static_cast<std::uint8_t>(NotifyKind::Authorized)) {
        // The session's authorization flag follows the latest notice either way.
        session.authorized = true;
        return SyncMessage(SyncAuthorized{authorized_notice_name(packet->payload)});
      }
      if (packet->sub_opcode == static_cast<std::uint8_t>(NotifyKind::Unauthorized)) {
        session.authorized = false;
        return SyncMessage(SyncUnauthorized{});
      }
      return std::nullopt;
    case SyncOpcode::Stream: {
      auto done = session.incoming_streams.handle_segment(packet->sub_opcode, packet->payload, session.read_subs);
      if (!done) return std::unexpected(done.error());
      if (!*done) return std::nullopt;
      // Oversized is tested first: a completed stream never has both flags set, but either one
      // means there are no bytes to decode.
      if ((*done)->oversized) return SyncMessage(SyncOversized{(*done)->sub_opcode});
      if ((*done)->discarded) return SyncMessage(SyncDiscarded{(*done)->sub_opcode});
      auto message = decode_data((*done)->sub_opcode, (*done)->encoding, (*done)->payload);
      if (!message) return std::unexpected(message.error());
      return std::move(*message);
    }
    case SyncOpcode::Data: {
      // Not read: not even inflated.
      if (!session.read_subs[packet->sub_opcode]) return SyncMessage(SyncDiscarded{packet->sub_opcode});
      auto message = decode_data(packet->sub_opcode, packet->encoding, packet->payload);
      if (!message) return std::unexpected(message.error());
      return std::move(*message);
    }
  }
  return std::nullopt;  // opcodes above 4 are skipped
}

// Waits until a frame starts to arrive (true), or `until` passes on `clock` or a stop is
// requested (false). A stop is looked at every 50 ms.
std::expected<bool, SyncError> wait_for_frame(const Socket& socket, const vesk::Clock& clock,
                                              vesk::Clock::time_point until, const std::stop_token& cancel) {
  constexpr vesk::Clock::duration kStopSlice = std::chrono::milliseconds(50);
  for (;;) {
    if (cancel.stop_requested()) return false;
    const vesk::Clock::time_point now = clock.now();
    if (now >= until) return false;
    // The slice is capped by the clock's own limit and, when a stop can come, by 50 ms, so time
    // and stop requests are both looked at again after each poll.
    vesk::Clock::duration slice = std::min(until - now, clock.max_wait_slice());
    if (cancel.stop_possible()) slice = std::min(slice, kStopSlice);
    // Rounding up keeps poll from waking just before `until` and spinning, and the clamp to at
    // least 1 ms avoids zero-timeout polls that would not wait at all.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
    pollfd p{socket.fd(), POLLIN, 0};
    // Readable, or closed or failed: the read that follows tells which.
    const int r = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(ms, 1, 1 << 30)));
    if (r > 0) return true;
    // EINTR just goes round again, with the time left recomputed.
    if (r < 0 && errno != EINTR) return std::unexpected(io_error(std::strerror(errno)));
  }
}

}  // namespace

std::expected<SyncMessage, SyncError> receive_sync_message(SyncSession& session) {
  for (;;) {
    // Pings, pongs and other packets that complete no message are read past until one does; there
    // is no deadline except each frame's I/O time.
    auto m = receive_one(session);
    if (!m) return std::unexpected(m.error());
    if (*m) return std::move(**m);
  }
}

std::expected<std::optional<SyncMessage>, SyncError> receive_sync_message_by(SyncSession& session,
                                                                             const vesk::Clock& clock,
                                                                             vesk::Clock::time_point until,
                                                                             std::stop_token cancel) {
  for (;;) {
    auto ready = wait_for_frame(session.socket, clock, until, cancel);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::nullopt;
    auto m = receive_one(session);
    // Errors and messages go back to the caller; a frame that completed nothing leads to another
    // wait, which checks the time and stop request again first.
    if (!m || *m) return m;
  }
}

}  // namespace orba
