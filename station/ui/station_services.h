// The real services behind the station core's small ports (the clock and the other programs over
// the message bus are common/system_ports.h, starting programs ui_common/process_shell.h): the
// local address, the display.
#pragma once

#include "common/system_ports.h"
#include "platform/display_power.h"
#include "station/core/station_ports.h"
#include "ui_common/process_shell.h"

namespace halv {

class SystemNetInfo : public INetInfo {
 public:
  std::optional<std::string> LocalIpAddress() override;
};

class StationPower : public IPower {
 public:
  StationPower();
  void KeepDisplayOn() override;

 private:
  DisplayPower power_;
};

}  // namespace halv
