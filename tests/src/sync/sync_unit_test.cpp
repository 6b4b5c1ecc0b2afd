// Device sync without a network: errors, base64, the device key, invites, packets, the
// stream splitter and reassembly, peer-key checks and the route table.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <numeric>
#include <random>

#include "lib/json/read.h"
#include "src/sync/base64.h"
#include "src/sync/device_key.h"
#include "src/sync/error.h"
#include "src/sync/framing.h"
#include "src/sync/invite.h"
#include "src/sync/transport.h"
#include "tests/support/noise_hex.h"
#include "tests/support/paths.h"

namespace orba {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies each character of the view as one byte, so JSON text can be handed to functions that take
// bytes; no terminator is added.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Standard alphabet with '=' padding, the form check_peer_key returns and the peer-key messages
// quote.
std::string b64(const Bytes& b) { return encode_base64_standard(b); }

// Turns standard padded base64 into the URL-safe unpadded form by mapping '+' to '-' and '/' to
// '_' and dropping trailing '='. For example, "+/8=" becomes "-_8", one of the four spellings
// decode_base64_any accepts.
std::string url_safe_unpadded(std::string s) {
  for (char& c : s) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

// Builds a device key from 32 bytes all equal to `fill`, so calls with the same fill give the same
// key. The result is dereferenced unchecked: 32 bytes is the length device_keypair_from_secret
// accepts, and 31 is refused further down.
DeviceKeypair fixed_keypair(std::uint8_t fill = 0x42) {
  Bytes material(32, fill);
  return std::move(*device_keypair_from_secret(material));
}

// Each kind puts a fixed phrase before its detail. revoked has no detail, and explained returns
// its text as given.
TEST(SyncError, Texts) {
  const std::pair<SyncError, std::string> cases[] = {
      {SyncError::unavailable("x"), "Grayjay sync unavailable: x"},
      {SyncError::pairing("x"), "pairing failed: x"},
      {SyncError::transport("timed out waiting for peer authorization"),
       "transport error: timed out waiting for peer authorization"},
      {SyncError::device_key("x"), "device key unavailable: x"},
      {SyncError::peer_store("x"), "peer store error: x"},
      {SyncError::revoked(), "peer was revoked on this device"},
      {SyncError::explained("The device refused it."), "The device refused it."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
  // debug() names the kind and quotes the detail with escaping: the detail io: a"b comes out as
  // "io: a\"b" inside Transport(...).
  EXPECT_EQ(SyncError::transport("io: a\"b").debug(), R"(Transport("io: a\"b"))");
  EXPECT_EQ(SyncError::revoked().debug(), "Revoked");
}

// decode_base64_any takes the standard and the URL-safe alphabet, each with or without padding,
// after trimming outer white space. Anything that mixes the forms or breaks a rule is refused.
TEST(Base64, FourFormsStrictly) {
  const Bytes two = {0xfb, 0xff};
  struct Case {
    std::string text;
    std::optional<Bytes> result;
  };
  // The bytes 0xfb 0xff are 16 bits, spelled as three characters holding 18 bits: 111110 '+',
  // 111111 '/', 111100 '8'. The last two bits must be zero, which is why "+/9=" (61 = 111101) is
  // refused.
  const Case cases[] = {
      {"+/8=", two},
      {"+/8", two},
      {"-_8=", two},
      {"-_8", two},
      {"  \n+/8=\t", two},  // surrounding white space is trimmed
      {"", Bytes{}},
      {"+_8=", std::nullopt},   // alphabets mixed
      {"+/ 8=", std::nullopt},  // inner white space
      {"+/9=", std::nullopt},   // non-zero trailing bits
      {"+/8==", std::nullopt},  // wrong fill
      {"+/8=x", std::nullopt},
      {"*", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decode_base64_any(c.text);
    if (c.result) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.result);
    } else {
      ASSERT_FALSE(got);
      // Every rejection shares one pairing-kind message, so these cases show only that each bad
      // form fails, not which rule caught it.
      EXPECT_EQ(got.error().text(), "pairing failed: invalid base64 value");
    }
  }
  // Encoding always yields the standard padded form, whichever form decoding accepted.
  EXPECT_EQ(encode_base64_standard(two), "+/8=");
}

TEST(DeviceKey, MatchesIndependentDerivation) {
  // The fixture supplies a secret and the public key an independent derivation produced from it.
  // The test checks that this code reaches the same key text.
  auto raw = orba_test::read_file(orba_test::source_dir() / "tests/fixtures/noise/vectors.json");
  auto doc = json::parse(raw);
  ASSERT_TRUE(doc);
  auto v = doc->root()["device_key"].value();
  ASSERT_EQ(std::string(*json::as_string(v["label"].value())), kDeviceKeyLabel)
      << "the label must never change: paired devices know this device by the derived key";
  const Bytes secret = orba_test::unhex(*json::as_string(v["secret"].value()));
  // derive_device_keypair takes a callable that returns the secret or a PortalError. This one
  // returns the fixture bytes on every call, so both derivations below see the same input.
  auto retrieve = [&] { return std::expected<vesk::SecretBytes, vesk::PortalError>(vesk::SecretBytes(secret.data(), secret.size())); };
  auto keys = derive_device_keypair(retrieve);
  ASSERT_TRUE(keys) << keys.error().text();
  const std::string text = public_key_base64(*keys);
  EXPECT_EQ(text, *json::as_string(v["public_key_base64"].value()));
  // 32 bytes in padded base64 take 44 characters: ten 3-byte groups make 40 characters, and the
  // last 2 bytes fill 4 characters ending in one '='.
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  EXPECT_EQ(public_key_base64(*derive_device_keypair(retrieve)), text) << "stable across starts";
}

TEST(DeviceKey, SecretLengthsAndFailures) {
  // Builds a secret of `n` bytes all equal to `fill`, so length and content can be varied
  // separately.
  auto with_secret = [](std::size_t n, std::uint8_t fill) {
    return derive_device_keypair([=] {
      Bytes s(n, fill);
      return std::expected<vesk::SecretBytes, vesk::PortalError>(vesk::SecretBytes(s.data(), s.size()));
    });
  };
  // Below 16 bytes the broker's material is refused; 16 is the least that derives a key.
  auto short_secret = with_secret(15, 1);
  ASSERT_FALSE(short_secret);
  EXPECT_EQ(short_secret.error().text(), "device key unavailable: host secret broker returned insufficient key material");
  ASSERT_TRUE(with_secret(16, 1));
  // Changing either the fill or the length changes the key, so every byte of the secret, not a
  // fixed prefix, enters the derivation.
  EXPECT_NE(public_key_base64(*with_secret(16, 1)), public_key_base64(*with_secret(16, 2)));
  EXPECT_NE(public_key_base64(*with_secret(16, 1)), public_key_base64(*with_secret(17, 1)))
      << "a longer secret is used whole";

  // A failing callable's PortalError text passes through under the device-key prefix.
  auto portal = derive_device_keypair(
      [] { return std::expected<vesk::SecretBytes, vesk::PortalError>(std::unexpected(vesk::PortalError{"no portal"})); });
  ASSERT_FALSE(portal);
  EXPECT_EQ(portal.error().text(), "device key unavailable: no portal");

  // device_keypair_from_secret takes key material directly and needs an exact length. Its message
  // differs from the short-secret one above.
  EXPECT_EQ(device_keypair_from_secret(Bytes(31, 1)).error().text(),
            "device key unavailable: device key material has an invalid length");
}

// ---- invites ----

struct Invite {
  // The defaults form a valid invite: a 32-byte key, one address, port 12315 and code "1234". Each
  // case below copies them and changes one member.
  std::string key = b64(Bytes(32, 7));
  std::vector<std::string> addresses = {"127.0.0.1"};
  // The port is kept as text so cases can write 0, -1 or 65536 straight into the JSON.
  std::string port = "12315";
  // An empty optional leaves the member out. `extra` is pasted raw before the closing brace, for
  // unknown, duplicate or null members.
  std::optional<std::string> code = "1234";
  std::string extra;

  // Builds the text by plain concatenation with no escaping, so no value here may hold a quote or
  // a backslash.
  std::string json() const {
    std::string out = "{\"publicKey\":\"" + key + "\",\"addresses\":[";
    // The separator goes before every address but the first.
    for (std::size_t i = 0; i < addresses.size(); ++i) out += (i ? ",\"" : "\"") + addresses[i] + "\"";
    out += "],\"port\":" + port;
    if (code) out += ",\"pairingCode\":\"" + *code + "\"";
    return out + extra + "}";
  }
};

std::string encoded(const std::string& json) { return url_safe_unpadded(b64(bytes_of(json))); }

TEST(PairingInvite, ReadAndValidate) {
  const std::string metadata = "pairing failed: pairing metadata is malformed or exceeds its bounds";
  Invite nine;
  // The default address stays first, so the list has more than eight entries. The reader keeps the
  // first eight.
  for (int i = 1; i <= 9; ++i) nine.addresses.push_back("10.0.0." + std::to_string(i));
  Invite empty_ninth = nine;
  // The last entry lies beyond the kept eight, so its emptiness is never checked.
  empty_ninth.addresses.back() = "";
  Invite empty_eighth = nine;
  // Index 7 is the eighth kept address: empty there, the invite fails.
  empty_eighth.addresses[7] = "";
  Invite short_key;
  short_key.key = b64(Bytes(31, 7));
  Invite bad_key;
  bad_key.key = "not*base64";
  Invite url_key;
  // The key member accepts the URL-safe unpadded form as well as the standard one.
  url_key.key = url_safe_unpadded(b64(Bytes(32, 0xfb)));
  Invite port0, port_max, port_over, port_neg;
  port0.port = "0";
  port_max.port = "65535";
  port_over.port = "65536";
  port_neg.port = "-1";
  Invite code_max, code_over, no_code, null_code;
  // 1024 bytes is the longest code accepted; 1025 is refused.
  code_max.code = std::string(1024, 'c');
  code_over.code = std::string(1025, 'c');
  no_code.code.reset();
  null_code.code.reset();
  // An explicit null reads like an absent code.
  null_code.extra = ",\"pairingCode\":null";
  Invite no_addresses, empty_address, long_address, unknown_member;
  no_addresses.addresses.clear();
  empty_address.addresses = {""};
  long_address.addresses = {std::string(256, 'a')};
  unknown_member.extra = ",\"deviceName\":\"Phone\",\"nested\":{\"a\":[1,2]}";
  Invite dup_port;
  dup_port.extra = ",\"port\":1";
  Invite big;
  // 16384 bytes of padding alone push the whole text over the input limit. The "16385 bytes" case
  // shows the limit falls between 16384 and 16385 bytes.
  big.extra = ",\"padding\":\"" + std::string(16384, 'p') + "\"";

  struct Case {
    const char* name;
    std::string invite;
    std::string error;  // empty: valid
  };
  // Text that parses as JSON is read directly. Otherwise the part after the last ':' (or the whole
  // text) is decoded as base64 and read as JSON. So JSON with a duplicate member fails as invalid
  // base64, while the same JSON inside a blob reports the duplicate.
  const Case cases[] = {
      {"json with blank lines", "\n\n" + Invite{}.json() + "\n  \n", ""},
      {"url-safe after a scheme", "grayjay://sync/" + encoded(Invite{}.json()), ""},
      {"url-safe after a colon", "x:" + encoded(Invite{}.json()), ""},
      {"bare base64", encoded(Invite{}.json()), ""},
      {"key in url-safe base64", url_key.json(), ""},
      // A desktop lists every address it has: the first eight are kept.
      {"nine addresses", nine.json(), ""},
      {"nine addresses, encoded", "grayjay://sync/" + encoded(nine.json()), ""},
      {"nine addresses, the ninth empty", empty_ninth.json(), ""},
      {"nine addresses, the eighth empty", empty_eighth.json(), metadata},
      {"31-byte key", short_key.json(), metadata},
      {"key not base64", bad_key.json(), "pairing failed: invalid base64 value"},
      {"port 0", port0.json(), metadata},
      {"port 65535", port_max.json(), ""},
      {"port 65536", port_over.json(), metadata},
      {"port -1", port_neg.json(), metadata},
      {"code of 1024 bytes", code_max.json(), ""},
      {"code of 1025 bytes", code_over.json(), metadata},
      {"no code", no_code.json(), ""},
      {"null code", null_code.json(), ""},
      {"no addresses", no_addresses.json(), metadata},
      {"empty address", empty_address.json(), metadata},
      {"256-byte address", long_address.json(), metadata},
      {"unknown members ignored", unknown_member.json(), ""},
      {"empty", " \n\t", "pairing failed: pairing invite is empty or too large"},
      {"16385 bytes", std::string(16385, 'A'), "pairing failed: pairing invite is empty or too large"},
      {"16384 bytes of junk", std::string(16383, 'A') + "*", "pairing failed: invalid base64 value"},
      {"too large json", big.json(), "pairing failed: pairing invite is empty or too large"},
      // JSON that is not a SyncDeviceInfo is tried as base64 after its last ':'.
      {"duplicate port as json", dup_port.json(), "pairing failed: invalid base64 value"},
      {"duplicate port in a blob", "grayjay://sync/" + encoded(dup_port.json()),
       "pairing failed: unrecognized pairing blob: duplicate field `port`"},
      {"blob not an object", "x:" + encoded("[1,2]"),
       "pairing failed: unrecognized pairing blob: invalid type: expected an object, found array"},
      {"blob missing port", "x:" + encoded("{\"publicKey\":\"a\",\"addresses\":[]}"),
       "pairing failed: unrecognized pairing blob: missing field `port`"},
      {"blob port as text", "x:" + encoded("{\"publicKey\":\"a\",\"addresses\":[],\"port\":\"1\"}"),
       "pairing failed: unrecognized pairing blob: invalid type for `port`: expected a signed 32-bit integer, found string"},
  };
  // An empty expected error means the invite must be accepted; otherwise the exact text must
  // match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = read_pairing_invite(c.invite);
    if (c.error.empty()) {
      EXPECT_TRUE(info) << info.error().text();
    } else {
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error().text(), c.error);
    }
  }

