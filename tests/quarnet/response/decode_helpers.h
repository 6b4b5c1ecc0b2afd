#pragma once
// Small helpers for the response-model tests: decode a JSON text with a type or a codec and
// get the record or the error message.

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "lib/json/read.h"
#include "quarnet/src/client/response/decode.h"

namespace quarnet_test {

// Decodes `text` as T (through T's codec), giving the value or the error message.
template <class T>
std::expected<T, std::string> decode(std::string_view text) {
  auto r = quarnet::response::decode_text<T>(text);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

// Decodes `text` with the codec C.
template <class C>
std::expected<typename C::Stored, std::string> decode_with(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected("parse: " + doc.error());
  typename C::Stored out{};
  quarnet::response::Ctx ctx;
  if (!C::decode(doc->root(), out, ctx)) return std::unexpected(ctx.fault.message());
  return out;
}

// The error message, or a marker when the decode succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("<decoded>") : r.error();
}

}  // namespace quarnet_test
