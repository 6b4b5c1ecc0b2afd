/*
 * Implements a Noise handshake and the transport after it, using X25519, ChaCha20-Poly1305 and
 * BLAKE2b from libsodium. HandshakeState turns the protocol name into one of two message patterns
 * and walks them token by token. Each token either adds a public key to the message or mixes a
 * Diffie-Hellman result into the SymmetricState, which holds the chaining key, the running hash h
 * and one CipherState. Writes and reads alternate by role, starting with the initiator, and a
 * failure mid-message fails the handshake for good. Once every pattern has run, into_transport
 * splits the chaining key into one CipherState per direction.
 */
#include "lib/noise/noise.h"

#include <sodium.h>

#include <cstring>
#include <limits>
#include <utility>

#include "lib/secret/wipe.h"

namespace noise {

std::string_view message(Error e) noexcept {
  switch (e) {
    case Error::BufferTooSmall: return "output buffer too small";
    case Error::MessageTooLarge: return "message longer than 65535 bytes";
    case Error::MessageTooShort: return "message too short";
    case Error::DecryptFailed: return "decryption failed";
    case Error::InvalidDhResult: return "DH with a low-order public key";
    case Error::NonceExhausted: return "nonce exhausted";
    case Error::UnsupportedProtocol: return "unsupported protocol name";
    case Error::MissingKey: return "a key the handshake pattern needs is missing";
    case Error::WrongTurn: return "no message of this direction is due";
    case Error::NotFinished: return "handshake not finished";
    case Error::HandshakeFailed: return "handshake already failed";
    case Error::CryptoUnavailable: return "libsodium could not be initialised";
  }
  return "unknown error";
}

bool crypto_ready() noexcept {
  // The function-local static runs sodium_init once, on the first call. A negative result means
  // failure; 1 (already initialised) also counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

namespace {

using Hash = std::array<std::uint8_t, kHashLen>;

// BLAKE2b-512 over the concatenation of the given parts.
class Blake2b {
 public:
  Blake2b() { crypto_generichash_blake2b_init(&state_, nullptr, 0, kHashLen); }
  ~Blake2b() { secret::wipe(&state_, sizeof state_); }
  Blake2b& update(Bytes data) {
    crypto_generichash_blake2b_update(&state_, data.data(), data.size());
    return *this;
  }
  void finish(std::uint8_t* out) { crypto_generichash_blake2b_final(&state_, out, kHashLen); }

 private:
  crypto_generichash_blake2b_state state_;
};

// HMAC (RFC 2104) over BLAKE2b-512 with its 128-byte block. Keys here are at most 64 bytes.
void hmac(Bytes key, std::initializer_list<Bytes> data, std::uint8_t* out) {
  SecretArray<kBlockLen> ipad;
  SecretArray<kBlockLen> opad;
  std::memcpy(ipad.data(), key.data(), key.size());
  std::memcpy(opad.data(), key.data(), key.size());
  for (std::size_t i = 0; i < kBlockLen; ++i) {
    ipad.data()[i] ^= 0x36;
    opad.data()[i] ^= 0x5c;
  }
  SecretArray<kHashLen> inner;
  Blake2b h;
  h.update(ipad.span());
  for (Bytes part : data) h.update(part);
  h.finish(inner.data());
  Blake2b o;
  o.update(opad.span()).update(inner.span()).finish(out);
}

// HKDF with two or three outputs of 64 bytes each.
void hkdf(Bytes chaining_key, Bytes input_key_material, std::uint8_t* out1, std::uint8_t* out2,
          std::uint8_t* out3 = nullptr) {
  // Noise's HKDF. A temporary key is the HMAC of the input under the chaining key. Each output is
  // then the HMAC, under that temporary key, of the previous output followed by a counter byte 1,
  // 2 or 3; the first output hashes only its counter byte.
  SecretArray<kHashLen> temp_key;
  hmac(chaining_key, {input_key_material}, temp_key.data());
  const std::uint8_t one = 0x01, two = 0x02, three = 0x03;
  hmac(temp_key.span(), {Bytes(&one, 1)}, out1);
  hmac(temp_key.span(), {Bytes(out1, kHashLen), Bytes(&two, 1)}, out2);
  if (out3) hmac(temp_key.span(), {Bytes(out2, kHashLen), Bytes(&three, 1)}, out3);
}

void make_nonce(std::uint64_t n, std::uint8_t nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES]) {
  // The 12-byte IETF nonce is four zero bytes followed by the counter in little-endian order;
  // counter 1 gives 00 00 00 00 01 and then seven zeros.
  std::memset(nonce, 0, 4);
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
}

// The top counter value is never used. A cipher that reaches it refuses to encrypt or decrypt, so
// at most 2^64 - 1 messages go under one key.
constexpr std::uint64_t kMaxNonce = std::numeric_limits<std::uint64_t>::max();

Result<void> dh(const KeyPair& local, const PublicKey& remote, SecretArray<kDhLen>& out) {
  // libsodium reports failure when the result is all zero, as with a low-order remote key; the
  // partial output is wiped before returning.
  if (crypto_scalarmult(out.data(), local.private_key().data(), remote.data()) != 0) {
    out.wipe();
    return std::unexpected(Error::InvalidDhResult);
  }
  return {};
}

bool overlaps_partially(Bytes in, MutableBytes out) {
  // Exactly the same start counts as in-place work and is allowed; any other shared bytes are
  // refused. For in = [10, 20) and out = [15, 30) the ranges meet, so this returns true.
  if (in.empty() || out.empty() || in.data() == out.data()) return false;
  const auto* a = in.data();
  const auto* b = out.data();
  return a < b + out.size() && b < a + in.size();
}

}  // namespace

// ---- KeyPair ----

Result<KeyPair> KeyPair::from_private(std::span<const std::uint8_t, kDhLen> private_key) {
  if (!crypto_ready()) return std::unexpected(Error::CryptoUnavailable);
  KeyPair kp;
  std::memcpy(kp.private_.data(), private_key.data(), kDhLen);
  if (crypto_scalarmult_base(kp.public_.data(), kp.private_.data()) != 0)
    return std::unexpected(Error::InvalidDhResult);
  return kp;
}

Result<KeyPair> KeyPair::generate() {
  if (!crypto_ready()) return std::unexpected(Error::CryptoUnavailable);
  SecretArray<kDhLen> seed;
  randombytes_buf(seed.data(), seed.size());
  return from_private(seed.span());
}

// ---- CipherState ----

void CipherState::initialize_key(std::span<const std::uint8_t, kKeyLen> key) noexcept {
  std::memcpy(k_.data(), key.data(), kKeyLen);
  // Every new key restarts the nonce counter, so mix_key and split can hand out fresh keys without
  // reusing a nonce under any of them.
  n_ = 0;
  has_key_ = true;
}

Result<std::size_t> CipherState::encrypt_with_ad(Bytes ad, Bytes plaintext, MutableBytes out) {
  if (overlaps_partially(plaintext, out)) return std::unexpected(Error::BufferTooSmall);
  // Before any key is mixed in, Noise sends payloads in the clear. The bytes are copied with
  // memmove because in-place use is allowed, and the length stays the same.
  if (!has_key_) {
    if (out.size() < plaintext.size()) return std::unexpected(Error::BufferTooSmall);
    if (!plaintext.empty()) std::memmove(out.data(), plaintext.data(), plaintext.size());
    return plaintext.size();
  }
  if (out.size() < plaintext.size() + kTagLen) return std::unexpected(Error::BufferTooSmall);
  if (n_ == kMaxNonce) return std::unexpected(Error::NonceExhausted);
  std::uint8_t nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
  make_nonce(n_, nonce);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                            ad.data(), ad.size(), nullptr, nonce, k_.data());
  ++n_;
  return static_cast<std::size_t>(written);
}

