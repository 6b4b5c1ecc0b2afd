/*
 * Gives ModeContext its fallbacks: each accessor uses what the context was given (stream,
 * environment function, clock, sleeper) when set, and the process's own otherwise, so tests can
 * replace any of them separately. The outcome helpers shape the errors and the early endings that
 * the entry point turns into exit statuses.
 */
#include "src/modes/context.h"

#include <cstdlib>
#include <iostream>
#include <thread>

#include "lib/text/debug.h"
#include "vesk/core/clock.h"
#include "vesk/net/runtime.h"

namespace orba {

std::ostream& ModeContext::report() const { return out ? *out : std::cout; }
std::ostream& ModeContext::progress() const { return err ? *err : std::cerr; }

std::optional<std::string> ModeContext::getenv(std::string_view name) const {
  if (env) return env(name);
  // The name is copied into a std::string because std::getenv needs a null-terminated string,
  // which a string_view does not guarantee.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

const vesk::Clock& ModeContext::time() const { return clock ? *clock : vesk::system_clock(); }

void ModeContext::sleep(std::chrono::milliseconds d) const {
  if (sleeper) {
    sleeper->sleep_for(d, {});
  } else {
    std::this_thread::sleep_for(d);
  }
}

// The message is quoted by debug_quote and becomes a status 1 failure.
ModeOutcome ModeOutcome::message(std::string_view message) { return failure(text::debug_quote(message)); }

ModeOutcome end_now(const ModeContext& ctx, int status) {
  // When end_process is set, the call does not come back. Without it, the status is returned with
  // empty error text.
  if (ctx.end_process) ctx.end_process(status);
  return {status, {}};
}

}  // namespace orba
