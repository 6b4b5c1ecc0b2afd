#pragma once
// The Noise protocol framework for 25519, ChaChaPoly and BLAKE2b, over libsodium:
// CipherState, SymmetricState, HandshakeState and the transport state after Split().
// Patterns: N and IK, both roles.
//
// Interop details that are easy to get wrong:
// - ChaChaPoly is the IETF construction with a 96-bit nonce of four zero bytes followed by
//   the 64-bit counter, little-endian.
// - HMAC-BLAKE2b is RFC 2104 over plain BLAKE2b-512 with a 128-byte block (not keyed BLAKE2b).
// - A protocol name of at most 64 bytes is zero-padded into h, not hashed.
// - The prologue is always mixed into h, also when empty.
// - HKDF outputs are 64 bytes; cipher keys take their first 32.
//
// Every call writes into a caller-given buffer and fails with BufferTooSmall (state untouched)
// when the output would not fit. A handshake that fails mid-message is dead: every further
// call reports HandshakeFailed. All key material is wiped when dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/noise/secret.h"

namespace noise {

inline constexpr std::size_t kDhLen = 32;
inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kHashLen = 64;
inline constexpr std::size_t kBlockLen = 128;
inline constexpr std::size_t kTagLen = 16;
inline constexpr std::size_t kMaxMessageLen = 65535;

enum class Error : std::uint8_t {
  BufferTooSmall,
  MessageTooLarge,
  MessageTooShort,
  DecryptFailed,
  InvalidDhResult,
  NonceExhausted,
  UnsupportedProtocol,
  MissingKey,
  WrongTurn,
  NotFinished,
  HandshakeFailed,
  CryptoUnavailable,
};

// The error as a short lower-case text ("output buffer too small").
std::string_view message(Error e) noexcept;

template <class T>
using Result = std::expected<T, Error>;

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

// True once libsodium is initialised; every entry point below calls it.
bool crypto_ready() noexcept;

using PublicKey = std::array<std::uint8_t, kDhLen>;

// An X25519 key pair. The private half wipes itself; copies are explicit (`clone`).
class KeyPair {
 public:
  // The private key is used as given (X25519 clamps inside); the public key is derived.
  static Result<KeyPair> from_private(std::span<const std::uint8_t, kDhLen> private_key);
  // A fresh random key pair.
  static Result<KeyPair> generate();

  KeyPair(KeyPair&&) noexcept = default;
  KeyPair& operator=(KeyPair&&) noexcept = default;
  KeyPair clone() const {
    KeyPair copy;
    copy.private_ = private_.clone();
    copy.public_ = public_;
    return copy;
  }

  const PublicKey& public_key() const noexcept { return public_; }
  std::span<const std::uint8_t, kDhLen> private_key() const noexcept { return private_.span(); }

 private:
  KeyPair() = default;
  SecretArray<kDhLen> private_;
  PublicKey public_{};
};

// Makes ephemeral key pairs. The default draws random keys; tests inject fixed ones.
using KeyGenerator = std::function<Result<KeyPair>()>;

class CipherState {
 public:
  void initialize_key(std::span<const std::uint8_t, kKeyLen> key) noexcept;
  bool has_key() const noexcept { return has_key_; }
  void set_nonce(std::uint64_t n) noexcept { n_ = n; }
  std::uint64_t nonce() const noexcept { return n_; }

  // Returns the bytes written to `out`: plaintext + 16 with a key, the plaintext without.
  // `out` may be the same memory as the input, never a partial overlap.
  Result<std::size_t> encrypt_with_ad(Bytes ad, Bytes plaintext, MutableBytes out);
  // On an authentication failure the nonce is not advanced and `out` is zeroed.
  Result<std::size_t> decrypt_with_ad(Bytes ad, Bytes ciphertext, MutableBytes out);

 private:
  SecretArray<kKeyLen> k_;
  std::uint64_t n_ = 0;
  bool has_key_ = false;
};

class SymmetricState {
 public:
  explicit SymmetricState(std::string_view protocol_name);

