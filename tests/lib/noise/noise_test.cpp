// The Noise state machines against vectors produced by an independent implementation (the
// npm package noise-protocol, see tools/interop/noise/vectors.js), and their refusals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/json/read.h"
#include "lib/noise/noise.h"
#include "tests/support/noise_hex.h"
#include "tests/support/paths.h"

namespace {

using orba_test::to_hex;
using orba_test::unhex;
using Buffer = std::vector<std::uint8_t>;

// Only these two protocol names appear in the accepted cases; the refusal test feeds in names that
// differ in pattern, cipher, hash or curve.
constexpr std::string_view kIK = "Noise_IK_25519_ChaChaPoly_BLAKE2b";
constexpr std::string_view kN = "Noise_N_25519_ChaChaPoly_BLAKE2b";

noise::KeyPair key_from_hex(std::string_view hex) {
  Buffer b = unhex(hex);
  return *noise::KeyPair::from_private(std::span<const std::uint8_t, 32>(b.data(), 32));
}

noise::KeyPair random_key() { return *noise::KeyPair::generate(); }

// Ephemeral keys handed out in order.
noise::KeyGenerator fixed_ephemerals(std::vector<std::string> hex_keys) {
  // The queue sits behind a shared_ptr so every copy of the returned generator pops from one list,
  // and each call hands out the next key in the order given.
  auto queue = std::make_shared<std::deque<std::string>>(hex_keys.begin(), hex_keys.end());
  return [queue]() -> noise::Result<noise::KeyPair> {
    std::string next = queue->front();
    queue->pop_front();
    return key_from_hex(next);
  };
}

// Reads key as a string member of e, so the vectors file must hold every key the tests ask for as
// a string.
std::string text(const simdjson::dom::element& e, const char* key) {
  return std::string(*json::as_string(e[key].value()));
}

class Vectors : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = orba_test::source_dir() / "tests/fixtures/noise/vectors.json";
    // The raw text is kept in the fixture beside the parsed document, so the two last for the
    // whole test.
    raw_ = orba_test::read_file(path);
    auto doc = json::parse(raw_);
    ASSERT_TRUE(doc) << doc.error();
    doc_.emplace(std::move(*doc));
  }
  simdjson::dom::element root() const { return doc_->root(); }
  std::string raw_;
  std::optional<json::Document> doc_;
};

