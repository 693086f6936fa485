// The real clock and the other programs over the message bus: the IClock and IPeers every
// program of the suite runs with (tests put fakes behind the same ports).
#pragma once

#include "common/program_ports.h"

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
  std::optional<LResult> SendMessageWithDescriptors(std::string_view window_class, uint32_t msg,
                                                    std::span<const int> descriptors) override;
  // Asks the program to show its window normally and raise it.
  bool ShowWindow(std::string_view window_class) override;
};

}  // namespace halv
