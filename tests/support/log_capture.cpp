/*
 * Attaches a collecting spdlog sink to the logger vesk::log returns for a target, and removes it
 * when the capture ends. The queries copy the collected lines and filter them by level and text.
 */
#include "tests/support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>

#include "vesk/core/log.h"

namespace orba_test {
namespace {

class CollectingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LoggedLine> lines() {
    // base_sink holds this same mutex while calling sink_it_, so the copy never sees a
    // half-appended line.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Keeps the raw payload without the logger's pattern, so tests match on the message text
    // alone.
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LoggedLine> lines_;
};

}  // namespace

LogCapture::LogCapture(std::string_view target) : target_(target), sink_(std::make_shared<CollectingSink>()) {
  vesk::log(target_)->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  auto& sinks = vesk::log(target_)->sinks();
  // Removes by pointer, so other sinks on the logger stay in place.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LoggedLine> LogCapture::lines() const { return static_cast<CollectingSink&>(*sink_).lines(); }

std::vector<std::string> LogCapture::at(spdlog::level::level_enum level) const {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.level == level) out.push_back(l.message);
  return out;
}

std::size_t LogCapture::count(spdlog::level::level_enum level, std::string_view part) const {
  std::size_t n = 0;
  for (auto& l : lines())
    if (l.level == level && l.message.find(part) != std::string::npos) ++n;
  return n;
}

}  // namespace orba_test
