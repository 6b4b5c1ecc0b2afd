/*
 * Builds the image store's fetch function: make_image_fetch captures one client in a lambda, and
 * each call sends a blocking GET through fetch_bytes_blocking, capped in redirects and body size,
 * giving the body or nothing.
 */
#include "src/fetch/image_fetch.h"

namespace orba {

std::string image_fetch_address(std::string_view address) {
  if (address.starts_with("//")) return "https:" + std::string(address);
  return std::string(address);
}

std::optional<vesk::ImageBody> fetch_bytes_blocking(const vesk::http::Client& client, std::string_view address,
                                                    std::stop_token stop) {
  vesk::http::Request request;
  request.url = image_fetch_address(address);
  request.max_redirects = kImageMaxRedirects;
  request.body_limit = kImageBodyLimit;
  request.keep_pages = true;
  request.stop = std::move(stop);
  auto reply = client.send(request);
  // A failed transfer and a non-2xx status both give nothing.
  if (!reply || !reply->ok()) return std::nullopt;
  return vesk::ImageBody(std::move(reply->pages));
}

vesk::http::Client image_fetch_client(std::chrono::milliseconds total_timeout) {
  vesk::http::ClientOptions options;
  options.user_agent = std::string(kImageUserAgent);
  options.total_timeout = total_timeout;
  return vesk::http::Client(std::move(options));
}

vesk::ImageFetch make_image_fetch(std::chrono::milliseconds total_timeout) {
  // The client is built once and held by the lambda, so every call of the returned function uses
  // that one client.
  return [client = image_fetch_client(total_timeout)](const std::string& address, std::stop_token stop) {
    return fetch_bytes_blocking(client, address, std::move(stop));
  };
}

}  // namespace orba
