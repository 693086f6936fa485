/*
 * Keeps at most one unsent notice and lets opposite events cancel it, so a viewer gets only
 * changes from what it was last told. TakePending alone turns a pending notice into the last one
 * sent.
 */
#include "protocol/event_notice.h"

#include "protocol/codes.h"

namespace halv::protocol {

void EventNoticeState::OnEventStarted(uint32_t now) {
  if (last_was_start_) {
    // After a start sent with time 100, an end and a new start at 105 cancel out; time_ stays 100
    // for the later end.
    if (pending_ == Pending::kEnd) pending_ = Pending::kNone;
    return;
  }
  pending_ = Pending::kStart;
  time_ = now;
}

void EventNoticeState::OnEventEnded() {
  if (last_was_start_) {
    pending_ = Pending::kEnd;
    return;
  }
  if (pending_ == Pending::kStart) pending_ = Pending::kNone;
}

void EventNoticeState::OnStreamStarted(bool event_on, uint32_t now) {
  if (!event_on) return;
  // A new stream must get its own start, even if one was sent before.
  last_was_start_ = false;
  pending_ = Pending::kStart;
  time_ = now;
}

std::optional<EventNotice> EventNoticeState::pending() const {
  if (pending_ == Pending::kNone) return std::nullopt;
  return EventNotice{pending_ == Pending::kStart ? SRV_EVENT_START : SRV_EVENT_END, time_};
}

std::optional<EventNotice> EventNoticeState::TakePending() {
  auto notice = pending();
  if (notice) {
    last_was_start_ = pending_ == Pending::kStart;
    pending_ = Pending::kNone;
  }
  return notice;
}

}  // namespace halv::protocol
