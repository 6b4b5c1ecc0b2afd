// Framing and encryption of one 8 MiB data payload into stream segments, as a sync push
// sends it: split into packets, each encrypted into a frame (no socket). Target: at least
// 400 MB/s without compression. With gzip level 6 the figure is reported.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <string>

#include "src/sync/framing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a complete two-message IK handshake in memory between two fresh key pairs and returns the
// initiator's side, so the frames below are encrypted with real session keys while the handshake
// stays outside the timed loop.
noise::TransportState initiator_state() {
  noise::KeyPair is = *noise::KeyPair::generate(), rs = *noise::KeyPair::generate();
  noise::PublicKey rs_pub = rs.public_key();
  auto init = noise::HandshakeState::initialize(
      {"Noise_IK_25519_ChaChaPoly_BLAKE2b", noise::Role::Initiator, {}, &is, &rs_pub, {}});
  auto resp = noise::HandshakeState::initialize(
      {"Noise_IK_25519_ChaChaPoly_BLAKE2b", noise::Role::Responder, {}, &rs, nullptr, {}});
  // Each message is written into `a` and read into `b`; the reader gets only the first `n` bytes
  // the writer reports, not the whole 512-byte buffer.
  Bytes a(512), b(512);
  auto n1 = init->write_message({}, a);
  resp->read_message(std::span(a).first(*n1), b);
  auto n2 = resp->write_message({}, a);
  init->read_message(std::span(a).first(*n2), b);
  return std::move(*std::move(*init).into_transport());
}

// Subscription records much like the ones a sync push carries.
Bytes json_like_payload() {
  std::string out = "{\"subscriptions\":[";
  // Appends records until the text is within 400 bytes of the limit; one record is about 250
  // bytes, so the closing `{}]}` still fits and the resize below only pads.
  for (int i = 0; out.size() < orba::kMaxSyncPayload - 400; ++i) {
    out += "{\"channel\":{\"id\":{\"platform\":\"YouTube\",\"value\":\"https://www.youtube.com/channel/UC" +
           std::to_string(1000000 + i * 7919) + "\",\"pluginId\":null,\"claimType\":0,\"claimFieldType\":-1},\"name\":\"Channel " +
           std::to_string(i) + "\",\"thumbnail\":null,\"banner\":null,\"subscribers\":0},\"creationTime\":" +
           std::to_string(1700000000 + i) + "},";
  }
  out += "{}]}";
  // Pads to exactly kMaxSyncPayload with spaces, which JSON allows after the value, so both JSON
  // cases process as many bytes as the random one.
  out.resize(orba::kMaxSyncPayload, ' ');
  return Bytes(out.begin(), out.end());
}

void run(benchmark::State& state, const Bytes& payload, bool compress) {
  // One session serves every iteration, and `frame` is reused for each packet rather than
  // allocated anew.
  noise::TransportState noise = initiator_state();
  Bytes frame;
  std::uint32_t next_id = 0;
  std::size_t frames = 0, wire = 0;
  for (auto _ : state) {
    auto r = orba::encode_sync_payload(4, 202, payload, compress, next_id, [&](std::span<const std::uint8_t> packet) {
      auto e = orba::noise_encrypt_frame(noise, packet, frame);
      ++frames;
      wire += frame.size();
      benchmark::DoNotOptimize(frame.data());
      return e;
    });
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
  // Throughput counts payload bytes, not wire bytes, so the figure compares with the 400 MB/s
  // target even when gzip shrinks the output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
  // Totals divided by iterations: for example, 300 frames over 3 iterations reports 100 frames.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
  state.counters["wire_bytes"] = benchmark::Counter(static_cast<double>(wire) / static_cast<double>(state.iterations()));
}

void BM_Frame8MiBRandom(benchmark::State& state) {
  Bytes payload(orba::kMaxSyncPayload);
  // Random bytes give the raw cost of splitting and encrypting, with nothing for compression to
  // exploit.
  randombytes_buf(payload.data(), payload.size());
  run(state, payload, false);
}

void BM_Frame8MiBJson(benchmark::State& state) { run(state, json_like_payload(), false); }

void BM_Frame8MiBJsonGzip6(benchmark::State& state) { run(state, json_like_payload(), true); }

}  // namespace

BENCHMARK(BM_Frame8MiBRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame8MiBJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame8MiBJsonGzip6)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