Result<std::size_t> CipherState::decrypt_with_ad(Bytes ad, Bytes ciphertext, MutableBytes out) {
  if (overlaps_partially(ciphertext, out)) return std::unexpected(Error::BufferTooSmall);
  if (!has_key_) {
    if (out.size() < ciphertext.size()) return std::unexpected(Error::BufferTooSmall);
    if (!ciphertext.empty()) std::memmove(out.data(), ciphertext.data(), ciphertext.size());
    return ciphertext.size();
  }
  if (ciphertext.size() < kTagLen) return std::unexpected(Error::MessageTooShort);
  if (out.size() < ciphertext.size() - kTagLen) return std::unexpected(Error::BufferTooSmall);
  if (n_ == kMaxNonce) return std::unexpected(Error::NonceExhausted);
  std::uint8_t nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
  make_nonce(n_, nonce);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext.data(),
                                                ciphertext.size(), ad.data(), ad.size(), nonce,
                                                k_.data()) != 0) {
    // On failure, whatever decryption may have written to the output is wiped and the counter
    // stays put. A rejected message therefore neither leaves unauthenticated plaintext behind nor
    // desynchronises the nonce.
    secret::wipe(out.data(), ciphertext.size() - kTagLen);
    return std::unexpected(Error::DecryptFailed);
  }
  ++n_;
  return static_cast<std::size_t>(written);
}

