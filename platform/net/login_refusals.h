// LoginRefusals: refused logins counted per peer address, so that a peer that reconnects to guess
// again meets the delay its earlier refusals earned on other connections. A count lasts while
// each refusal follows the last within the window; the table holds at most `capacity` addresses,
// and a new address takes the place of the one refused longest ago.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

class LoginRefusals {
 public:
  using Clock = std::chrono::steady_clock;

  LoginRefusals(std::chrono::milliseconds window, size_t capacity);

  // One more refusal for `address` at `now`: its count within the window, this one included.
  int Add(std::string_view address, Clock::time_point now);
  // The refusals counted for `address` at `now` (0 once the window has passed).
  int Count(std::string_view address, Clock::time_point now) const;
  // A successful login: the address starts afresh.
  void Clear(std::string_view address);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string address;
    int count = 0;
    Clock::time_point last{};
  };
  bool Live(const Entry& entry, Clock::time_point now) const;

  std::chrono::milliseconds window_;
  size_t capacity_;
  std::vector<Entry> entries_;
};

}  // namespace halv
