#pragma once
// Frames, packets and streams between this device and a Grayjay device, after the Noise
// handshake. All integers are little-endian.
//
// Frame: u32 ciphertext length (below 65,536), then one Noise transport message.
// Packet (a decrypted frame): u32 size (bytes after this field), u8 opcode, u8 sub-opcode,
// u8 content encoding, payload. Payloads too large for one packet travel as a stream of
// opcode-3 segments that the receiver reassembles.

#include <bitset>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "lib/noise/noise.h"
#include "src/sync/error.h"
#include "src/sync/socket.h"
#include "vesk/core/clock.h"

namespace orba {

inline constexpr std::size_t kMaxSyncPayload = 8 * 1024 * 1024;  // MAX_PAYLOAD
// The largest stream a Grayjay device may declare (its own bound). Packages this side does not
// read are taken up to it and discarded as they come; a package it reads keeps the 8 MiB bound.
inline constexpr std::size_t kMaxDeclaredStream = 10'000'000;
inline constexpr std::size_t kMaxPacketPayload = 65'512;         // MAX_PACKET_PAYLOAD
inline constexpr std::size_t kPacketHeaderLen = 7;
inline constexpr std::size_t kStreamStartDataLen = 65'501;
inline constexpr std::size_t kStreamSegmentDataLen = 65'504;
inline constexpr std::size_t kMaxOpenStreams = 4;  // MAX_OPEN_STREAMS
inline constexpr std::size_t kMaxFrameLen = 65'535;
inline constexpr int kSyncGzipLevel = 6;

enum class SyncOpcode : std::uint8_t { Ping = 0, Pong = 1, Notify = 2, Stream = 3, Data = 4 };
enum class NotifyKind : std::uint8_t { Authorized = 0, Unauthorized = 1 };
enum class StreamSegment : std::uint8_t { Start = 0, Data = 1, End = 2 };
// Any other value on the wire is read as raw.
enum class ContentEncoding : std::uint8_t { Raw = 0, Gzip = 1 };

// A parsed packet; the payload points into the decrypted frame.
struct SyncPacket {
  std::uint8_t opcode = 0;
  std::uint8_t sub_opcode = 0;
  std::uint8_t encoding = 0;
  std::span<const std::uint8_t> payload;
};

struct PacketError {
  enum class Kind : std::uint8_t { TooShort, SizeMismatch };
  Kind kind = Kind::TooShort;
  std::uint32_t size_field = 0;
  std::size_t actual = 0;
  // "packet shorter than header (7 bytes)", "incomplete packet: size field 9 != actual 8"
  std::string text() const;
};

// Appends one packet to `out`. A payload above 65,512 bytes is refused.
std::expected<void, SyncError> build_sync_packet(std::uint8_t opcode, std::uint8_t sub_opcode,
                                                 std::uint8_t encoding, std::span<const std::uint8_t> payload,
                                                 std::vector<std::uint8_t>& out);
std::expected<SyncPacket, PacketError> parse_sync_packet(std::span<const std::uint8_t> bytes);

// Encrypts one packet into `frame` (cleared first): the 4-byte length, then the ciphertext.
std::expected<void, SyncError> noise_encrypt_frame(noise::TransportState& noise,
                                                   std::span<const std::uint8_t> packet,
                                                   std::vector<std::uint8_t>& frame);

// Receives each packet of an outgoing payload, in order.
using PacketSink = std::function<std::expected<void, SyncError>(std::span<const std::uint8_t> packet)>;

// Compresses (gzip level 6, opcode 4 only, when asked) and splits one payload into packets:
// one packet when it fits, else a stream with the id taken from `next_stream_id` (which
// then advances, wrapping). Bounds: 8 MiB before and after compression.
std::expected<void, SyncError> encode_sync_payload(std::uint8_t opcode, std::uint8_t sub_opcode,
                                                   std::span<const std::uint8_t> payload, bool compress,
                                                   std::uint32_t& next_stream_id, const PacketSink& emit);

std::expected<std::vector<std::uint8_t>, SyncError> gzip_sync_payload(std::span<const std::uint8_t> payload);
// Inflates standard gzip members, reading at most 8 MiB + 1 bytes of output.
std::expected<std::vector<std::uint8_t>, SyncError> gunzip_sync_payload(std::span<const std::uint8_t> payload);

// The data sub-opcodes a receiver reads; the packages of the others are discarded as they
// come, never inflated or kept.
using DataSubs = std::bitset<256>;
inline DataSubs every_data_sub() { return DataSubs().set(); }

// A stream that an end segment completed. A data package that is not read comes back
// `discarded`, and one that is read but was declared above 8 MiB `oversized`: both without
// their bytes.
struct CompletedStream {
  std::uint8_t opcode = 0;
  std::uint8_t sub_opcode = 0;
  std::uint8_t encoding = 0;
  std::vector<std::uint8_t> payload;
  bool discarded = false;
  bool oversized = false;
};

// Reassembly of incoming streams, at most 4 open at once, each declared at most 10,000,000
// bytes. Only the streams of packages in `read` keep their bytes (at most 8 MiB); the others
// are followed segment by segment and complete to nothing.
class StreamAssembler {
 public:
  // One opcode-3 payload. Returns the completed stream when an end segment finishes one (none
  // for a stream of another inner opcode than data, which is dropped).
  std::expected<std::optional<CompletedStream>, SyncError> handle_segment(std::uint8_t sub_opcode,
                                                                          std::span<const std::uint8_t> segment,
                                                                          const DataSubs& read = every_data_sub());
  std::size_t open_streams() const noexcept { return streams_.size(); }