TEST_F(Vectors, IKHandshakeAndTransportMatchByteForByte) {
  auto v = root()["ik"].value();
  ASSERT_EQ(text(v, "protocol"), kIK);
  noise::KeyPair is = key_from_hex(text(v, "initiator_static"));
  noise::KeyPair rs = key_from_hex(text(v, "responder_static"));
  EXPECT_EQ(to_hex(is.public_key()), text(v, "initiator_static_public"));
  EXPECT_EQ(to_hex(rs.public_key()), text(v, "responder_static_public"));
  noise::PublicKey rs_pub = rs.public_key();

  // Fixed ephemerals make the handshake deterministic, so every byte can be compared with the
  // vectors; the responder starts without the initiator's static key and learns it from message 1.
  auto init = noise::HandshakeState::initialize(
      {kIK, noise::Role::Initiator, {}, &is, &rs_pub, fixed_ephemerals({text(v, "initiator_ephemeral")})});
  auto resp = noise::HandshakeState::initialize(
      {kIK, noise::Role::Responder, {}, &rs, nullptr, fixed_ephemerals({text(v, "responder_ephemeral")})});
  ASSERT_TRUE(init && resp);

  json::Array messages = v["messages"].get_array().value();
  std::vector<std::pair<Buffer, Buffer>> hs;  // (payload, message)
  for (auto m : messages) hs.emplace_back(unhex(text(m, "payload")), unhex(text(m, "message")));
  ASSERT_EQ(hs.size(), 2u);

  Buffer out(512), got(512);
  auto n1 = init->write_message(hs[0].first, out);
  ASSERT_TRUE(n1);
  EXPECT_EQ(to_hex(std::span(out).first(*n1)), to_hex(hs[0].second)) << "IK message 1";
  auto p1 = resp->read_message(hs[0].second, got);
  ASSERT_TRUE(p1);
  EXPECT_EQ(*p1, hs[0].first.size());
  ASSERT_TRUE(resp->remote_static());
  EXPECT_EQ(*resp->remote_static(), is.public_key()) << "responder learns the initiator's key";

  auto n2 = resp->write_message(hs[1].first, out);
  ASSERT_TRUE(n2);
  EXPECT_EQ(to_hex(std::span(out).first(*n2)), to_hex(hs[1].second)) << "IK message 2";
  auto p2 = init->read_message(hs[1].second, got);
  ASSERT_TRUE(p2);
  EXPECT_EQ(to_hex(std::span(got).first(*p2)), to_hex(hs[1].first));
  // Equal handshake hashes show both sides hashed the same transcript.
  EXPECT_EQ(init->handshake_hash(), resp->handshake_hash());

  auto ti = std::move(*init).into_transport();
  auto tr = std::move(*resp).into_transport();
  ASSERT_TRUE(ti && tr);
  // One frame buffer serves both directions: each message is written into it and then decrypted
  // back into it in place.
  Buffer frame(noise::kMaxMessageLen);
  int count[2] = {0, 0};
  json::Array transport = v["transport"].get_array().value();
  for (auto t : transport) {
    const bool from_initiator = text(t, "from") == "initiator";
    // count[0] tallies initiator messages and count[1] responder messages; at least two each way
    // means each side's sending nonce has moved past zero and still matched the vectors.
    ++count[from_initiator ? 0 : 1];
    Buffer payload = unhex(text(t, "payload"));
    Buffer expected = unhex(text(t, "message"));
    auto& sender = from_initiator ? *ti : *tr;
    auto& receiver = from_initiator ? *tr : *ti;
    auto n = sender.write_message(payload, frame);
    ASSERT_TRUE(n);
    EXPECT_EQ(to_hex(std::span(frame).first(*n)), to_hex(expected));
    auto p = receiver.read_message(expected, frame);
    ASSERT_TRUE(p);
    EXPECT_EQ(to_hex(std::span(frame).first(*p)), to_hex(payload));
  }
  EXPECT_GE(count[0], 2);
  EXPECT_GE(count[1], 2);
}

TEST_F(Vectors, NMessageMatchesAndDecrypts) {
  auto v = root()["n"].value();
  ASSERT_EQ(text(v, "protocol"), kN);
  noise::KeyPair rs = key_from_hex(text(v, "responder_static"));
  noise::PublicKey rs_pub = rs.public_key();
  Buffer payload = unhex(text(v, "payload"));
  Buffer expected = unhex(text(v, "message"));

  auto init = noise::HandshakeState::initialize(
      {kN, noise::Role::Initiator, {}, nullptr, &rs_pub, fixed_ephemerals({text(v, "initiator_ephemeral")})});
  ASSERT_TRUE(init);
  Buffer out(512);
  auto n = init->write_message(payload, out);
  ASSERT_TRUE(n);
  EXPECT_EQ(to_hex(std::span(out).first(*n)), to_hex(expected));
  EXPECT_TRUE(init->is_finished());

  // The N responder needs no ephemeral generator, because it only reads and takes the initiator's
  // ephemeral from the message.
  auto resp = noise::HandshakeState::initialize({kN, noise::Role::Responder, {}, &rs, nullptr, {}});
  ASSERT_TRUE(resp);
  Buffer got(512);
  auto p = resp->read_message(expected, got);
  ASSERT_TRUE(p);
  EXPECT_EQ(to_hex(std::span(got).first(*p)), to_hex(payload));
}

// A full IK handshake between two of our own states with random keys.
struct Pair {
  noise::TransportState initiator;
  noise::TransportState responder;
};

Pair handshake_ik() {
  noise::KeyPair is = random_key(), rs = random_key();
  noise::PublicKey rs_pub = rs.public_key();
  auto init = noise::HandshakeState::initialize({kIK, noise::Role::Initiator, {}, &is, &rs_pub, {}});
  auto resp = noise::HandshakeState::initialize({kIK, noise::Role::Responder, {}, &rs, nullptr, {}});
  Buffer a(512), b(512);
  auto n1 = init->write_message({}, a);
  resp->read_message(std::span(a).first(*n1), b);
  auto n2 = resp->write_message({}, a);
  init->read_message(std::span(a).first(*n2), b);
  return {std::move(*std::move(*init).into_transport()), std::move(*std::move(*resp).into_transport())};
}

