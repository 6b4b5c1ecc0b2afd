/*
 * Returns the named spdlog logger, creating it under a static mutex so that concurrent first calls
 * register only one.
 */
#include "vesk/core/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <mutex>
#include <string>

namespace vesk {

std::shared_ptr<spdlog::logger> log(std::string_view target) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = spdlog::stderr_color_mt(name);
  return logger;
}

}  // namespace vesk