  void mix_key(Bytes input_key_material);
  void mix_hash(Bytes data);
  Result<std::size_t> encrypt_and_hash(Bytes plaintext, MutableBytes out);
  Result<std::size_t> decrypt_and_hash(Bytes ciphertext, MutableBytes out);
  // (initiator-to-responder, responder-to-initiator)
  std::pair<CipherState, CipherState> split();
  bool has_key() const noexcept { return cipher_.has_key(); }
  const std::array<std::uint8_t, kHashLen>& handshake_hash() const noexcept { return h_; }

 private:
  CipherState cipher_;
  SecretArray<kHashLen> ck_;
  std::array<std::uint8_t, kHashLen> h_{};
};

// Both directions after the handshake. The initiator sends with the first cipher of Split().
class TransportState {
 public:
  // One transport message: at most 65,535 bytes of ciphertext, so 65,519 of payload.
  Result<std::size_t> write_message(Bytes payload, MutableBytes out);
  Result<std::size_t> read_message(Bytes message, MutableBytes payload_out);

  std::uint64_t sending_nonce() const noexcept { return send_.nonce(); }
  std::uint64_t receiving_nonce() const noexcept { return receive_.nonce(); }
  const std::array<std::uint8_t, kHashLen>& handshake_hash() const noexcept { return h_; }

 private:
  friend class HandshakeState;
  TransportState(CipherState send, CipherState receive, const std::array<std::uint8_t, kHashLen>& h)
      : send_(std::move(send)), receive_(std::move(receive)), h_(h) {}
  CipherState send_;
  CipherState receive_;
  std::array<std::uint8_t, kHashLen> h_;
};

enum class Role : std::uint8_t { Initiator, Responder };

struct HandshakeConfig {
  // "Noise_N_25519_ChaChaPoly_BLAKE2b" or "Noise_IK_25519_ChaChaPoly_BLAKE2b".
  std::string_view protocol_name;
  Role role = Role::Initiator;
  Bytes prologue = {};
  const KeyPair* local_static = nullptr;   // copied
  const PublicKey* remote_static = nullptr;
  KeyGenerator ephemeral = {};  // empty: random
};

class HandshakeState {
 public:
  static Result<HandshakeState> initialize(const HandshakeConfig& config);

  HandshakeState(HandshakeState&&) noexcept = default;
  HandshakeState& operator=(HandshakeState&&) noexcept = default;

  Result<std::size_t> write_message(Bytes payload, MutableBytes out);
  // Returns the payload length written to `payload_out`.
  Result<std::size_t> read_message(Bytes message, MutableBytes payload_out);

  bool is_finished() const noexcept;
  // True when the next message is ours to write.
  bool is_write_turn() const noexcept;
  const std::optional<PublicKey>& remote_static() const noexcept { return rs_; }
  const std::optional<PublicKey>& remote_ephemeral() const noexcept { return re_; }
  const std::array<std::uint8_t, kHashLen>& handshake_hash() const noexcept {
    return symmetric_.handshake_hash();
  }
  // Split() after the last message; the handshake state is consumed.
  Result<TransportState> into_transport() &&;

 private:
  enum class Token : std::uint8_t { E, S, EE, ES, SE, SS };
  using MessagePattern = std::vector<Token>;

  HandshakeState(std::string_view protocol_name, Role role);
  Result<std::size_t> write_len(const MessagePattern& pattern, std::size_t payload_len) const;
  Result<void> mix_dh(Token token);

  SymmetricState symmetric_;
  Role role_;
  std::optional<Locked<KeyPair>> s_;  // lives as long as the handshake: locked
  std::optional<KeyPair> e_;
  std::optional<PublicKey> rs_;
  std::optional<PublicKey> re_;
  std::vector<MessagePattern> patterns_;
  std::size_t next_ = 0;
  bool failed_ = false;
  KeyGenerator ephemeral_;
};

}  // namespace noise