TEST(NoiseLimits, OutputCapacityAndMessageSize) {
  noise::KeyPair rs = random_key();
  noise::PublicKey rs_pub = rs.public_key();
  // Traced: 464 + 48 = 512 fits exactly, 465 + 48 = 513 does not, and an empty payload still needs
  // 48 bytes, one more than 47. The last two rows pin the size limit: 65487 + 48 = 65535 is
  // accepted, while 65488 + 48 = 65536 is refused as MessageTooLarge even though 70000 bytes of
  // room would hold it.
  struct Case {
    std::size_t payload;
    std::size_t capacity;
    std::optional<noise::Error> error;
  };
  // An N message is 32 + payload + 16 bytes.
  const Case cases[] = {
      {464, 512, std::nullopt},
      {465, 512, noise::Error::BufferTooSmall},
      {0, 47, noise::Error::BufferTooSmall},
      {65535 - 48, 65535, std::nullopt},
      {65535 - 47, 70000, noise::Error::MessageTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto hs = noise::HandshakeState::initialize({kN, noise::Role::Initiator, {}, nullptr, &rs_pub, {}});
    Buffer payload(c.payload, 'x'), out(c.capacity);
    auto n = hs->write_message(payload, out);
    if (c.error) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), *c.error);
      // A refusal for size leaves the state usable.
      auto retry = hs->write_message({}, out.size() >= 48 ? std::span(out) : std::span(out = Buffer(48)));
      EXPECT_TRUE(retry);
    } else {
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, c.payload + 48);
    }
  }
  EXPECT_EQ(noise::message(noise::Error::BufferTooSmall), "output buffer too small");

  Pair p = handshake_ik();
  Buffer big(noise::kMaxMessageLen + 1), out(noise::kMaxMessageLen + 64);
  // A transport message is the payload plus a 16-byte tag: 65519 + 16 = 65535 is accepted and
  // 65520 + 16 is refused, a read of one byte over kMaxMessageLen is refused, and 100 + 16 = 116
  // bytes cannot fit in 115.
  EXPECT_TRUE(p.initiator.write_message(std::span(big).first(65519), out));
  EXPECT_EQ(p.initiator.write_message(std::span(big).first(65520), out).error(), noise::Error::MessageTooLarge);
  EXPECT_EQ(p.responder.read_message(big, out).error(), noise::Error::MessageTooLarge);
  EXPECT_EQ(p.initiator.write_message(std::span(big).first(100), std::span(out).first(115)).error(),
            noise::Error::BufferTooSmall);
}

