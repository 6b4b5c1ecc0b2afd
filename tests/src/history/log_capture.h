/*
 * Adds a ring-buffer sink to the named logger for as long as the object lives and removes that
 * sink when the object is destroyed, so a test sees only what was logged in between. The sink
 * keeps the last 256 lines, each formatted as the level followed by the message. Copying is
 * disabled, so the sink is added once and removed once.
 */
#pragma once
// Records what one log target writes while the object lives (message text only).

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/log.h"

namespace orba_test {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target)
      : logger_(vesk::log(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "warning <message>", "error <message>", ...
  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  // Counts the held lines that contain the needle anywhere, including in the level word.
  std::size_t count(std::string_view needle) const {
    std::size_t n = 0;
    for (const std::string& l : lines()) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace orba_test
