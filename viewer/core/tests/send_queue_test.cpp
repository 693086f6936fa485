/*
 * Exercises the queue of outgoing requests over a real local socket pair, with the test itself
 * playing the receiving peer. Post only places a whole message in the queue; Flush writes to the
 * socket, and may have to be called again when the socket is full. SendBegin hands over the
 * descriptor and must come before the first Post, while SendEnd drops whatever is still waiting.
 * What the peer drained is compared byte for byte with what was posted.
 */
#include "viewer/core/send_queue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"
#include "protocol/codes.h"
#include "protocol/messages.h"

namespace halv::viewer {
namespace {

// Both ends are non-blocking, so a full socket makes Flush return with work left instead of
// hanging the single thread that also has to drain the peer.
struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    ours.reset(fds[0]);
    peer.reset(fds[1]);
  }
  // Everything the peer can read now.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = recv(peer.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      // Ends on 0, when the other side has closed, as well as on -1, when nothing more is waiting;
      // the bytes gathered so far are returned either way.
      if (n <= 0) return out;
      out.insert(out.end(), buffer, buffer + n);
    }
  }
  UniqueFd ours;
  UniqueFd peer;
};

TEST(SendQueue, SendsWholeRequestsInOrderOfPosting) {
  SocketPair pair;
  CSendQueue queue;
  queue.SendBegin(pair.ours.get());
  std::vector<uint8_t> expected;
  std::vector<uint8_t> received;
  // More than one lap of a 256-entry ring, in turns, so that order survives wrapping.
  for (int round = 0; round < 3; ++round) {
    // Three rounds of 200 make 600 messages. The queue is emptied after each round, so it never
    // fills up, and the second round runs past slot 256.
    for (int32_t i = 0; i < 200; ++i) {
      protocol::Message m = protocol::BuildUpdateEventOnly(round * 1000 + i);
      // The bytes are copied before the message is moved into the queue, since m may be empty
      // afterwards.
      expected.insert(expected.end(), m.begin(), m.end());
      ASSERT_TRUE(queue.Post(std::move(m)));
    }
    // A local socket takes only so many small sends before the reader drains it.
    for (int i = 0; i < 1000 && !queue.IsEmpty(); ++i) {
      // The number of turns is bounded, so a queue that stops making progress fails the IsEmpty
      // check below instead of looping forever.
      queue.Flush();
      const std::vector<uint8_t> part = pair.Drain();
      received.insert(received.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(queue.IsEmpty());
  }
  const std::vector<uint8_t> part = pair.Drain();
  received.insert(received.end(), part.begin(), part.end());
  EXPECT_EQ(received, expected);
}

TEST(SendQueue, RequestWithoutPayloadIsNineBytes) {
  SocketPair pair;
  CSendQueue queue;
  queue.SendBegin(pair.ours.get());
  ASSERT_TRUE(queue.Post(protocol::BuildGetFormat()));
  EXPECT_EQ(queue.Flush().bytes, 9u);
  // One marker byte, a four-byte length and a four-byte code, both low byte first. The length is 4
  // because it counts what follows it, here just the code 0xFF02: 1 + 4 + 4 = 9.
  EXPECT_EQ(pair.Drain(), (std::vector<uint8_t>{0x52, 4, 0, 0, 0, 0x02, 0xFF, 0, 0}));
}

TEST(SendQueue, FullQueueRefusesUntilOneHasGoneOut) {
  SocketPair pair;
  CSendQueue queue;
  queue.SendBegin(pair.ours.get());
  for (size_t i = 0; i < CSendQueue::kCapacity; ++i)
    ASSERT_TRUE(queue.Post(protocol::BuildAskLogin()));
  // All kCapacity places can be used, and the refused message leaves the size as it was. Posting
  // works again only after Flush has freed a place.
  EXPECT_FALSE(queue.Post(protocol::BuildAskLogin()));
  EXPECT_EQ(queue.size(), CSendQueue::kCapacity);
  queue.Flush();
  EXPECT_TRUE(queue.Post(protocol::BuildAskLogin()));
}

TEST(SendQueue, PartWrittenRequestResumesWhereItStopped) {
  SocketPair pair;
  // A small send buffer cannot hold the 300000 bytes below, which forces partial writes.
  int small = 4096;
  setsockopt(pair.ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  CSendQueue queue;
  queue.SendBegin(pair.ours.get());
  std::vector<uint8_t> payload(300000);
  // Neighbouring bytes differ, so resuming a few bytes too early or too late would show in the
  // comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  protocol::Message big = *protocol::BuildRequest(protocol::REQ_LOGIN, payload);
  std::vector<uint8_t> expected = big;
  // A second request waits behind the big one; none of its bytes may go out before the last byte
  // of the first.
  const protocol::Message tail = protocol::BuildKeyFrameRequest();
  expected.insert(expected.end(), tail.begin(), tail.end());
  ASSERT_TRUE(queue.Post(std::move(big)));
  ASSERT_TRUE(queue.Post(tail));

  std::vector<uint8_t> received;
  int pending = 0;
  for (int i = 0; i < 10000 && received.size() < expected.size(); ++i) {
    if (queue.Flush().result == CSendQueue::FlushResult::kPending) ++pending;
    const std::vector<uint8_t> part = pair.Drain();
    received.insert(received.end(), part.begin(), part.end());
  }
  EXPECT_GT(pending, 0);  // the socket did push back: the resume path ran
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(SendQueue, ClosedPeerFailsWithoutSignal) {
  SocketPair pair;
  CSendQueue queue;
  queue.SendBegin(pair.ours.get());
  pair.peer.reset();
  // Post succeeds although the peer is gone, because it does not touch the socket. The failure
  // surfaces in Flush, and error() then holds the errno value.
  ASSERT_TRUE(queue.Post(protocol::BuildAskLogin()));
  EXPECT_EQ(queue.Flush().result, CSendQueue::FlushResult::kFailed);  // no SIGPIPE ends the test
  EXPECT_EQ(queue.error(), EPIPE);
}

TEST(SendQueue, NotStartedOrEndedQueueTakesAndSendsNothing) {
  SocketPair pair;
  CSendQueue queue;
  EXPECT_FALSE(queue.Post(protocol::BuildAskLogin()));
  queue.SendBegin(pair.ours.get());
  // An empty message is refused even by a started queue.
  EXPECT_FALSE(queue.Post({}));
  ASSERT_TRUE(queue.Post(protocol::BuildAskLogin()));
  // Ending discards the waiting request without sending it, which is why the peer finds nothing to
  // read.
  queue.SendEnd();
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_FALSE(queue.Post(protocol::BuildAskLogin()));
  EXPECT_TRUE(pair.Drain().empty());
}

}  // namespace
}  // namespace halv::viewer
