// The Secret portal's answer that the device key comes from: its Response signals (of any type,
// serialized in any form), the secret's bytes through a real pipe in pieces of any size, its
// end, and the time limit, in any order. The answer is a secret only when the portal answered
// "done" and the pipe ended without more bytes than the bound: then it is exactly the bytes
// written, and the device key derived from it is the same every time, or refused when the
// secret is too short. Any other answer is an error that says what went wrong.
//
// Input: the bound (up to 4096 bytes), then steps, each a byte saying what happens (bytes
// written, a response, the end of the pipe, the time limit) and what it carries.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/input.h"
#include "src/sync/device_key.h"
#include "vesk/persist/secret.h"
#include "vesk/persist/secret_portal_exchange.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

constexpr const char* kResponseTypes[] = {"(ua{sv})", "(u)", "(ua{ss})", "(sa{sv})", "()"};

GVariant* response(fuzz_input::Bytes& in) {
  const std::uint8_t choice = in.byte();
  if (choice < 0x80) {
    // As the portal sends it: a code and no results.
    return g_variant_ref_sink(g_variant_new("(u@a{sv})", in.number<guint32>() % 4,
                                            g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  }
  const std::string_view bytes = in.text();
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GVariant* v = g_variant_ref_sink(
      g_variant_new_from_bytes(G_VARIANT_TYPE(kResponseTypes[choice % std::size(kResponseTypes)]), data, FALSE));
  g_bytes_unref(data);
  return v;
}

void check_device_key(const std::vector<std::uint8_t>& secret) {
  auto from_secret = [&] { return vesk::SecretBytes(secret.data(), secret.size()); };
  auto first = orba::derive_device_keypair(from_secret);
  fail_if(first.has_value() != (secret.size() >= orba::kMinDeviceSecretBytes));
  if (!first) {
    fail_if(first.error().detail().empty());
    return;
  }
  auto again = orba::derive_device_keypair(from_secret);
  fail_if(!again || again->public_key() != first->public_key());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::Bytes in(data, size);
  const std::size_t bound = in.number<std::uint16_t>() % 4097;
  std::vector<std::uint8_t> buffer(bound + 1);
  vesk::detail::PortalExchange ex;
  ex.buffer = buffer.data();
  ex.capacity = buffer.size();

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
  int write_end = fds[1];
  std::vector<std::uint8_t> written;
  bool reading = true;  // the pipe is still watched
  guint32 last_code = 0;
  bool responded = false;
  while (!in.empty() && !ex.finished()) {
    switch (in.byte() % 4) {
      case 0: {
        if (write_end < 0) break;
        const std::string_view piece = in.text();
        const ssize_t n = ::write(write_end, piece.data(), piece.size());
        if (n > 0) written.insert(written.end(), piece.begin(), piece.begin() + n);
        if (reading) reading = ex.read_from(fds[0]);
        break;
      }
      case 1: {
        GVariant* v = response(in);
        if (g_variant_is_of_type(v, G_VARIANT_TYPE("(ua{sv})"))) {
          g_variant_get_child(v, 0, "u", &last_code);
          responded = true;
        }
        ex.take_response(v);
        g_variant_unref(v);
        break;
      }
      case 2:
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
        if (reading) reading = ex.read_from(fds[0]);
        break;
      case 3:
        ex.timed_out = true;
        break;
    }
  }
  if (write_end >= 0) ::close(write_end);
  ::close(fds[0]);

  fail_if(ex.responded != responded || (responded && ex.response != last_code));
  // One byte past the bound is read to learn that the secret is larger.
  fail_if(ex.size > bound + 1 || (ex.size > bound && !ex.too_big));
  if (!ex.finished()) return 0;  // still waiting when the input ended
  const auto outcome = ex.outcome();
  if (!outcome) {
    fail_if(outcome.error().empty() || (!ex.too_big && !ex.timed_out && ex.read_errno == 0 && last_code == 0));
    return 0;
  }
  // A secret: the whole of what was written, no more than the bound, the portal done.
  fail_if(!ex.eof || ex.too_big || !responded || last_code != 0 || *outcome != written.size() ||
          written.size() > bound || !std::equal(written.begin(), written.end(), buffer.begin()));
  check_device_key(written);
  return 0;
}
