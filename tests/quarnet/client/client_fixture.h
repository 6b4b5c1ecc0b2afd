#pragma once
// Helpers for catalogue-client tests: a sleeper that records and returns at once, a wall
// clock that moves when told, an in-memory cache storage, a capture of the "quarnet" log,
// and a fixture that builds a client against loopback servers.

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarnet/src/client/quarnet.h"
#include "tests/support/loopback_server.h"
#include "vesk/core/log.h"
#include "vesk/net/runtime.h"

namespace quarnet_test {

class RecordingSleeper final : public vesk::Sleeper {
 public:
  bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) const override {
    std::lock_guard lock(mutex_);
    waits_.push_back(d.count());
    return !stop.stop_requested();
  }
  std::vector<long long> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<long long> waits_;
};

class ManualWallClock final : public quarnet::WallClock {
 public:
  explicit ManualWallClock(std::int64_t start) : now_(start) {}
  std::int64_t now_sec() const override { return now_.load(); }
  void advance(std::int64_t seconds) { now_ += seconds; }

 private:
  std::atomic<std::int64_t> now_;
};

class MemoryStorage final : public quarnet::CacheStorage {
 public:
  explicit MemoryStorage(std::optional<std::string> initial = std::nullopt) : text_(std::move(initial)) {}
  std::optional<std::string> read() override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void write(const std::string& text) override {
    std::lock_guard lock(mutex_);
    text_ = text;
    ++writes_;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_.value_or("");
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  int writes_ = 0;
};

// Every line the "quarnet" logger writes while it lives, as "level: message"; the logger
// runs at trace level meanwhile.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()), logger_(vesk::log("quarnet")) {
    // The other sinks keep showing what they showed before.
    for (auto& s : logger_->sinks()) s->set_level(logger_->level());
    logger_->sinks().push_back(sink_);
    old_level_ = logger_->level();
    logger_->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    logger_->set_level(old_level_);
    auto& sinks = logger_->sinks();
    std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(sink_));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const { return sink_->lines(); }
  // Lines at `level` ("warning", "debug", ...).
  std::vector<std::string> at(std::string_view level) const {
    std::vector<std::string> out;
    const std::string prefix = std::string(level) + ": ";
    for (auto& l : lines())
      if (l.starts_with(prefix)) out.push_back(l.substr(prefix.size()));
    return out;
  }
  void clear() { sink_->clear(); }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> lines() {
      std::lock_guard lock(mutex_);
      return lines_;
    }
    void clear() {
      std::lock_guard lock(mutex_);
      lines_.clear();
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.push_back(std::string(spdlog::level::to_string_view(msg.level).data(),
                                   spdlog::level::to_string_view(msg.level).size()) +
                       ": " + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum old_level_;
};

// 2025-01-01T00:00:00Z
inline constexpr std::int64_t kStart = 1735689600;

// A client on a 2-worker runtime with a recording sleeper, every origin at one loopback
// server, a manual wall clock and an in-memory cache.
struct ClientFixture {
  orba_test::LoopbackServer server;
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
  std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kStart);
  std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
  std::unique_ptr<vesk::Runtime> runtime;
  LogCapture logs;

  ClientFixture() {
    vesk::http::set_loopback_only(true);  // whatever the environment says
    vesk::RuntimeOptions options;
    options.workers = 2;
    options.sleeper = sleeper;
    runtime = std::move(*vesk::Runtime::create(options));
  }
  ~ClientFixture() { runtime->shutdown(); }

  quarnet::QuarnetBuilder builder(std::uint32_t retries = 2) {
    quarnet::QuarnetBuilder b;
    b.runtime(*runtime)
        .origins(quarnet::Origins::all_at(server.origin()))
        .storage(storage)
        .wall_clock(clock)
        .retry_limit(retries)
        .timeouts(std::chrono::seconds(5), std::chrono::seconds(2))
        .no_reporter()
        .no_botguard();
    return b;
  }
  quarnet::Quarnet build(std::uint32_t retries = 2) { return *builder(retries).build(); }

  // Visitor data from the music origin's start page, and a version from the scripts.
  void serve_basics(std::string visitor = "CgtWSVNJVE9SMDAx", std::string version = "2.20250101.00.00") {
    orba_test::ScriptedReply start = orba_test::ScriptedReply::text("<html></html>");
    start.headers.push_back({"Set-Cookie", "__Secure-YEC=" + visitor + "; Path=/; Secure"});
    server.route("/", start);
    server.route("/sw.js", orba_test::ScriptedReply::text(R"(var a={"clientVersion":")" + version + R"("};)"));
  }
};

}  // namespace quarnet_test
