#pragma once
// An environment variable of this process set (or, given nothing, unset) for a scope and put
// back as it was afterwards: for tests of code that reads the environment, such as the launcher
// or a library that takes its proxy from it.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orba_test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (was_) {
      ::setenv(name_, was_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// The proxy variables libcurl reads, for a scope: each one unset, but `variable` (when one is
// named) set to `proxy`. Tests that go through a proxy set one; the others keep a proxy of the
// machine's from sending their loopback requests elsewhere.
class ScopedProxy {
 public:
  explicit ScopedProxy(const char* variable = nullptr, const std::string& proxy = {}) {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      const bool named = variable != nullptr && std::string_view(name) == variable;
      vars_.push_back(std::make_unique<ScopedEnv>(name, named ? std::optional<std::string>(proxy) : std::nullopt));
    }
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

}  // namespace orba_test
