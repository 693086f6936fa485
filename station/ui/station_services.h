// The real services behind the core's small ports: the clock, the other programs over the
// message bus, starting programs and opening documents, the local address, the display.
#pragma once

#include "platform/display_power.h"
#include "station/core/station_ports.h"

namespace halv {

class SystemClock : public IClock {
 public:
  std::chrono::steady_clock::time_point Now() const override;
  std::tm LocalTime() const override;
};

class BusPeers : public IPeers {
 public:
  bool FindWindow(std::string_view window_class) override;
  bool PostMessage(std::string_view window_class, uint32_t msg, WParam wParam,
                   LParam lParam) override;
  std::optional<LResult> SendMessage(std::string_view window_class, uint32_t msg, WParam wParam,
                                     LParam lParam) override;
  bool ShowWindow(std::string_view window_class) override;
};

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
