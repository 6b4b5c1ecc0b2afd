#include "quarnet/src/client/request.h"

#include <fmt/format.h>

#include "lib/json/read.h"
#include "lib/text/debug.h"
#include "lib/text/utf8.h"
#include "quarnet/src/client/client_state.h"
#include "quarnet/src/client/login.h"
#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/versions.h"
#include "vesk/core/log.h"

namespace quarnet {
namespace {

std::string visitor_data_for(const RequestSpec& spec, const QuarnetQuery& query, std::expected<std::string, Error>& err) {
  if (spec.visitor_data) return *spec.visitor_data;
  if (query.options().visitor_data) return *query.options().visitor_data;
  err = query.client().visitor_data->get(query.stop());
  return err ? *err : std::string();
}

// A log line of the loop, inside the query's span when it runs in one.
std::string in_span(const QuarnetQuery& query, std::string line) {
  if (query.span().empty()) return line;
  return query.span() + ": " + line;
}

// An id as the "getting" line shows it: unchanged when it is clean, else quoted with its
// control characters escaped, so that no id can forge a log line.
std::string loggable(std::string_view id) {
  return text::is_clean_text(id) ? std::string(id) : text::debug_quote(id);
}

// The error of a 400 to 599 reply, with the site's message when the body is an error reply.
Error status_error(int status, std::string_view text, const std::string& id) {
  auto decoded = response::decode_error_response(text);
  std::string message = decoded ? decoded->error.message : std::string();
  switch (status) {
    case 400: return Error::bad_request(std::move(message));
    case 401: return Error::auth(std::move(message));
    case 404: return Error::not_found(id, decoded ? std::move(message) : std::string("404"));
    default: return Error::http_status(status, std::move(message));
  }
}

std::expected<void, Error> attempt(const QuarnetQuery& query, const RequestSpec& spec, const ReplyHandler& handler,
                                   std::string& visitor_data) {
  ClientState& state = query.client();
  // A stopped query starts no attempt: its first transfer could reach the site before it saw
  // the stop.
  if (query.stop().stop_requested())
    return std::unexpected(Error::from(vesk::http::Error{vesk::http::ErrorKind::Stopped, "request stopped"}));
  std::expected<std::string, Error> picked = std::string();
  visitor_data = visitor_data_for(spec, query, picked);
  if (!picked) return std::unexpected(picked.error());

  auto offset = utc_offset_seconds(query.options().utc_offset_minutes);
  if (!offset) return std::unexpected(offset.error());
  const RequestContext context = build_request_context(query, spec.client_type, !spec.unlocalized, visitor_data);

  auto request = api_request_builder(query, spec.client_type, spec.endpoint, visitor_data);
  if (!request) return std::unexpected(request.error());
  request->body = serialize_body(context, spec.body);
  request->stop = query.stop();
  auto reply = state.http.send(*request);
  // Secrets must not outlive the request: header values are zeroed when login was on.
  if (query.options().auth == true) vesk::http::wipe_values(request->headers);
  if (!reply) return std::unexpected(Error::from(reply.error()));

  // Nearly every body is valid UTF-8 and is taken as it came; only an invalid one is rebuilt
  // with replacement characters. The spare room is the parser's padding: without it the
  // decoder copies the whole reply before reading it.
  std::string text = std::move(reply->body);
  if (!json::is_valid_utf8(text)) text = text::from_utf8_lossy(text);
  if (text.capacity() - text.size() < json::kReadPadding) text.reserve(text.size() + json::kReadPadding);
  vesk::log("quarnet")->debug("{}", in_span(query, fmt::format("fetched {} bytes from YT", text.size())));
  if (reply->status >= 400 && reply->status <= 599) return std::unexpected(status_error(reply->status, text, spec.id));

  const MapContext ctx{spec.id, query.options().lang, *offset, visitor_data, spec.client_type};
  auto warnings = handler(text, ctx);
  if (!warnings) return std::unexpected(warnings.error());
  if (*warnings > 0 && query.options().strict)
    return std::unexpected(Error::mapping(std::to_string(*warnings) + " warnings in strict mode"));
  vesk::log("quarnet")->trace("{}", in_span(query, "mapped response"));
  return {};
}

}  // namespace

std::expected<void, Error> execute_request_raw(const QuarnetQuery& query, const RequestSpec& spec,
                                               const ReplyHandler& handler) {
  ClientState& state = query.client();
  auto log = vesk::log("quarnet");
  log->debug("{}", in_span(query, fmt::format("getting {}({})", spec.operation, loggable(spec.id))));
  for (std::uint32_t n = 0;; ++n) {
    std::string visitor_data;
    auto done = attempt(query, spec, handler, visitor_data);
    if (done) return done;
    Error error = std::move(done).error();
    if (!should_retry(error)) return std::unexpected(std::move(error));
    if (!visitor_data.empty()) state.visitor_data->remove(visitor_data);
    if (n >= state.retry_limit) return std::unexpected(std::move(error));
    const std::uint64_t wait = retry_delay(n, 1000, 60000, 3);
    log->warn("{}", in_span(query, retry_line(n, error, wait)));
    if (!state.sleep_ms(wait, query.stop())) return std::unexpected(std::move(error));
  }
}

std::expected<vesk::http::Request, Error> api_request_builder(const QuarnetQuery& query, ClientType t,
                                                              std::string_view endpoint,
                                                              std::string_view visitor_data) {
  ClientState& state = query.client();
  const Origins& o = state.origins;
  vesk::http::Request r;
  r.method = vesk::http::Method::Post;
  r.url = api_base(o, t) + std::string(endpoint) + "?prettyPrint=false";
  auto& h = r.headers;
  const std::string consent(kConsentCookie);
  switch (t) {
    case ClientType::Desktop:
      h = {{"Origin", o.web}, {"Referer", o.web}, {"Cookie", consent}};
      break;
    case ClientType::DesktopMusic:
      h = {{"Origin", o.music}, {"Referer", o.music}, {"Cookie", consent}};
      break;
    case ClientType::Mobile:
      // The mobile site's requests come from the music origin.
      h = {{"Origin", o.music}, {"Referer", o.music}, {"Cookie", consent}};
      break;
    case ClientType::Tv:
      h = {{"Origin", o.web}, {"Referer", o.web + "/tv"}};
      break;
    case ClientType::Android:
    case ClientType::Ios:
      break;
  }
  h.push_back({"X-YouTube-Client-Name", std::string(client_name_header(t))});
  if (is_web(t)) {
    h.push_back({"X-YouTube-Client-Version", get_client_version(state, t, query.stop())});
  } else {
    h.push_back({"X-Goog-Api-Format-Version", "2"});
  }
  h.push_back({"Content-Type", "application/json"});
  h.push_back({"User-Agent", std::string(user_agent(t))});
  const std::string& own = query.options().visitor_data ? *query.options().visitor_data : std::string();
  if (!own.empty()) {
    h.push_back({"X-Goog-EOM-Visitor-Id", own});
  } else if (!visitor_data.empty()) {
    h.push_back({"X-Goog-EOM-Visitor-Id", std::string(visitor_data)});
  }
  std::optional<std::string> login_cookie;
  if (query.options().auth == true) {
    auto login = login_headers(state, t);
    if (!login) return std::unexpected(login.error());
    for (auto& field : login->headers) h.push_back(std::move(field));
    login_cookie = std::move(login->cookie);
  }
  if (t == ClientType::Desktop || t == ClientType::DesktopMusic || t == ClientType::Mobile)
    h.push_back({"Cookie", login_cookie ? std::move(*login_cookie) : consent});
  return r;
}

}  // namespace quarnet
