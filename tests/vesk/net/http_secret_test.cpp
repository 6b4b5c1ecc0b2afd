// Login fields (Authorization, Cookie) are secrets: no block the HTTP layer frees still holds
// one. The request goes to a port nothing listens on, so no server in this process keeps or
// frees copies of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/closed_port.h"
#include "tests/support/free_scan/free_scan.h"
#include "vesk/net/http.h"

namespace {

using namespace std::chrono_literals;

TEST(HttpSecrets, EveryCopyOfALoginFieldIsWipedBeforeItIsFreed) {
  const std::string token = "Bearer ya29.secret-token-that-must-not-linger-in-freed-memory";
  const std::string cookie = "SID=cookie-value-that-must-not-linger-in-freed-memory";
  vesk::http::Client client{vesk::http::ClientOptions{"orba-test/1", 5000ms, 2000ms}};
  vesk::http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(orba_test::closed_port()) + "/";
  request.headers = {{"Authorization", token}, {"Cookie", cookie}, {"X-Other", "plain"}};
  for (const std::string& secret : {token, cookie}) {
    SCOPED_TRACE(secret);
    const std::string needle = secret.substr(secret.find(' ') == std::string::npos ? 0 : 7);
    free_scan::arm(needle);
    EXPECT_FALSE(client.send(request));  // refused: nothing listens
    EXPECT_EQ(free_scan::disarm(), 0u) << "a freed block still held the login field";
  }
}

}  // namespace
