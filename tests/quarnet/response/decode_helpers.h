#pragma once
// Small helpers for the response-model tests: decode a JSON text with a type or a codec and
// get the record or the error message.

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/read.h"
#include "quarnet/src/client/response/decode.h"

namespace quarnet_test {

// Decodes `text` as T (through T's codec), giving the value (with what its texts view) or
// the error message.
template <class T>
std::expected<quarnet::response::DecodedOf<T>, std::string> decode(std::string_view text) {
  auto r = quarnet::response::decode_text<T>(text);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

// Decodes `text` with the codec C. The document and arena the value's texts view are kept
// for the rest of the test program, so the value may be used anywhere in it.
template <class C>
std::expected<typename C::Stored, std::string> decode_with(std::string_view text) {
  static std::vector<std::shared_ptr<quarnet::response::ReplyBacking>> kept;
  auto doc = json::parse(text);
  if (!doc) return std::unexpected("parse: " + doc.error());
  auto& backing = kept.emplace_back(std::make_shared<quarnet::response::ReplyBacking>());
  backing->document.emplace(*std::move(doc));
  typename C::Stored out{};
  quarnet::response::Ctx ctx;
  ctx.arena = &backing->texts;
  if (!C::decode(backing->document->root(), out, ctx)) return std::unexpected(ctx.fault.message());
  return out;
}

// The error message, or a marker when the decode succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("<decoded>") : r.error();
}

}  // namespace quarnet_test
