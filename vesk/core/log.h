#pragma once
// Structured logging: one spdlog logger per target ("orba::app", "orba::api",
// "orba::history_store", ...), spdlog's default text format, no filter of our own.
// Fields are written into the message as `key=value`:
//   vesk::log("orba::app")->warn("could not save history error={}", e);

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace vesk {

// The logger for `target`, created on first use (stderr, default pattern). Thread-safe.
std::shared_ptr<spdlog::logger> log(std::string_view target);

}  // namespace vesk