 private:
  struct IncomingStream {
    std::uint8_t opcode = 0;
    std::uint8_t sub_opcode = 0;
    std::uint8_t encoding = 0;
    std::uint32_t total = 0;
    std::uint32_t received = 0;
    bool keep = false;       // a package that is read, within its bound: its bytes are kept
    bool oversized = false;  // a package that is read, declared beyond its bound
    std::vector<std::uint8_t> data;
  };
  std::map<std::uint32_t, IncomingStream> streams_;
};

struct SyncAuthorized {
  std::string peer_name;
  bool operator==(const SyncAuthorized&) const = default;
};
struct SyncUnauthorized {
  bool operator==(const SyncUnauthorized&) const = default;
};
struct SyncData {
  std::uint8_t sub_opcode = 0;
  std::vector<std::uint8_t> payload;
  bool operator==(const SyncData&) const = default;
};
// A package of a sub-opcode that is read broke its 8 MiB bound (as declared or once inflated):
// it was discarded and the connection can go on.
struct SyncOversized {
  std::uint8_t sub_opcode = 0;
  bool operator==(const SyncOversized&) const = default;
};
// A package of a sub-opcode the session does not read came, and was dropped unread.
struct SyncDiscarded {
  std::uint8_t sub_opcode = 0;
  bool operator==(const SyncDiscarded&) const = default;
};
using SyncMessage = std::variant<SyncAuthorized, SyncUnauthorized, SyncData, SyncOversized, SyncDiscarded>;

// A Grayjay device refuses an authorization notice whose name is longer.
inline constexpr std::size_t kMaxDeviceNameBytes = 64;

// The name in an authorized notice's payload (see send_authorized_notify); lossy UTF-8.
std::string authorized_notice_name(std::span<const std::uint8_t> payload);

// One connected, authenticated peer. Closed when dropped; used by one thread at a time.
struct SyncSession {
  SyncSession(Socket socket_, noise::TransportState noise_, std::string peer_key_, std::string local_key_,
              std::string local_name_, std::int32_t peer_version_, std::chrono::milliseconds io_timeout_)
      : socket(std::move(socket_)),
        noise(std::move(noise_)),
        peer_key(std::move(peer_key_)),
        local_key(std::move(local_key_)),
        local_name(std::move(local_name_)),
        peer_version(peer_version_),
        io_timeout(io_timeout_) {}

  Socket socket;
  noise::TransportState noise;
  std::string peer_key;    // standard padded base64
  std::string local_key;   // this device's key text
  std::string local_name;  // at most 64 bytes
  StreamAssembler incoming_streams;
  // The data packages this session reads; the others are discarded as they come.
  DataSubs read_subs = every_data_sub();
  std::int32_t peer_version = 0;
  std::uint32_t next_stream_id = 0;
  bool authorized = false;
  // Every frame read (length and body together) and every frame write has this much time.
  std::chrono::milliseconds io_timeout{15'000};

  std::vector<std::uint8_t> frame_buffer;
  std::vector<std::uint8_t> packet_buffer;
};

std::expected<void, SyncError> send_sync_payload(SyncSession& session, std::uint8_t opcode,
                                                 std::uint8_t sub_opcode, std::span<const std::uint8_t> payload,
                                                 bool compress);
// Opcode 4 with compression.
std::expected<void, SyncError> send_sync_data(SyncSession& session, std::uint8_t sub_opcode,
                                              std::span<const std::uint8_t> payload);
// Opcode 2, sub-opcode 0: a fresh version-4 UUID and the session's local name, cut to its
// first kMaxDeviceNameBytes at a character's start.
std::expected<void, SyncError> send_authorized_notify(SyncSession& session);

// The next message that matters: pings are answered, pongs and unknown opcodes skipped,
// streams reassembled, data of inner opcodes other than 4 and of sub-opcodes the session does
// not read dropped unread.
std::expected<SyncMessage, SyncError> receive_sync_message(SyncSession& session);
// The same, but it waits for a frame to start only until `until` on `clock`, and not past a
// stop request on `cancel`: then nothing (the caller tells which). Once a frame starts coming
// it is read whole within the session's I/O time. The time is looked at between frames, so a
// peer that keeps sending pings cannot hold the caller past it.
std::expected<std::optional<SyncMessage>, SyncError> receive_sync_message_by(SyncSession& session,
                                                                             const vesk::Clock& clock,
                                                                             vesk::Clock::time_point until,
                                                                             std::stop_token cancel = {});

}  // namespace orba