  auto kept = read_pairing_invite(nine.json());
  ASSERT_TRUE(kept);
  // The kept addresses are the first eight, in order, including the default one.
  EXPECT_EQ(kept->addresses, std::vector<std::string>(nine.addresses.begin(), nine.addresses.begin() + 8));

  auto info = read_pairing_invite("x:" + encoded(Invite{}.json()));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(info->port, 12315);
  ASSERT_TRUE(info->pairing_code);
  // The pairing code is a secret text type, read through view() and not compared directly.
  EXPECT_EQ(info->pairing_code->view(), "1234");
}

// A pairing code can sit inside the invite, so no error text may repeat any part of it.
TEST(PairingInvite, ReaderErrorsNeverQuoteTheInput) {
  // Text that is not JSON: the reader's message must not echo any of it.
  const std::string secretish = "code-834201 hello world";
  // Base64 of text that is not JSON: decoding succeeds and the JSON reader fails. The detail it
  // adds must be non-empty and quote nothing.
  auto info = read_pairing_invite("grayjay://sync/" + encoded(secretish));
  ASSERT_FALSE(info);
  const std::string text = info.error().text();
  EXPECT_TRUE(text.starts_with("pairing failed: unrecognized pairing blob: ")) << text;
  EXPECT_GT(text.size(), std::string("pairing failed: unrecognized pairing blob: ").size());
  for (std::string_view piece : {"834201", "hello", "world"}) EXPECT_EQ(text.find(piece), std::string::npos) << text;

  Invite weird;
  // Known field names such as `port` may appear in errors, but a duplicate unknown member's name
  // must not.
  weird.extra = ",\"s3cr3t\":1,\"s3cr3t\":2";
  auto dup = read_pairing_invite("x:" + encoded(weird.json()));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text().find("s3cr3t"), std::string::npos) << dup.error().text();
}

