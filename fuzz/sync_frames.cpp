// The device-sync wire: a stream of length-prefixed packets (as decrypted frames carry them)
// parsed and fed to stream reassembly, compressed payloads inflated within their bound.

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/sync/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orba::StreamAssembler streams;
  std::span<const std::uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    // Two bytes of length, then that many bytes of packet.
    const std::size_t n = std::min<std::size_t>(rest.size() - 2, (std::size_t{rest[0]} << 8) | rest[1]);
    const auto bytes = rest.subspan(2, n);
    rest = rest.subspan(2 + n);
    auto packet = orba::parse_sync_packet(bytes);
    if (!packet) continue;
    if (packet->opcode == static_cast<std::uint8_t>(orba::SyncOpcode::Stream)) {
      auto done = streams.handle_segment(packet->sub_opcode, packet->payload);
      if (done && *done && (*done)->encoding == static_cast<std::uint8_t>(orba::ContentEncoding::Gzip))
        (void)orba::gunzip_sync_payload((*done)->payload);
    } else if (packet->opcode == static_cast<std::uint8_t>(orba::SyncOpcode::Data)) {
      (void)orba::gunzip_sync_payload(packet->payload);
    } else if (packet->opcode == static_cast<std::uint8_t>(orba::SyncOpcode::Notify)) {
      (void)orba::authorized_notice_name(packet->payload);
    }
  }
  return 0;
}
