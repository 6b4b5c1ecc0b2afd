/*
 * Builds the search "params" text from a SearchFilter. Each filter is written as a protobuf number
 * field: a varint tag, then a varint value. The non-zero filters go into an inner message that is
 * nested as bytes field 2 after the sort. The result is URL-safe base64 from libsodium, with each
 * padding "=" escaped.
 */
#include "quarnet/src/client/search_filter.h"

#include <sodium.h>

#include <algorithm>

namespace quarnet {
namespace {

// Emits 7 bits per byte, low bits first, with the high bit set on every byte but the last. For
// example, 300 becomes 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// The tag is the field number shifted left 3, with wire type 0. For example, field 2 with value 1
// gives 0x10 0x01.
void put_number_field(std::string& out, std::uint32_t field, std::uint64_t value) {
  put_varint(out, (std::uint64_t{field} << 3) | 0);
  put_varint(out, value);
}

// Wire type 2 is followed by the byte length as a varint, then the raw bytes.
void put_bytes_field(std::string& out, std::uint32_t field, const std::string& bytes) {
  put_varint(out, (std::uint64_t{field} << 3) | 2);
  put_varint(out, bytes.size());
  out += bytes;
}

template <class E>
std::uint32_t value_of(E e) {
  return static_cast<std::uint32_t>(e);
}

}  // namespace

std::string SearchFilter::encode() const {
  std::string filters;
  if (value_of(upload_date)) put_number_field(filters, 1, value_of(upload_date));
  if (value_of(item_type)) put_number_field(filters, 2, value_of(item_type));
  if (value_of(length)) put_number_field(filters, 3, value_of(length));
  std::vector<Feature> seen;
  for (Feature f : features) {
    // A repeated feature is skipped, so it is written once at its first position.
    if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
    seen.push_back(f);
    put_number_field(filters, value_of(f), 1);
  }
  std::string message;
  if (value_of(sort)) put_number_field(message, 1, value_of(sort));
  if (!filters.empty()) put_bytes_field(message, 2, filters);
  // With nothing set, both messages are empty and no base64 is produced. popular() instead gives
  // 08 03 12 04 08 03 10 01.
  if (message.empty()) return {};

  // The encoded-length macro counts a terminating NUL, and the resize below cuts the text there.
  std::string b64(sodium_base64_ENCODED_LEN(message.size(), sodium_base64_VARIANT_URLSAFE), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                    sodium_base64_VARIANT_URLSAFE);
  b64.resize(b64.find('\0'));
  std::string out;
  for (char c : b64) {
    if (c == '=') {
      out += "%3D";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quarnet
