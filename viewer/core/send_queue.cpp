/*
 * Keeps whole messages in a deque and sends from the front one until it is used up, so bytes leave
 * in posting order. SendBegin must come before Post, and it clears the earlier connection's
 * messages, offset and error through SendEnd.
 */
#include "viewer/core/send_queue.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace halv::viewer {

void CSendQueue::SendBegin(int socket) {
  SendEnd();
  socket_ = socket;
}

void CSendQueue::SendEnd() {
  blocks_.clear();
  front_sent_ = 0;
  error_ = 0;
  socket_ = -1;
}

bool CSendQueue::Post(protocol::Message message) {
  if (!started() || message.empty() || blocks_.size() >= kCapacity) return false;
  blocks_.push_back(std::move(message));
  return true;
}

CSendQueue::Flushed CSendQueue::Flush() {
  Flushed out;
  while (!blocks_.empty()) {
    if (!started()) {
      out.result = FlushResult::kFailed;
      error_ = EBADF;
      return out;
    }
    const protocol::Message& front = blocks_.front();
    const ssize_t n = ::send(socket_, front.data() + front_sent_, front.size() - front_sent_,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        out.result = FlushResult::kPending;
        return out;
      }
      error_ = errno;
      out.result = FlushResult::kFailed;
      return out;
    }
    out.bytes += static_cast<size_t>(n);
    // A short send moves only the offset: after 30 of 100 bytes, the next pass offers the other
    // 70, and the message is popped at 100.
    front_sent_ += static_cast<size_t>(n);
    if (front_sent_ == front.size()) {
      blocks_.pop_front();
      front_sent_ = 0;
    }
  }
  out.result = FlushResult::kDrained;
  return out;
}

}  // namespace halv::viewer
