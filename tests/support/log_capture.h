#pragma once
// Collects what one logging target writes while the capture lives, for tests that check a
// warning was logged (and how often).

#include <spdlog/common.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace orba_test {

struct LoggedLine {
  spdlog::level::level_enum level;
  std::string message;
};

class LogCapture {
 public:
  explicit LogCapture(std::string_view target);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LoggedLine> lines() const;
  // The messages at `level`.
  std::vector<std::string> at(spdlog::level::level_enum level) const;
  // How many messages at `level` contain `part`.
  std::size_t count(spdlog::level::level_enum level, std::string_view part) const;

 private:
  std::string target_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

}  // namespace orba_test
