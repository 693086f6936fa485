/*
 * Passes clock readings and bus messages straight through to the system clock and the message-bus
 * functions; no method keeps state between calls, and bus results go back to the caller as they
 * came.
 */
#include "common/system_ports.h"

#include <ctime>
#include <utility>

#include "platform/bus_message.h"
#include "platform/message_bus.h"

namespace halv {

std::chrono::steady_clock::time_point SystemClock::Now() const {
  return std::chrono::steady_clock::now();
}

std::tm SystemClock::LocalTime() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this call's own struct, so two threads asking at once do not share
  // std::localtime's static buffer.
  localtime_r(&now, &local);
  return local;
}

// The halv:: prefix matters here and in the same-named methods below: unqualified, the call would
// find the member itself and recurse.
bool BusPeers::FindWindow(std::string_view window_class) { return halv::FindWindow(window_class); }

bool BusPeers::PostMessage(std::string_view window_class, uint32_t msg, WParam wParam,
                           LParam lParam) {
  return halv::PostMessage(window_class, msg, wParam, lParam);
}

std::optional<LResult> BusPeers::SendMessage(std::string_view window_class, uint32_t msg,
                                             WParam wParam, LParam lParam) {
  return halv::SendMessage(window_class, msg, wParam, lParam);
}

std::optional<LResult> BusPeers::SendMessageWithDescriptors(std::string_view window_class,
                                                            uint32_t msg,
                                                            std::span<const int> descriptors) {
  BusMessage message;
  message.msg = msg;
  return halv::SendBusMessageWithDescriptors(window_class, std::move(message), descriptors);
}

// The request is posted, so true is only the post's own result and does not tell that the window
// is up.
bool BusPeers::ShowWindow(std::string_view window_class) {
  constexpr uint64_t kShowNormal = 5;
  constexpr int64_t kRaise = 1;
  return halv::PostMessage(window_class, kBusShowWindow, kShowNormal, kRaise);
}

}  // namespace halv
