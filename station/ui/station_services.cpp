#include "station/ui/station_services.h"

#include "common/file_functions.h"
#include "common/log_file.h"

namespace halv {

std::optional<std::string> SystemNetInfo::LocalIpAddress() {
  std::string address;
  if (GetLocalIpAddress(address) == 1) return address;
  return std::nullopt;
}

StationPower::StationPower() : power_([](std::string_view text) { CLogFile::Write(text); }) {
  power_.RefuseSuspend();
}

void StationPower::KeepDisplayOn() { power_.KeepDisplayOn(); }

}  // namespace halv