// ---- SymmetricState ----

SymmetricState::SymmetricState(std::string_view protocol_name) {
  // A name of up to kHashLen bytes is copied into h directly, and a longer one is hashed. Either
  // way the chaining key starts equal to h.
  if (protocol_name.size() <= kHashLen) {
    std::memcpy(h_.data(), protocol_name.data(), protocol_name.size());
  } else {
    Blake2b().update(Bytes(reinterpret_cast<const std::uint8_t*>(protocol_name.data()),
                           protocol_name.size()))
        .finish(h_.data());
  }
  std::memcpy(ck_.data(), h_.data(), kHashLen);
}

void SymmetricState::mix_key(Bytes input_key_material) {
  SecretArray<kHashLen> ck;
  SecretArray<kHashLen> temp_k;
  // HKDF of the old chaining key and the input yields the next chaining key and a 64-byte value.
  // The first kKeyLen bytes of that value become the cipher key.
  hkdf(ck_.span(), input_key_material, ck.data(), temp_k.data());
  ck_ = std::move(ck);
  cipher_.initialize_key(temp_k.span().first<kKeyLen>());
}

void SymmetricState::mix_hash(Bytes data) {
  Blake2b().update(h_).update(data).finish(h_.data());
}

Result<std::size_t> SymmetricState::encrypt_and_hash(Bytes plaintext, MutableBytes out) {
  // h serves as associated data, binding the ciphertext to the transcript so far. The output
  // (ciphertext, or plain bytes while no key is set) is then mixed into h.
  auto n = cipher_.encrypt_with_ad(h_, plaintext, out);
  if (!n) return n;
  mix_hash(out.first(*n));
  return n;
}

Result<std::size_t> SymmetricState::decrypt_and_hash(Bytes ciphertext, MutableBytes out) {
  // h must absorb the ciphertext, which the plaintext may overwrite when they share memory.
  Hash next;
  Blake2b().update(h_).update(ciphertext).finish(next.data());
  auto n = cipher_.decrypt_with_ad(h_, ciphertext, out);
  if (!n) return n;
  // h changes only after a successful decryption, so a rejected message leaves the transcript as
  // it was.
  h_ = next;
  return n;
}

std::pair<CipherState, CipherState> SymmetricState::split() {
  SecretArray<kHashLen> k1;
  SecretArray<kHashLen> k2;
  // Splitting mixes in empty input. The first key serves messages from initiator to responder and
  // the second the other way, as into_transport arranges.
  hkdf(ck_.span(), {}, k1.data(), k2.data());
  std::pair<CipherState, CipherState> out;
  out.first.initialize_key(k1.span().first<kKeyLen>());
  out.second.initialize_key(k2.span().first<kKeyLen>());
  return out;
}

// ---- TransportState ----

Result<std::size_t> TransportState::write_message(Bytes payload, MutableBytes out) {
  // Each transport message, tag included, must fit in kMaxMessageLen bytes, so with a 16-byte tag
  // the largest payload is 65519 bytes.
  if (payload.size() + kTagLen > kMaxMessageLen) return std::unexpected(Error::MessageTooLarge);
  return send_.encrypt_with_ad({}, payload, out);
}

Result<std::size_t> TransportState::read_message(Bytes message, MutableBytes payload_out) {
  if (message.size() > kMaxMessageLen) return std::unexpected(Error::MessageTooLarge);
  return receive_.decrypt_with_ad({}, message, payload_out);
}

// ---- HandshakeState ----

HandshakeState::HandshakeState(std::string_view protocol_name, Role role)
    : symmetric_(protocol_name), role_(role) {}

