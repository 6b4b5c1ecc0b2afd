/*
 * Starts the media-key service: it picks a bus address, loads the bus side's entry function once
 * per process and hands it the bus name, identity, address and stop limit. When there is no bus,
 * the lookup fails or the entry returns nothing, the returned Mpris has no service, and every
 * forwarding method below becomes a no-op or returns empty. The same file turns Seek and
 * SetPosition requests into player positions in milliseconds.
 */
#include "vesk/media/mpris.h"

#include <algorithm>
#include <cstdint>

#include "vesk/core/log.h"
#include "vesk/core/module.h"
#include "vesk/core/session_bus.h"
#include "vesk/media/mpris_service.h"

namespace vesk::media {

std::unique_ptr<Mpris> Mpris::start(std::string_view identity, std::string_view name, MprisOptions options) {
  std::unique_ptr<Mpris> m(new Mpris());
  std::string address = options.bus_address;
  if (address.empty()) {
    if (auto found = vesk::session_bus_address()) address = *found;  // never an autolaunched bus
  }
  if (address.empty()) {
    vesk::log("vesk::media")->warn("media keys unavailable: no session bus");
    return m;
  }
  // The bus side and GIO under it are loaded only now, when there is a bus to serve.
  using Entry = detail::MprisService* (*)(const detail::MprisStart*);
  // Static: the module is looked up only on the first start in the process. A failed lookup is
  // kept as well, so later starts only warn again and never retry.
  static const std::expected<void*, std::string> entry = vesk::module_entry(detail::kMprisModule, detail::kMprisModuleEntry);
  if (!entry) {
    vesk::log("vesk::media")->warn("media keys unavailable: {}", entry.error());
    return m;
  }
  const detail::MprisStart start{"org.mpris.MediaPlayer2." + std::string(identity), std::string(name),
                                 std::move(address), options.stop_limit};
  // The entry returns nullptr when it rejects the bus name or identity; service_ then stays empty,
  // just as it does when there is no bus.
  m->service_.reset(reinterpret_cast<Entry>(*entry)(&start));
  return m;
}

Mpris::~Mpris() = default;

// Each forwarding call checks service_ first, so a service that never started answers with no
// commands, no owned name and ignored snapshots.
std::vector<MprisCommand> Mpris::take_commands() { return service_ ? service_->take_commands() : std::vector<MprisCommand>{}; }

bool Mpris::name_owned() const { return service_ && service_->name_owned(); }

void Mpris::publish(const MprisSnapshot& snapshot) {
  if (service_) service_->publish(snapshot);
}

std::optional<std::uint64_t> mpris_target_ms(const MprisCommand& c, std::uint64_t position_ms,
                                             std::optional<std::uint64_t> duration_ms,
                                             const std::optional<NowPlaying>& playing) {
  switch (c.kind) {
    case MprisCommand::Kind::Seek: {
      // The position is capped at INT64_MAX / 1000 before it is scaled to microseconds, so the
      // product cannot overflow. Example: 1500 ms with an offset of -2,000,000 µs gives 1,500,000
      // + -2,000,000, clamped to 0, so 0 ms; an offset of +500,000 µs gives 2,000,000 µs, so 2000
      // ms.
      const auto pos = static_cast<std::int64_t>(std::min<std::uint64_t>(position_ms, INT64_MAX / 1000)) * 1000;
      // Only a positive offset can overflow because pos is never negative, and such an offset
      // saturates at INT64_MAX.
      const std::int64_t target = c.micros > 0 && pos > INT64_MAX - c.micros ? INT64_MAX
                                  : std::max<std::int64_t>(0, pos + c.micros);
      return static_cast<std::uint64_t>(target) / 1000;
    }
    case MprisCommand::Kind::SetPosition: {
      const bool same_track = playing && c.track_path == Mpris::track_path(playing->id);
      // The bound is checked in whole milliseconds. With a duration of 60000 ms, 60,000,999 µs
      // truncates to 60000 and is accepted.
      if (same_track && c.micros >= 0 && (!duration_ms || static_cast<std::uint64_t>(c.micros) / 1000 <= *duration_ms))
        return static_cast<std::uint64_t>(c.micros) / 1000;
      return std::nullopt;
    }
    case MprisCommand::Kind::Play:
    case MprisCommand::Kind::Pause:
    case MprisCommand::Kind::PlayPause:
    case MprisCommand::Kind::Stop:
      break;
  }
  return std::nullopt;
}

}  // namespace vesk::media