TEST(NoiseRefusals, TamperedHandshakeAndTransport) {
  noise::KeyPair is = random_key(), rs = random_key();
  noise::PublicKey rs_pub = rs.public_key();
  auto init = noise::HandshakeState::initialize({kIK, noise::Role::Initiator, {}, &is, &rs_pub, {}});
  auto resp = noise::HandshakeState::initialize({kIK, noise::Role::Responder, {}, &rs, nullptr, {}});
  Buffer a(512), b(512);
  auto n1 = init->write_message({}, a);
  ASSERT_TRUE(n1);
  // With empty payloads, IK message 1 is 32 bytes of ephemeral key, 48 of encrypted static key
  // with its tag and a 16-byte payload tag, 96 bytes in all; message 2 is 32 + 16 = 48.
  EXPECT_EQ(*n1, 96u);
  ASSERT_TRUE(resp->read_message(std::span(a).first(*n1), b));
  auto n2 = resp->write_message({}, a);
  ASSERT_TRUE(n2);
  EXPECT_EQ(*n2, 48u);
  a[*n2 - 1] ^= 1;  // the tag
  EXPECT_EQ(init->read_message(std::span(a).first(*n2), b).error(), noise::Error::DecryptFailed);
  a[*n2 - 1] ^= 1;
  // The handshake state is not retried after a decryption failure, so even the restored, valid
  // message 2 is refused.
  EXPECT_EQ(init->read_message(std::span(a).first(*n2), b).error(), noise::Error::HandshakeFailed)
      << "a failed handshake stays failed";

  // A responder whose static key is not the one the initiator encrypted to cannot read message 1.
  noise::KeyPair other = random_key();
  auto init2 = noise::HandshakeState::initialize({kIK, noise::Role::Initiator, {}, &is, &rs_pub, {}});
  auto wrong = noise::HandshakeState::initialize({kIK, noise::Role::Responder, {}, &other, nullptr, {}});
  auto m = init2->write_message({}, a);
  // The initiator encrypted its static key to rs_pub, so a responder holding another key fails the
  // tag check on message 1.
  EXPECT_EQ(wrong->read_message(std::span(a).first(*m), b).error(), noise::Error::DecryptFailed);

  // Short messages are refused before any processing.
  auto fresh = noise::HandshakeState::initialize({kIK, noise::Role::Responder, {}, &rs, nullptr, {}});
  // 95 bytes is one short of the 96 that IK message 1 needs with an empty payload; the same fresh
  // state then reads the full message from init2.
  EXPECT_EQ(fresh->read_message(std::span(a).first(95), b).error(), noise::Error::MessageTooShort);
  EXPECT_TRUE(fresh->read_message(std::span(a).first(*m), b)) << "state untouched by the short one";

  // Transport: a flipped bit fails and does not advance the receiving nonce.
  Pair p = handshake_ik();
  Buffer msg(64), out(64);
  auto c = p.initiator.write_message(Buffer{1, 2, 3}, msg);
  msg[0] ^= 0x80;
  EXPECT_EQ(p.responder.read_message(std::span(msg).first(*c), out).error(), noise::Error::DecryptFailed);
  // The failed read leaves the receiving nonce at 0, so the restored frame decrypts next and moves
  // the nonce to 1.
  EXPECT_EQ(p.responder.receiving_nonce(), 0u);
  msg[0] ^= 0x80;
  EXPECT_EQ(*p.responder.read_message(std::span(msg).first(*c), out), 3u);
  EXPECT_EQ(p.responder.receiving_nonce(), 1u);
  // Replaying it fails: the nonce moved on.
  EXPECT_EQ(p.responder.read_message(std::span(msg).first(*c), out).error(), noise::Error::DecryptFailed);
}

TEST(NoiseRefusals, LowOrderKeysMissingKeysTurnsAndNames) {
  noise::KeyPair is = random_key();
  // Points of small order give an all-zero DH result.
  const noise::PublicKey zero{};
  noise::PublicKey one{};
  one[0] = 1;
  for (const noise::PublicKey& bad : {zero, one}) {
    // initialize accepts these keys; the refusal comes when write_message does the DH with them.
    auto hs = noise::HandshakeState::initialize({kIK, noise::Role::Initiator, {}, &is, &bad, {}});
    ASSERT_TRUE(hs);
    Buffer out(512);
    EXPECT_EQ(hs->write_message({}, out).error(), noise::Error::InvalidDhResult);
  }

  noise::PublicKey pub = is.public_key();
  // Each missing key is refused at initialize: the IK initiator's own static key, the N
  // initiator's copy of the responder's key, and the N responder's own static key.
  EXPECT_EQ(noise::HandshakeState::initialize({kIK, noise::Role::Initiator, {}, nullptr, &pub, {}}).error(),
            noise::Error::MissingKey);
  EXPECT_EQ(noise::HandshakeState::initialize({kN, noise::Role::Initiator, {}, nullptr, nullptr, {}}).error(),
            noise::Error::MissingKey);
  EXPECT_EQ(noise::HandshakeState::initialize({kN, noise::Role::Responder, {}, nullptr, nullptr, {}}).error(),
            noise::Error::MissingKey);
  for (std::string_view name : {"Noise_XX_25519_ChaChaPoly_BLAKE2b", "Noise_IK_25519_AESGCM_SHA256",
                                "Noise_IK_448_ChaChaPoly_BLAKE2b", ""}) {
    EXPECT_EQ(noise::HandshakeState::initialize({name, noise::Role::Initiator, {}, &is, &pub, {}}).error(),
              noise::Error::UnsupportedProtocol)
        << name;
  }

  auto resp = noise::HandshakeState::initialize({kIK, noise::Role::Responder, {}, &is, nullptr, {}});
  Buffer out(512);
  // An IK responder reads first, so writing at the start is the wrong turn, and a handshake with
  // no messages done cannot become a transport.
  EXPECT_FALSE(resp->is_write_turn());
  EXPECT_EQ(resp->write_message({}, out).error(), noise::Error::WrongTurn);
  EXPECT_EQ(std::move(*resp).into_transport().error(), noise::Error::NotFinished);
}