Result<HandshakeState> HandshakeState::initialize(const HandshakeConfig& config) {
  if (!crypto_ready()) return std::unexpected(Error::CryptoUnavailable);
  // Only names of the form Noise_<pattern>_25519_ChaChaPoly_BLAKE2b are accepted, and the middle
  // part must be N or IK; for Noise_IK_25519_ChaChaPoly_BLAKE2b it is "IK".
  constexpr std::string_view kPrefix = "Noise_";
  constexpr std::string_view kSuffix = "_25519_ChaChaPoly_BLAKE2b";
  std::string_view name = config.protocol_name;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return std::unexpected(Error::UnsupportedProtocol);
  const std::string_view pattern =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());

  HandshakeState hs(name, config.role);
  const bool initiator = config.role == Role::Initiator;
  // Both supported patterns have the responder's static key as their only pre-message.
  if (pattern == "N") {
    hs.patterns_ = {{Token::E, Token::ES}};
  } else if (pattern == "IK") {
    hs.patterns_ = {{Token::E, Token::ES, Token::S, Token::SS}, {Token::E, Token::EE, Token::SE}};
  } else {
    return std::unexpected(Error::UnsupportedProtocol);
  }
  // The responder always needs its static key, because the pre-message is its own. The initiator
  // needs one only in IK, where it sends it, and always needs the responder's public key.
  const bool needs_local_static = !initiator || pattern == "IK";
  if (needs_local_static && !config.local_static) return std::unexpected(Error::MissingKey);
  if (initiator && !config.remote_static) return std::unexpected(Error::MissingKey);

  if (config.local_static) hs.s_.emplace(config.local_static->clone());
  if (initiator) hs.rs_ = *config.remote_static;
  hs.ephemeral_ = config.ephemeral ? config.ephemeral : KeyGenerator(&KeyPair::generate);

  // The prologue is hashed first, then the responder's static public key. Both sides must hash the
  // same bytes in the same order, or their h values differ and the first keyed decryption fails.
  hs.symmetric_.mix_hash(config.prologue);
  const PublicKey& responder_static = initiator ? *hs.rs_ : (*hs.s_)->public_key();
  hs.symmetric_.mix_hash(responder_static);
  return hs;
}

bool HandshakeState::is_finished() const noexcept { return next_ >= patterns_.size(); }

bool HandshakeState::is_write_turn() const noexcept {
  if (is_finished() || failed_) return false;
  // The initiator writes messages 0, 2 and so on, and the responder writes 1, 3 and so on; in N
  // the single message is the initiator's. A failed handshake has no turn at all.
  return (next_ % 2 == 0) == (role_ == Role::Initiator);
}

Result<std::size_t> HandshakeState::write_len(const MessagePattern& pattern,
                                              std::size_t payload_len) const {
  // Computed without side effects. A DH token means a key is set before anything after it is
  // encrypted, so later static keys and the payload each gain a tag. With 32-byte keys and 16-byte
  // tags, IK's first message is 32 + 48 + payload + 16 bytes, and IK's second and N's only message
  // are 32 + payload + 16.
  bool keyed = symmetric_.has_key();
  std::size_t len = 0;
  for (Token t : pattern) {
    switch (t) {
      case Token::E: len += kDhLen; break;
      case Token::S: len += kDhLen + (keyed ? kTagLen : 0); break;
      default: keyed = true; break;
    }
  }
  if (payload_len > kMaxMessageLen) return std::unexpected(Error::MessageTooLarge);
  len += payload_len + (keyed ? kTagLen : 0);
  if (len > kMaxMessageLen) return std::unexpected(Error::MessageTooLarge);
  return len;
}

Result<void> HandshakeState::mix_dh(Token token) {
  const bool initiator = role_ == Role::Initiator;
  const KeyPair* local = nullptr;
  const std::optional<PublicKey>* remote = nullptr;
  switch (token) {
    // Pairing follows Noise. For es, the initiator's ephemeral meets the responder's static; for
    // se, the initiator's static meets the responder's ephemeral. Each side picks its own half and
    // the peer's half by role. E and S tokens mix nothing here.
    case Token::EE: local = e_ ? &*e_ : nullptr; remote = &re_; break;
    case Token::ES:
      local = initiator ? (e_ ? &*e_ : nullptr) : (s_ ? &**s_ : nullptr);
      remote = initiator ? &rs_ : &re_;
      break;
    case Token::SE:
      local = initiator ? (s_ ? &**s_ : nullptr) : (e_ ? &*e_ : nullptr);
      remote = initiator ? &re_ : &rs_;
      break;
    case Token::SS: local = s_ ? &**s_ : nullptr; remote = &rs_; break;
    default: return {};
  }
  if (!local || !remote->has_value()) return std::unexpected(Error::MissingKey);
  SecretArray<kDhLen> shared;
  if (auto r = dh(*local, **remote, shared); !r) return r;
  symmetric_.mix_key(shared.span());
  return {};
}

