#pragma once
// An environment variable of this process set (or, given nothing, unset) for a scope and put
// back as it was afterwards: for tests of code that reads the environment, such as the launcher
// or a library that takes its proxy from it.

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace orba_test
