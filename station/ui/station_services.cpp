#include "station/ui/station_services.h"

#include "common/file_functions.h"
#include "common/log_file.h"

#include <utility>

namespace halv {

std::optional<std::string> SystemNetInfo::LocalIpAddress() {
  std::string address;
  if (GetLocalIpAddress(address) == 1) return address;
  return std::nullopt;
}

StationPower::StationPower()
    : StationPower(QDBusConnection::systemBus(), QDBusConnection::sessionBus()) {}

StationPower::StationPower(QDBusConnection system_bus, QDBusConnection session_bus)
    : inhibitor_(std::move(system_bus), std::move(session_bus),
                 [](std::string_view text) { CLogFile::Write(text); }) {}

void StationPower::KeepDisplayOn() {
  // Both are taken at the start-up's first call, once the log is open to say when one cannot
  // be; one that was missing is asked for again at every later call.
  inhibitor_.RefuseSuspend();
  inhibitor_.KeepDisplayOn();
}

}  // namespace halv
