// The per-connection event notices of the streaming server: the last notice sent (start, or none
// and end alike) and one pending notice with its time. A viewer sees starts and ends strictly
// alternating, an end repeats its start's time, and an event that begins and ends between two
// frame intervals of a connection produces no notice for it. The caller holds its notification
// lock around every call; TakePending marks the notice sent, so the caller sends it after
// releasing the lock.
#pragma once

#include <cstdint>
#include <optional>

namespace halv::protocol {

struct EventNotice {
  uint32_t code = 0;  // SRV_EVENT_START or SRV_EVENT_END
  uint32_t time = 0;  // the second the start was queued

  friend bool operator==(const EventNotice&, const EventNotice&) = default;
};

class EventNoticeState {
 public:
  // The station reports that a motion event started (`now` in seconds).
  void OnEventStarted(uint32_t now);
  // The station reports that the event ended.
  void OnEventEnded();
  // The connection's stream starts; `event_on` while the station reports an event.
  void OnStreamStarted(bool event_on, uint32_t now);

  // At the start of a frame interval: the notice to send, if any, now counted as sent.
  std::optional<EventNotice> TakePending();

  // Whether the interval sends SRV_IDLE instead of a picture: in event-only mode while the last
  // notice sent was not a start.
  bool IdleInsteadOfPicture(bool event_only) const { return event_only && !last_was_start_; }

  bool last_was_start() const { return last_was_start_; }
  std::optional<EventNotice> pending() const;

 private:
  enum class Pending { kNone, kStart, kEnd };
  bool last_was_start_ = false;
  Pending pending_ = Pending::kNone;
  uint32_t time_ = 0;  // kept after sending, so that the end repeats the start's time
};

}  // namespace halv::protocol