TEST(NoiseCipher, NonceLimitAndInPlace) {
  noise::CipherState cs;
  std::array<std::uint8_t, 32> key{};
  key[0] = 7;
  cs.initialize_key(key);
  Buffer buf(64, 0x11);
  // The nonce 2^64-1 is reserved in Noise, so encryption refuses it; 5 is an ordinary nonce.
  cs.set_nonce(~std::uint64_t{0});
  EXPECT_EQ(cs.encrypt_with_ad({}, std::span(buf).first(8), buf).error(), noise::Error::NonceExhausted);
  cs.set_nonce(5);
  // In place: the ciphertext replaces the plaintext in the same buffer.
  auto n = cs.encrypt_with_ad({}, std::span(buf).first(8), buf);
  ASSERT_TRUE(n);
  // 8 bytes of plaintext plus the 16-byte tag make 24 bytes of ciphertext, written over the
  // plaintext in the same buffer.
  EXPECT_EQ(*n, 24u);
  noise::CipherState dc;
  dc.initialize_key(key);
  // Decryption must use the same key and nonce 5, and set_nonce lets the test pick it without
  // sending four messages first.
  dc.set_nonce(5);
  auto p = dc.decrypt_with_ad({}, std::span(buf).first(24), buf);
  ASSERT_TRUE(p);
  EXPECT_EQ(Buffer(buf.begin(), buf.begin() + 8), Buffer(8, 0x11));
}

TEST(NoiseSecrets, MovedFromKeyMaterialIsWiped) {
  std::array<std::uint8_t, 32> raw;
  raw.fill(0x5a);
  noise::SecretArray<32> a{std::span<const std::uint8_t, 32>(raw)};
  noise::SecretArray<32> b = std::move(a);
  // After the move, a's bytes are all zero and b holds the 0x5a fill, so the bytes moved rather
  // than being copied and left behind.
  EXPECT_TRUE(std::all_of(a.data(), a.data() + 32, [](auto x) { return x == 0; }));
  EXPECT_TRUE(std::all_of(b.data(), b.data() + 32, [](auto x) { return x == 0x5a; }));
}

// Two copies of a cipher state would encrypt with one key and the same nonces: every state
// that holds a key moves, and nothing copies it by accident.
template <class T>
constexpr bool move_only = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                           std::is_nothrow_move_constructible_v<T>;
static_assert(move_only<noise::SecretArray<32>>);
static_assert(move_only<noise::CipherState>);
static_assert(move_only<noise::SymmetricState>);
static_assert(move_only<noise::TransportState>);
static_assert(move_only<noise::HandshakeState>);
static_assert(move_only<noise::KeyPair>);
static_assert(move_only<noise::Locked<noise::KeyPair>>);

// Locked key material: on pages of its own, the value intact through moves.
TEST(NoiseSecrets, LockedKeysKeepTheirValueThroughMoves) {
  auto keys = random_key();
  const noise::PublicKey pub = keys.public_key();
  noise::Locked<noise::KeyPair> locked(std::move(keys));
  // The address of the held key pair must be a multiple of the page size, so it starts a page of
  // its own.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&*locked) % static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), 0u);
  noise::Locked<noise::KeyPair> moved = std::move(locked);
  EXPECT_EQ(moved->public_key(), pub);
  // Deriving the public key again from the moved private key checks that the private bytes
  // survived the move too, not only the stored public key.
  const auto again = noise::KeyPair::from_private(moved->private_key());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->public_key(), pub);
}

}  // namespace