// ---- packets ----

TEST(Packets, BuildAndParse) {
  // The layout is a 4-byte little-endian size counting the bytes after it, then opcode,
  // sub-opcode, encoding and payload. For "abc" the size is 3 header bytes plus 3 bytes, which is
  // 6.
  Bytes out;
  ASSERT_TRUE(build_sync_packet(4, 202, 1, bytes_of("abc"), out));
  EXPECT_EQ(out, (Bytes{6, 0, 0, 0, 4, 202, 1, 'a', 'b', 'c'}));
  auto p = parse_sync_packet(out);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->opcode, 4);
  EXPECT_EQ(p->sub_opcode, 202);
  EXPECT_EQ(p->encoding, 1);
  EXPECT_EQ(Bytes(p->payload.begin(), p->payload.end()), bytes_of("abc"));

  // Six bytes are one short of the 7-byte header (size field plus three header bytes).
  EXPECT_EQ(parse_sync_packet(Bytes{3, 0, 0, 0, 0, 0}).error().text(), "packet shorter than header (7 bytes)");
  // The size field says 9, but only 4 bytes follow it (three header bytes and one payload byte).
  EXPECT_EQ(parse_sync_packet(Bytes{9, 0, 0, 0, 4, 0, 0, 1}).error().text(),
            "incomplete packet: size field 9 != actual 4");
  // The largest size field is compared and reported as an unsigned number, with no wrap.
  EXPECT_EQ(parse_sync_packet(Bytes{0xff, 0xff, 0xff, 0xff, 4, 0, 0}).error().text(),
            "incomplete packet: size field 4294967295 != actual 3");
  Bytes big(kMaxPacketPayload + 1);
  // A payload one byte over the packet bound is refused when the packet is built.
  EXPECT_FALSE(build_sync_packet(4, 0, 0, big, out));
}