Result<std::size_t> HandshakeState::write_message(Bytes payload, MutableBytes out) {
  if (failed_) return std::unexpected(Error::HandshakeFailed);
  if (!is_write_turn()) return std::unexpected(Error::WrongTurn);
  const MessagePattern& pattern = patterns_[next_];
  auto need = write_len(pattern, payload.size());
  if (!need) return need;
  if (*need > out.size()) return std::unexpected(Error::BufferTooSmall);
  // Unlike the cipher, the handshake also refuses a payload that starts at out's own start,
  // because keys are written into out before the payload is read.
  if (overlaps_partially(payload, out) || (!payload.empty() && payload.data() == out.data()))
    return std::unexpected(Error::BufferTooSmall);

  failed_ = true;  // cleared on success: a half-written handshake cannot continue
  std::size_t pos = 0;
  for (Token t : pattern) {
    if (t == Token::E) {
      if (e_) return std::unexpected(Error::WrongTurn);
      auto e = ephemeral_();
      if (!e) return std::unexpected(e.error());
      e_ = std::move(*e);
      std::memcpy(out.data() + pos, e_->public_key().data(), kDhLen);
      symmetric_.mix_hash(e_->public_key());
      pos += kDhLen;
    } else if (t == Token::S) {
      if (!s_) return std::unexpected(Error::MissingKey);
      auto n = symmetric_.encrypt_and_hash((*s_)->public_key(), out.subspan(pos));
      if (!n) return n;
      pos += *n;
    } else if (auto r = mix_dh(t); !r) {
      return std::unexpected(r.error());
    }
  }
  auto n = symmetric_.encrypt_and_hash(payload, out.subspan(pos));
  if (!n) return n;
  pos += *n;
  ++next_;
  failed_ = false;
  return pos;
}

Result<std::size_t> HandshakeState::read_message(Bytes message, MutableBytes payload_out) {
  if (failed_) return std::unexpected(Error::HandshakeFailed);
  if (is_finished() || is_write_turn()) return std::unexpected(Error::WrongTurn);
  if (message.size() > kMaxMessageLen) return std::unexpected(Error::MessageTooLarge);
  const MessagePattern& pattern = patterns_[next_];
  // The fixed part is everything but the payload ciphertext, sized as write_len sizes it for an
  // empty payload. Checking it first keeps every subspan below inside the message. payload_out
  // needs room for the rest, tag included.
  auto fixed = write_len(pattern, 0);
  if (!fixed) return fixed;
  if (message.size() < *fixed) return std::unexpected(Error::MessageTooShort);
  if (message.size() - *fixed > payload_out.size()) return std::unexpected(Error::BufferTooSmall);

  failed_ = true;
  std::size_t pos = 0;
  for (Token t : pattern) {
    if (t == Token::E) {
      if (re_) return std::unexpected(Error::WrongTurn);
      PublicKey re;
      std::memcpy(re.data(), message.data() + pos, kDhLen);
      re_ = re;
      symmetric_.mix_hash(re);
      pos += kDhLen;
    } else if (t == Token::S) {
      if (rs_) return std::unexpected(Error::WrongTurn);
      const std::size_t len = kDhLen + (symmetric_.has_key() ? kTagLen : 0);
      PublicKey rs;
      auto n = symmetric_.decrypt_and_hash(message.subspan(pos, len), rs);
      if (!n) return n;
      rs_ = rs;
      pos += len;
    } else if (auto r = mix_dh(t); !r) {
      return std::unexpected(r.error());
    }
  }
  auto n = symmetric_.decrypt_and_hash(message.subspan(pos), payload_out);
  if (!n) return n;
  ++next_;
  failed_ = false;
  return n;
}

Result<TransportState> HandshakeState::into_transport() && {
  if (failed_) return std::unexpected(Error::HandshakeFailed);
  if (!is_finished()) return std::unexpected(Error::NotFinished);
  auto [c1, c2] = symmetric_.split();
  const auto& h = symmetric_.handshake_hash();
  // The two ciphers are ordered so that the one the initiator sends with is the one the responder
  // receives with. Both sides keep the same handshake hash.
  if (role_ == Role::Initiator) return TransportState(std::move(c1), std::move(c2), h);
  return TransportState(std::move(c2), std::move(c1), h);
}

}  // namespace noise
