// The real services behind the station core's small ports (the clock and the other programs over
// the message bus are common/system_ports.h, starting programs ui_common/process_shell.h): the
// local address, the display and suspend.
#pragma once

#include <QDBusConnection>

#include "common/system_ports.h"
#include "station/core/station_ports.h"
#include "station/ui/desktop_inhibitor.h"
#include "ui_common/process_shell.h"

namespace halv {

class SystemNetInfo : public INetInfo {
 public:
  std::optional<std::string> LocalIpAddress() override;
};

// Refuses suspend and keeps the display on from the first KeepDisplayOn (the start-up's, with the
// window shown); both are let go when it is destroyed (exit).
class StationPower : public IPower {
 public:
  // The system's and the user's session bus.
  StationPower();
  // The buses given (tests run a private one).
  StationPower(QDBusConnection system_bus, QDBusConnection session_bus);
  void KeepDisplayOn() override;

  const DesktopInhibitor& Inhibitor() const { return inhibitor_; }

 private:
  DesktopInhibitor inhibitor_;
};

}  // namespace halv
