// Login fields (Authorization, Cookie) are secrets: no block the HTTP layer frees, or still
// holds once the request is done, has a piece of one. The request goes to a port nothing
// listens on, so no server in this process keeps or frees copies of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lib/secret/wipe.h"
#include "tests/support/closed_port.h"
#include "tests/support/free_scan/free_scan.h"
#include "vesk/net/http.h"

namespace {

using namespace std::chrono_literals;

TEST(HttpSecrets, EveryCopyOfALoginFieldIsWipedBeforeItIsFreed) {
  for (const bool cookie_field : {false, true}) {
    SCOPED_TRACE(cookie_field ? "Cookie" : "Authorization");
    std::string secret = cookie_field ? "SID=cookie-value-that-must-not-linger-in-freed-memory"
                                      : "Bearer ya29.secret-token-that-must-not-linger-in-freed-memory";
    std::string needle = secret.substr(cookie_field ? 0 : 7);
    vesk::http::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(orba_test::closed_port()) + "/";
    request.headers = {{cookie_field ? "Cookie" : "Authorization", secret}, {"X-Other", "plain"}};
    free_scan::arm(needle);
    secret::wipe(needle);
    {
      vesk::http::Client client{vesk::http::ClientOptions{"orba-test/1", 5000ms, 2000ms}};
      EXPECT_FALSE(client.send(request));  // refused: nothing listens
    }
    for (auto& header : request.headers) secret::wipe(header.value);
    secret::wipe(secret);
    const free_scan::Found found = free_scan::disarm();
    EXPECT_EQ(found.freed, 0u) << "a freed block still held a piece of the login field";
    EXPECT_EQ(found.live, 0u) << "a block still held holds a piece of the login field";
  }
}

}  // namespace
