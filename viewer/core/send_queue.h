// CSendQueue: the viewer's outgoing requests on one connection, in the order they were posted.
// Each request is one whole message ("R", length, code, payload); the queue writes them when the
// socket takes them (non-blocking, MSG_NOSIGNAL) from the event-loop thread and never waits for
// the socket. A message that went out in part stays at the front with its offset, so the server
// never sees a request cut short. The queue is bounded: a post to a full queue is refused, and the
// stream client then drops the connection (a peer that reads nothing must not make it grow).
#pragma once

#include <cstddef>
#include <deque>

#include "protocol/messages.h"

namespace halv::viewer {

class CSendQueue {
 public:
  // Requests waiting at most; the set-up exchange needs a handful.
  static constexpr size_t kCapacity = 256;

  enum class FlushResult {
    kDrained,  // nothing waits any more
    kPending,  // the socket takes no more now; write again when it is writable
    kFailed,   // the send failed (error()); the connection is lost
  };
  struct Flushed {
    FlushResult result = FlushResult::kDrained;
    size_t bytes = 0;  // bytes that went out in this call
  };

  // Starts on a connected socket (not owned), dropping whatever an earlier connection left.
  void SendBegin(int socket);
  // Drops every waiting request unsent; the queue is not started until the next SendBegin.
  void SendEnd();
  bool started() const { return socket_ >= 0; }

  // Queues one whole message; false (the message dropped) when not started, when it is empty or
  // when kCapacity messages wait already.
  bool Post(protocol::Message message);
  // Writes waiting messages until the socket would block, the queue is empty or a send fails.
  Flushed Flush();

  bool IsEmpty() const { return blocks_.empty(); }
  size_t size() const { return blocks_.size(); }
  int error() const { return error_; }

 private:
  int socket_ = -1;
  std::deque<protocol::Message> blocks_;  // never more than kCapacity
  size_t front_sent_ = 0;                 // bytes of the front message already sent
  int error_ = 0;
};

}  // namespace halv::viewer