// The gzip trailer's size only sizes the output: members of every size come back whole,
// several members join, a trailer that lies is refused by the length check, a cut member fails.
TEST(GzipPayload, InflatesWhateverTheTrailerSays) {
  // Makes `size` plain bytes and their gzip member. Cycling through 251 values keeps the large
  // member from being a single run of one byte.
  const auto gz = [](std::size_t size, std::uint8_t fill) {
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(fill + i % 251);
    return std::pair{plain, *gzip_sync_payload(plain)};
  };
  // Concatenated gzip members form one valid gzip stream whose plain text is the parts joined.
  const auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto [small_plain, small_gz] = gz(10, 1);
  const auto [big_plain, big_gz] = gz(3'000'000, 7);
  const auto [empty_plain, empty_gz] = gz(0, 0);
  // Overwrites the last four bytes of a member: the gzip trailer's little-endian uncompressed
  // length. The inflated data is left as it is.
  const auto stating = [](Bytes z, std::uint32_t size) {
    std::memcpy(z.data() + z.size() - 4, &size, 4);
    return z;
  };
  struct Case {
    const char* name;
    Bytes payload;
    std::optional<Bytes> plain;  // nullopt: an error, `error` its text
    std::string error;
  };
  // "trailer states more" claims 8 MiB for a 10-byte text. Inflation still yields 10 bytes, and
  // the length check refuses it instead of trusting the claim.
  const Case cases[] = {
      {"one small member", small_gz, small_plain, ""},
      {"one member of megabytes", big_gz, big_plain, ""},
      {"an empty member", empty_gz, empty_plain, ""},
      {"a large member then a small one", join(big_gz, small_gz), join(big_plain, small_plain), ""},
      {"a small member then a large one", join(small_gz, big_gz), join(small_plain, big_plain), ""},
      {"trailer states less", stating(big_gz, 5), std::nullopt, "transport error: io: corrupt gzip stream: incorrect length check"},
      {"trailer states more", stating(small_gz, 8 << 20), std::nullopt,
       "transport error: io: corrupt gzip stream: incorrect length check"},
      {"trailer states the most", stating(small_gz, 0xffffffff), std::nullopt,
       "transport error: io: corrupt gzip stream: incorrect length check"},
      {"cut before its trailer", Bytes(big_gz.begin(), big_gz.end() - 8), std::nullopt,
       "transport error: io: unexpected end of gzip stream"},
      {"nothing", Bytes{}, std::nullopt, "transport error: io: unexpected end of gzip stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = gunzip_sync_payload(c.payload);
    if (!c.plain) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    // Compared with == rather than EXPECT_EQ so a mismatch prints two sizes instead of megabytes
    // of bytes.
    EXPECT_TRUE(*r == *c.plain) << r->size() << " bytes, expected " << c.plain->size();
  }
  // The usual single member leaves room after the text for a JSON parser to read it in place.
  EXPECT_TRUE(json::PaddedText::of(*gunzip_sync_payload(big_gz)));
}

// One packet the splitter produced. For stream packets (opcode 3), `word` is the declared total in
// the start segment and the offset in later ones.
struct Segment {
  std::uint8_t opcode, sub, encoding;
  std::uint32_t id = 0, word = 0;  // stream id, total or offset
  std::size_t data_len = 0;
};

// Runs encode_sync_payload with sub-opcode 202 and records each packet the callback receives,
// optionally keeping the raw bytes. `next_id` is passed through, so the encoder's stream-id
// counter advances across calls.
std::vector<Segment> split(std::size_t size, bool compress, std::uint8_t opcode, std::uint32_t& next_id,
                           std::vector<Bytes>* packets = nullptr, const Bytes* payload = nullptr) {
  Bytes filler(size, 0x33);
  // When a payload is given, `size` is not used.
  if (!payload) payload = &filler;
  std::vector<Segment> out;
  auto r = encode_sync_payload(opcode, 202, *payload, compress, next_id, [&](std::span<const std::uint8_t> pkt) {
    // No packet may exceed the header plus the largest payload.
    EXPECT_LE(pkt.size(), kPacketHeaderLen + kMaxPacketPayload);
    auto p = parse_sync_packet(pkt);
    EXPECT_TRUE(p);
    Segment s{p->opcode, p->sub_opcode, p->encoding};
    if (p->opcode == 3) {
      std::memcpy(&s.id, p->payload.data(), 4);
      std::memcpy(&s.word, p->payload.data() + 4, 4);
      // A stream start has 11 bytes before its data (id, total, inner opcode, sub-opcode,
      // encoding). Data and end segments have 8 (id, offset).
      s.data_len = p->payload.size() - (p->sub_opcode == 0 ? 11 : 8);
    } else {
      s.data_len = p->payload.size();
    }
    out.push_back(s);
    if (packets) packets->emplace_back(pkt.begin(), pkt.end());
    // Returning success lets the encoder go on to the next packet.
    return std::expected<void, SyncError>{};
  });
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return out;
}

TEST(StreamSplitter, SegmentSizes) {
  struct Case {
    std::size_t size;
    std::vector<std::tuple<int, std::uint32_t, std::size_t>> segments;  // (sub, word, data)
  };
  // A single packet carries up to 65512 bytes here. A stream start carries 65512 - 11 = 65501, and
  // later segments 65512 - 8 = 65504. So 131005 = 65501 + 65504 fits a start and an end, while
  // 131010 needs a middle segment (sub 1) and an end of 5 bytes at offset 131005.
  const Case cases[] = {
      {0, {{202, 0, 0}}},
      {65512, {{202, 0, 65512}}},
      {65513, {{0, 65513, 65501}, {2, 65501, 12}}},
      {131005, {{0, 131005, 65501}, {2, 65501, 65504}}},
      {131010, {{0, 131010, 65501}, {1, 65501, 65504}, {2, 131005, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::uint32_t next = 0;
    auto segs = split(c.size, false, 4, next);
    ASSERT_EQ(segs.size(), c.segments.size());
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const auto& [sub, word, len] = c.segments[i];
      // A payload that fits is sent as one opcode-4 packet with sub-opcode 202. Otherwise it
      // becomes opcode-3 segments with sub-opcode 0, 1 or 2.
      if (segs.size() == 1) {
        EXPECT_EQ(segs[i].opcode, 4);
        EXPECT_EQ(segs[i].encoding, 0);
      } else {
        EXPECT_EQ(segs[i].opcode, 3);
        EXPECT_EQ(segs[i].encoding, 0);
        // The first stream takes id 0, because the counter starts at 0.
        EXPECT_EQ(segs[i].id, 0u);
        EXPECT_EQ(segs[i].word, word);
      }
      EXPECT_EQ(segs[i].sub, sub);
      EXPECT_EQ(segs[i].data_len, len);
    }
  }
}

TEST(StreamSplitter, IdsCompressionAndBounds) {
  std::uint32_t next = 0;
  // Each streamed payload takes the next id and advances the counter.
  for (std::uint32_t expected = 0; expected < 3; ++expected) EXPECT_EQ(split(70000, false, 4, next)[0].id, expected);
  split(100, false, 4, next);
  EXPECT_EQ(next, 3u) << "single packets take no stream id";
  // From 0xffffffff the id is used and then the counter wraps to 0.
  next = 0xffffffff;
  EXPECT_EQ(split(70000, false, 4, next)[0].id, 0xffffffffu);
  EXPECT_EQ(next, 0u) << "ids wrap";

  // Compression only for data packets; the stream start carries the real encoding.
  EXPECT_EQ(split(10, true, 4, next)[0].encoding, 1);
  // With compression asked for, opcode 2 is still sent plain; only opcode 4 is compressed.
  EXPECT_EQ(split(10, true, 2, next)[0].encoding, 0);
  Bytes random(200000);
  randombytes_buf(random.data(), random.size());
  std::vector<Bytes> packets;
  // 200000 random bytes stay large after gzip, so they are streamed. Byte 17 of the start (7
  // header + 10) carries the inner encoding.
  auto segs = split(0, true, 4, next, &packets, &random);
  ASSERT_GT(segs.size(), 1u);
  ASSERT_GE(packets[0].size(), 18u);
  EXPECT_EQ(packets[0][7 + 10], 1) << "inner encoding gzip";

  std::uint32_t id = 0;
  // The bound applies to the plain payload before any compression: one byte over 8 MiB is refused.
  auto over = encode_sync_payload(4, 0, Bytes(kMaxSyncPayload + 1), false, id,
                                  [](auto) { return std::expected<void, SyncError>{}; });
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "transport error: outgoing sync payload exceeds resource bound");
  // Random bytes grow a little under gzip: 8 MiB of them no longer fit.
  Bytes incompressible(kMaxSyncPayload);
  randombytes_buf(incompressible.data(), incompressible.size());
  // Random data grows under gzip, so the bound is checked again after encoding, with a different
  // message.
  auto grown = encode_sync_payload(4, 0, incompressible, true, id, [](auto) { return std::expected<void, SyncError>{}; });
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().text(), "transport error: encoded sync payload exceeds resource bound");
}

TEST(StreamSplitter, RoundTripThroughReassembly) {
  // 8 MiB of random bytes, sent uncompressed, spans many segments. The round trip checks every
  // offset and the final length.
  Bytes payload(kMaxSyncPayload);
  randombytes_buf(payload.data(), payload.size());
  std::uint32_t next = 0;
  std::vector<Bytes> packets;
  split(0, false, 4, next, &packets, &payload);
  StreamAssembler assembler;
  std::optional<CompletedStream> done;
  for (const Bytes& pkt : packets) {
    auto p = parse_sync_packet(pkt);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->opcode, 3);
    auto r = assembler.handle_segment(p->sub_opcode, p->payload);
    ASSERT_TRUE(r) << r.error().text();
    // Each call returns an error, or an empty optional until an end segment completes a stream.
    if (*r) done = std::move(**r);
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(done->opcode, 4);
  EXPECT_EQ(done->sub_opcode, 202);
  EXPECT_TRUE(done->payload == payload);
  // Completing a stream removes it from the open set.
  EXPECT_EQ(assembler.open_streams(), 0u);
}

// ---- reassembly refusals ----

Bytes start_seg(std::uint32_t id, std::uint32_t total, std::size_t data, std::uint8_t inner = 4) {
  // The start segment has an id, the declared total, the inner opcode, sub-opcode 202 and encoding
  // 0, followed by `data` bytes. `data` is separate from `total`, so cases can declare one size
  // and send another.
  Bytes b(11 + data, 0x5a);
  std::memcpy(b.data(), &id, 4);
  std::memcpy(b.data() + 4, &total, 4);
  b[8] = inner;
  b[9] = 202;
  b[10] = 0;
  return b;
}

// A data or end segment: id and offset, then `data` filler bytes.
Bytes part_seg(std::uint32_t id, std::uint32_t offset, std::size_t data) {
  Bytes b(8 + data, 0x5a);
  std::memcpy(b.data(), &id, 4);
  std::memcpy(b.data() + 4, &offset, 4);
  return b;
}

TEST(StreamReassembly, Refusals) {
  using Step = std::pair<std::uint8_t, Bytes>;  // (sub-opcode, segment)
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string error;  // of the last step; empty: the last step completes a stream
  };
  const std::uint32_t mib8 = kMaxSyncPayload;
  // Worked sizes with total 10 and 4 bytes in the start: data at 4 plus 3, then an end at 7 plus
  // 3, reach 10. An end of 5 gives 9 (short), and 7 more gives 11 (beyond). At most four streams
  // may be open at once, and an open id cannot be declared again.
  const Case cases[] = {
      {"complete", {{0, start_seg(1, 10, 4)}, {1, part_seg(1, 4, 3)}, {2, part_seg(1, 7, 3)}}, ""},
      {"complete at start still needs an end", {{0, start_seg(1, 4, 4)}, {2, part_seg(1, 4, 0)}}, ""},
      {"declared 8 MiB", {{0, start_seg(1, mib8, 1)}, {2, part_seg(1, 1, 0)}}, "reassembled stream size mismatch"},
      {"segment of 7 bytes", {{1, Bytes(7)}}, "stream segment too short"},
      {"start of 10 bytes", {{0, Bytes(10)}}, "stream segment too short"},
      // A device declares up to its own bound; a package that is read and declared beyond 8 MiB
      // completes empty and oversized (see below).
      {"declared above 8 MiB", {{0, start_seg(1, mib8 + 1, 1)}, {2, part_seg(1, 1, 0)}}, "reassembled stream size mismatch"},
      {"declared above 10,000,000 bytes", {{0, start_seg(1, static_cast<std::uint32_t>(kMaxDeclaredStream + 1), 1)}},
       "stream declaration exceeds resource bounds"},
      {"first data longer than total", {{0, start_seg(1, 3, 4)}}, "stream declaration exceeds resource bounds"},
      {"id already open", {{0, start_seg(1, 10, 1)}, {0, start_seg(1, 10, 1)}}, "stream declaration exceeds resource bounds"},
      {"fifth open stream",
       {{0, start_seg(1, 10, 1)}, {0, start_seg(2, 10, 1)}, {0, start_seg(3, 10, 1)}, {0, start_seg(4, 10, 1)},
        {0, start_seg(5, 10, 1)}},
       "stream declaration exceeds resource bounds"},
      {"data for unknown id", {{1, part_seg(9, 0, 1)}}, "stream data for unknown id"},
      {"data at wrong offset", {{0, start_seg(1, 10, 4)}, {1, part_seg(1, 5, 1)}}, "stream offset mismatch"},
      {"data beyond total", {{0, start_seg(1, 10, 4)}, {1, part_seg(1, 4, 7)}}, "stream data exceeds declared size"},
      {"end for unknown id", {{2, part_seg(9, 0, 1)}}, "stream end for unknown id"},
      {"end at wrong offset", {{0, start_seg(1, 10, 4)}, {2, part_seg(1, 3, 6)}}, "stream offset mismatch at end"},
      {"end beyond total", {{0, start_seg(1, 10, 4)}, {2, part_seg(1, 4, 7)}}, "stream end exceeds declared size"},
      {"end short of total", {{0, start_seg(1, 10, 4)}, {2, part_seg(1, 4, 5)}}, "reassembled stream size mismatch"},
  };
  // Every step but the last must succeed; the last either completes a stream or fails with the
  // listed text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamAssembler a;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      auto r = a.handle_segment(c.steps[i].first, c.steps[i].second);
      if (i + 1 < c.steps.size()) {
        ASSERT_TRUE(r) << r.error().text();
        continue;
      }
      if (c.error.empty()) {
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_TRUE(r->has_value());
      } else {
        ASSERT_FALSE(r);
        // Assembler errors carry the transport kind, so their text gains the "transport error: "
        // prefix.
        EXPECT_EQ(r.error().text(), "transport error: " + c.error);
      }
    }
  }

  // A refused end still closes its stream, so a fifth stream fits afterwards; other stream
  // sub-opcodes are ignored.
  StreamAssembler a;
  // Four streams open: the limit is reached.
  for (std::uint32_t id = 1; id <= 4; ++id) ASSERT_TRUE(a.handle_segment(0, start_seg(id, 10, 1)));
  // An end at offset 0 for a stream that already holds 1 byte is refused, but the stream is closed
  // all the same, leaving three.
  EXPECT_FALSE(a.handle_segment(2, part_seg(4, 0, 1)));
  EXPECT_EQ(a.open_streams(), 3u);
  EXPECT_TRUE(a.handle_segment(0, start_seg(5, 10, 1)));
  // Sub-opcode 7 is neither start, data nor end: the call succeeds and completes nothing.
  auto ignored = a.handle_segment(7, part_seg(1, 0, 1));
  ASSERT_TRUE(ignored);
  EXPECT_FALSE(ignored->has_value());

  // What the receiver reads decides what is kept: a package it reads within 8 MiB whole, one
  // beyond it oversized, one it does not read discarded, both without their bytes; a stream
  // of another inner opcode completes to nothing.
  DataSubs read;
  // Only sub-opcode 202 is read here, so 203 counts as a package that is not read.
  read.set(202);
  struct Kept {
    std::uint32_t total;
    std::uint8_t inner;
    std::uint8_t sub;
    const char* outcome;
  };
  const Kept kept[] = {{10, 4, 202, "whole 10"}, {mib8 + 1, 4, 202, "oversized"}, {mib8 + 1, 4, 203, "discarded"},
                       {10, 4, 203, "discarded"}, {10, 2, 202, "nothing"}};
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.outcome);
    StreamAssembler b;
    // The start carries no data, so every byte comes in the segments that follow. Byte 9 is then
    // set to the case's sub-opcode.
    Bytes start = start_seg(1, k.total, 0, k.inner);
    start[9] = k.sub;
    ASSERT_TRUE(b.handle_segment(0, start, read));
    std::uint32_t offset = 0;
    std::optional<CompletedStream> done;
    while (offset < k.total) {
      // Segments of 65504 bytes, the size the splitter uses after the start. A total of 8 MiB + 1
      // takes many of them.
      const std::uint32_t n = std::min<std::uint32_t>(k.total - offset, 65504);
      auto r = b.handle_segment(offset + n == k.total ? 2 : 1, part_seg(1, offset, n), read);
      ASSERT_TRUE(r) << r.error().text();
      if (*r) done = std::move(**r);
      offset += n;
    }
    // A stream that completes as nothing (inner opcode 2) leaves `done` empty. Discarded is
    // checked after oversized, so it wins if both were set.
    std::string outcome = "nothing";
    if (done && done->oversized) outcome = "oversized";
    if (done && done->discarded) outcome = "discarded";
    if (done && !done->oversized && !done->discarded) outcome = "whole " + std::to_string(done->payload.size());
    EXPECT_EQ(outcome, k.outcome);
    if (done && (done->oversized || done->discarded)) {
      // Zero capacity shows the result holds no buffer for the bytes it did not keep.
      EXPECT_EQ(done->payload.capacity(), 0u);
    }
  }
}

