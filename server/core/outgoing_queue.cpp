/*
 * Two kinds of message share one FIFO: the pushes count pictures and control bytes against their
 * limits, the caller sends Front and reports it to Consume, and offset_ tracks progress in the
 * first message.
 */
#include "server/core/outgoing_queue.h"

namespace halv::server {

bool OutgoingQueue::PushControl(protocol::Message message) {
  if (control_bytes_ + message.size() > kMaxControlBytes) return false;
  control_bytes_ += message.size();
  items_.push_back({std::move(message), false});
  return true;
}

bool OutgoingQueue::PushPicture(protocol::Message message) {
  if (!PictureRoom()) return false;
  ++pictures_;
  items_.push_back({std::move(message), true});
  return true;
}

std::span<const uint8_t> OutgoingQueue::Front() const {
  if (items_.empty()) return {};
  return std::span<const uint8_t>(items_.front().bytes).subspan(offset_);
}

// A partial send only moves offset_: with 100 bytes left, 30 sent keeps the item, while 130 drops
// it, lowers its counter and carries 30 into the next.
void OutgoingQueue::Consume(size_t bytes) {
  while (bytes > 0 && !items_.empty()) {
    const size_t left = items_.front().bytes.size() - offset_;
    if (bytes < left) {
      offset_ += bytes;
      return;
    }
    bytes -= left;
    Item& front = items_.front();
    if (front.picture) {
      --pictures_;
    } else {
      control_bytes_ -= front.bytes.size();
    }
    items_.pop_front();
    offset_ = 0;
  }
}

void OutgoingQueue::Clear() {
  items_.clear();
  offset_ = 0;
  pictures_ = 0;
  control_bytes_ = 0;
}

}  // namespace halv::server
