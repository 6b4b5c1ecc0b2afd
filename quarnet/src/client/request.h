#pragma once
// The request loop every catalogue query ends in, and the InnerTube request builder.
//
// `execute_request_ctx` picks visitor data, builds the body and the POST for a client type,
// sends it with retries, decodes the reply with the query's decoder and maps it with the
// query's mapper. The decoder and the mapper are the seam: any reply type and any model type
// plug in without touching the loop, which itself is compiled once (`execute_request_raw`).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarnet/src/client/body.h"
#include "quarnet/src/client/client_type.h"
#include "quarnet/src/client/error.h"
#include "quarnet/src/client/quarnet.h"
#include "vesk/net/http.h"

namespace quarnet {

// What a mapper gets besides the decoded reply.
struct MapContext {
  std::string id;
  std::string lang;
  std::int32_t utc_offset_seconds = 0;
  std::string visitor_data;  // the value the request carried
  ClientType client_type = ClientType::Desktop;
};

// A model value with the warnings of its lenient parts.
template <class T>
struct Mapped {
  T value;
  std::vector<std::string> warnings;
};

// One request of a query.
struct RequestSpec {
  ClientType client_type = ClientType::Desktop;
  std::string operation;  // "video_details", "search", ...
  std::string id;         // video id, query text, ... or empty
  std::string endpoint;   // "next", "search", "browse"
  BodyMembers body;       // the members after "context"
  std::optional<std::string> visitor_data;  // the request's own, before the query's
  bool unlocalized = false;                 // "en"/"US" instead of the query's language
};

// Decodes and maps one reply text, keeping the result on its side; answers the number of
// warnings. The text has spare capacity for the JSON parser's padding, so a decoder that
// takes it as a string reads it where it lies instead of copying it first.
using ReplyHandler = std::function<std::expected<std::size_t, Error>(const std::string& text, const MapContext& ctx)>;

std::expected<void, Error> execute_request_raw(const QuarnetQuery& query, const RequestSpec& spec,
                                               const ReplyHandler& handler);

// `decode`: (const std::string&) -> std::expected<Reply, E> with `Error::from(E)`;
// `map`: (Reply&&, const MapContext&) -> std::expected<Mapped<T>, Error>.
template <class T, class Decode, class Map>
std::expected<Mapped<T>, Error> execute_request_ctx(const QuarnetQuery& query, const RequestSpec& spec, Decode&& decode,
                                                    Map&& map) {
  std::optional<Mapped<T>> out;
  const ReplyHandler handler = [&](const std::string& text, const MapContext& ctx) -> std::expected<std::size_t, Error> {
    auto reply = decode(text);
    if (!reply) return std::unexpected(Error::from(reply.error()));
    std::expected<Mapped<T>, Error> mapped = map(std::move(*reply), ctx);
    if (!mapped) return std::unexpected(std::move(mapped).error());
    const std::size_t warnings = mapped->warnings.size();
    out = std::move(*mapped);
    return warnings;
  };
  if (auto done = execute_request_raw(query, spec, handler); !done) return std::unexpected(std::move(done).error());
  return std::move(*out);
}

// The POST for `endpoint` as client type `t`, headers in the order the site expects. Fails
// only when login is on and cannot be had.
std::expected<vesk::http::Request, Error> api_request_builder(const QuarnetQuery& query, ClientType t,
                                                              std::string_view endpoint,
                                                              std::string_view visitor_data);

}  // namespace quarnet