TEST(AuthorizedNotice, Name) {
  // The payload is a length-prefixed id, then a length-prefixed name. {2,'a','b',3,'x','y','z'}
  // skips the 2-byte id and reads 3 name bytes, "xyz". A length past the end is cut to what
  // remains ("xy"); a missing id or name gives "". An invalid byte becomes U+FFFD.
  const std::pair<Bytes, std::string> cases[] = {
      {{}, ""},
      {{36}, ""},
      {{2, 'a', 'b'}, ""},
      {{2, 'a', 'b', 3}, ""},
      {{2, 'a', 'b', 3, 'x', 'y', 'z'}, "xyz"},
      {{2, 'a', 'b', 5, 'x', 'y'}, "xy"},
      {{0, 2, 'x', 'y', 'z'}, "xy"},
      {{0, 2, 0xff, 'a'}, "\xEF\xBF\xBD" "a"},
  };
  for (const auto& [payload, name] : cases) EXPECT_EQ(authorized_notice_name(payload), name);
}

// ---- keys and routes ----

TEST(PeerKey, CheckAndMismatch) {
  const Bytes key(32, 0xfb);
  const Bytes other(32, 0x01);
  noise::PublicKey received, received_other;
  std::memcpy(received.data(), key.data(), 32);
  std::memcpy(received_other.data(), other.data(), 32);

  // A stored URL-safe key matches the same 32 bytes from the peer, and the result is the standard
  // padded text.
  auto same = check_peer_key(url_safe_unpadded(b64(key)), received);
  ASSERT_TRUE(same) << "a stored URL-safe key matches the same key from the peer";
  EXPECT_EQ(*same, b64(key));

  // A mismatch is a pairing error quoting both keys in standard base64.
  auto mismatch = check_peer_key(b64(key), received_other);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind(), SyncErrorKind::Pairing);
  EXPECT_EQ(mismatch.error().text(),
            "pairing failed: peer key mismatch: expected " + b64(key) + ", got " + b64(other));

  // A handshake that gave no static key is a transport error, not a pairing one.
  EXPECT_EQ(check_peer_key(b64(key), std::nullopt).error().text(),
            "transport error: peer did not present a static key");
}

