/*
 * Keeps an unsorted table of peer addresses, each with a refusal count and the time of its last
 * refusal. The caller passes in the time, and expiry is lazy: Count merely reads a stale entry as
 * 0, while Add restarts it or sweeps it out when a new address needs room. There is no locking
 * here, so calls from several threads must be serialized by the caller.
 */
#include "platform/net/login_refusals.h"

#include <algorithm>

namespace halv {
namespace {

constexpr int kCountCeiling = 1 << 20;  // far beyond any delay's cap; never overflows

}  // namespace

// At least one entry is allowed, so a full table is never empty and Add has an element to evict.
LoginRefusals::LoginRefusals(std::chrono::milliseconds window, size_t capacity)
    : window_(window), capacity_(std::max<size_t>(capacity, 1)) {}

bool LoginRefusals::Live(const Entry& entry, Clock::time_point now) const {
  // Strictly less: with a window of 600000 ms an entry still counts after 599999 ms and no longer
  // at 600000.
  return now - entry.last < window_;
}

int LoginRefusals::Add(std::string_view address, Clock::time_point now) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.address == address; });
  if (it == entries_.end()) {
    // Stale entries go first, so a live one is evicted only when live ones fill the table.
    std::erase_if(entries_, [&](const Entry& e) { return !Live(e, now); });
    if (entries_.size() >= capacity_) {
      const auto oldest =
          std::min_element(entries_.begin(), entries_.end(),
                           [](const Entry& a, const Entry& b) { return a.last < b.last; });
      entries_.erase(oldest);
    }
    entries_.push_back(Entry{std::string(address), 0, now});
    // The erasures and push_back can invalidate iterators, so the new entry is looked up afresh;
    // its count of 0 becomes 1 below.
    it = entries_.end() - 1;
  } else if (!Live(*it, now)) {
    it->count = 0;
  }
  it->count = std::min(it->count + 1, kCountCeiling);
  it->last = now;
  return it->count;
}

int LoginRefusals::Count(std::string_view address, Clock::time_point now) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.address == address; });
  return it != entries_.end() && Live(*it, now) ? it->count : 0;
}

void LoginRefusals::Clear(std::string_view address) {
  std::erase_if(entries_, [&](const Entry& e) { return e.address == address; });
}

}  // namespace halv
