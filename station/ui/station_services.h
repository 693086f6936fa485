// The real services behind the core's small ports (the clock and the other programs over the
// message bus are common/system_ports.h): starting programs and opening documents, the local
// address, the display.
#pragma once

#include "common/system_ports.h"
#include "platform/display_power.h"
#include "station/core/station_ports.h"

namespace halv {

// Executables by absolute path with posix_spawn, documents through the desktop's handler.
// Nothing ever passes through a shell.
class ProcessShell : public IShell {
 public:
  bool StartProgram(const std::filesystem::path& path, std::span<const std::string> args,
                    bool hidden) override;
  bool OpenDocument(const std::filesystem::path& path) override;
};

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
