// The real services behind the streaming server's ports: the clock and the other programs over
// the message bus.
#pragma once

#include "common/program_ports.h"

namespace halv {

class ServerClock : public IClock {
 public:
  std::chrono::steady_clock::time_point Now() const override;
  std::tm LocalTime() const override;
};

class ServerPeers : public IPeers {
 public:
  bool FindWindow(std::string_view window_class) override;
  bool PostMessage(std::string_view window_class, uint32_t msg, WParam wParam,
                   LParam lParam) override;
  std::optional<LResult> SendMessage(std::string_view window_class, uint32_t msg, WParam wParam,
                                     LParam lParam) override;
  bool ShowWindow(std::string_view window_class) override;
};

}  // namespace halv