TEST(Routes, LoadForgetAndLookup) {
  GrayjayTransport transport(fixed_keypair(), "Vesk Orba");
  EXPECT_EQ(transport.transport_name(), "grayjay-sync (Noise IK over TCP 12315)");
  EXPECT_TRUE(transport.is_available());
  EXPECT_EQ(transport.local_key(), public_key_base64(fixed_keypair()));

  // Routes are stored under the descriptor's key text exactly as given. The standard spelling of
  // the same 32 bytes finds nothing, as the next lookup shows.
  const PeerDescriptor good{url_safe_unpadded(b64(Bytes(32, 9))), {"192.0.2.1", "host.example"}, 12315};
  ASSERT_TRUE(transport.load_peer_connection(good));
  EXPECT_EQ(transport.peer_route(good.public_key), good);
  EXPECT_FALSE(transport.peer_route(b64(Bytes(32, 9)))) << "stored under the descriptor's own key text";

  PeerDescriptor bad = good;
  // Port 0 makes the descriptor invalid. The refusal leaves the stored route as it was.
  bad.port = 0;
  auto r = transport.load_peer_connection(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "peer store error: stored peer connection metadata is invalid");
  EXPECT_EQ(transport.peer_route(good.public_key), good) << "a refused load changes nothing";

  // Forgetting an unknown key has no effect.
  transport.forget_peer("no such key");
  EXPECT_TRUE(transport.peer_route(good.public_key));
  transport.forget_peer(good.public_key);
  EXPECT_FALSE(transport.peer_route(good.public_key));

  // A device info that carries a pairing code is stored under the route its descriptor() yields.
  SyncDeviceInfo with_code{b64(Bytes(32, 3)), {"10.0.0.1"}, 1, secret::Text("code")};
  const PeerDescriptor route = with_code.descriptor();
  transport.insert_peer_route(std::move(with_code));
  EXPECT_EQ(transport.peer_route(route.public_key), route);

  // A Grayjay device refuses a name longer than 64 bytes.
  GrayjayTransport long_name(fixed_keypair(), std::string(63, 'a') + "\xC3\xA9");
  // 63 'a' plus é (2 bytes) makes 65 bytes. Cutting at 64 would split é, so the name is cut to 63.
  EXPECT_EQ(long_name.local_name(), std::string(63, 'a')) << "cut at a character boundary";
  // Exactly 64 bytes is kept whole.
  EXPECT_EQ(GrayjayTransport(fixed_keypair(), std::string(64, 'b')).local_name(), std::string(64, 'b'));
}

}  // namespace
}  // namespace orba
