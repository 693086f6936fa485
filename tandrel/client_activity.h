// The clients of the service: when each address last made a request, so the service can tell a
// new session (an address silent for longer than the session gap) and count the clients active
// within the activity window. The table is bounded; a full table drops the address heard from
// longest ago.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tandrel {

class ClientActivity {
 public:
  using Clock = std::chrono::steady_clock;

  ClientActivity(std::chrono::milliseconds session_gap, std::chrono::milliseconds window,
                 size_t capacity = 4096);

  // A request from `address` at `now`; true when it starts a new session.
  bool Touch(std::string_view address, Clock::time_point now);
  // The addresses with a request at most the activity window before `now`.
  uint32_t Count(Clock::time_point now) const;
  size_t size() const { return last_.size(); }

 private:
  void MakeRoom(Clock::time_point now);

  std::chrono::milliseconds session_gap_;
  std::chrono::milliseconds window_;
  size_t capacity_;
  std::unordered_map<std::string, Clock::time_point> last_;
};

}  // namespace tandrel
