#include "vesk/media/mpris.h"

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
  static const std::expected<void*, std::string> entry = vesk::module_entry(detail::kMprisModule, detail::kMprisModuleEntry);
  if (!entry) {
    vesk::log("vesk::media")->warn("media keys unavailable: {}", entry.error());
    return m;
  }
  const detail::MprisStart start{"org.mpris.MediaPlayer2." + std::string(identity), std::string(name),
                                 std::move(address), options.stop_limit};
  m->service_.reset(reinterpret_cast<Entry>(*entry)(&start));
  return m;
}

Mpris::~Mpris() = default;

std::vector<MprisCommand> Mpris::take_commands() { return service_ ? service_->take_commands() : std::vector<MprisCommand>{}; }

bool Mpris::name_owned() const { return service_ && service_->name_owned(); }

void Mpris::publish(const MprisSnapshot& snapshot) {
  if (service_) service_->publish(snapshot);
}

}  // namespace vesk::media
