/*
 * Keeps one time per address and answers both questions from it: Touch compares the silence with
 * the session gap, Count scans for recent entries. Nothing here locks, so concurrent calls must be
 * serialized outside.
 */
#include "tandrel/client_activity.h"

#include <algorithm>

namespace tandrel {

ClientActivity::ClientActivity(std::chrono::milliseconds session_gap,
                               std::chrono::milliseconds window, size_t capacity)
    : session_gap_(session_gap), window_(window), capacity_(std::max<size_t>(capacity, 1)) {}

void ClientActivity::MakeRoom(Clock::time_point now) {
  const auto keep = std::max(session_gap_, window_);
  // An entry older than both spans counts as a new session and as inactive anyway, so dropping it
  // changes no answer.
  std::erase_if(last_, [&](const auto& entry) { return now - entry.second > keep; });
  if (last_.size() < capacity_) return;
  const auto oldest = std::min_element(
      last_.begin(), last_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  last_.erase(oldest);
}

bool ClientActivity::Touch(std::string_view address, Clock::time_point now) {
  const std::string key(address);
  auto it = last_.find(key);
  if (it == last_.end()) {
    if (last_.size() >= capacity_) MakeRoom(now);
    last_.emplace(key, now);
    return true;
  }
  const bool new_session = now - it->second > session_gap_;
  // An older `now` must not move the stored time back.
  it->second = std::max(it->second, now);
  return new_session;
}

uint32_t ClientActivity::Count(Clock::time_point now) const {
  return static_cast<uint32_t>(std::count_if(last_.begin(), last_.end(), [&](const auto& entry) {
    return now - entry.second <= window_;
  }));
}

}  // namespace tandrel
