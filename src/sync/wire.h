#pragma once
// Small pieces the sync framing and transport share: little-endian 32-bit words as the peers
// write them, and the transport errors they report.

#include <cstdint>
#include <string>

#include "lib/noise/noise.h"
#include "src/sync/error.h"

namespace orba::wire {

inline void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline SyncError transport(std::string text) { return SyncError::transport(std::move(text)); }
inline SyncError noise_error(noise::Error e) { return transport("noise: " + std::string(noise::message(e))); }
inline SyncError io_error(const std::string& text) { return transport("io: " + text); }

}  // namespace orba::wire
