// Messages between the programs of the suite, in the manner of window messages: each program's
// main window class ("TOstravan", "TCastrelle", "TLindqvar", "TPelmoray") is a listening
// SOCK_SEQPACKET socket "<class>.sock" in the per-user runtime folder. Every message travels on a
// connection of its own: a post is connect, one record, close; a send waits on its connection
// for the answer record. Connections keep the receiver's queue as deep as its listen backlog
// (datagram queues hold only 10 on a stock kernel) and hang up at once when a message is dropped
// or its receiver dies.
//
// Only programs of the same user reach each other: the runtime folder is private, and the
// receiver drops every connection whose peer credentials name another uid. Each endpoint accepts
// from outside only the message numbers it lists (nothing until it says so). A record may carry
// descriptors (SendBusMessageWithDescriptors) for the message numbers the receiving endpoint lets
// carry them (TakeDescriptors); they reach its handler with the message and are closed everywhere
// else.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/bus_message.h"
#include "platform/class_lock.h"
#include "platform/unique_fd.h"

namespace halv {

inline constexpr std::chrono::milliseconds kSendTimeout{5000};

// The functions below may be called from any thread. Messages from one thread reach a receiver
// in the order they were posted or sent. The sender's class in each message is the class this
// process has claimed (see BusEndpoint), or empty.

// True when a live program listens on `class_name`. A socket file left by a killed program, or a
// class whose owner has not started listening yet, counts as absent.
bool FindWindow(std::string_view class_name);

// Fire and forget; never waits. False when the class is absent or its queue is full.
bool PostMessage(std::string_view to, uint32_t msg, uint64_t wParam = 0, int64_t lParam = 0);

// Waits for the receiver's handler and returns its result; none when the class is absent, the
// receiver drops the message, or no answer comes within `timeout`.
std::optional<int64_t> SendMessage(std::string_view to, uint32_t msg, uint64_t wParam = 0,
                                   int64_t lParam = 0,
                                   std::chrono::milliseconds timeout = kSendTimeout);

// The same with a whole message (for a text, such as an activation token). kind and seq are set
// here; an empty sender_class becomes this process's class.
bool PostBusMessage(std::string_view to, BusMessage message);
std::optional<int64_t> SendBusMessage(std::string_view to, BusMessage message,
                                      std::chrono::milliseconds timeout = kSendTimeout);

// The most descriptors one record carries, and so the room a receiver makes for them.
inline constexpr size_t kBusDescriptorsMax = 4;

// A send whose record carries copies of `descriptors` (1 to kBusDescriptorsMax; ours stay open).
// Waits for the answer as SendBusMessage does; none when the class is absent, the descriptors
// cannot go, or no answer comes within `timeout`. A receiver whose endpoint does not let the
// message carry descriptors (BusEndpoint::TakeDescriptors), or does not accept the message, drops
// it whole and closes its copies: no answer comes then.
std::optional<int64_t> SendBusMessageWithDescriptors(
    std::string_view to, BusMessage message, std::span<const int> descriptors,
    std::chrono::milliseconds timeout = kSendTimeout);

using BusHandler = std::function<int64_t(const BusMessage&)>;
using BusFilter = std::function<bool(const BusMessage&)>;

// A claimed class listening for messages. Not thread-safe: one thread (the GUI thread with a
// QSocketNotifier on fd(), or a BusLoopThread) dispatches.
class BusEndpoint {
 public:
  // Takes the class's lock and binds its socket (a socket file left by a dead owner is replaced).
  // Null when another live program holds the class or the runtime folder cannot be used.
  static std::unique_ptr<BusEndpoint> Claim(std::string_view class_name);
  // Binds the socket of a class whose lock the caller already holds (the single-instance lock),
  // keeping the lock alive as long as the endpoint. Null when the lock already has a socket.
  static std::unique_ptr<BusEndpoint> Listen(std::shared_ptr<ClassLock> lock);

  ~BusEndpoint();
  BusEndpoint(const BusEndpoint&) = delete;
  BusEndpoint& operator=(const BusEndpoint&) = delete;

  const std::string& class_name() const { return lock_->class_name(); }
  // Readable while messages or new connections wait (an epoll set of the listening socket and
  // the open connections), for a QSocketNotifier or poll.
  int fd() const { return epoll_.get(); }

  void SetHandler(BusHandler handler) { handler_ = std::move(handler); }
  // Which messages from other processes reach the handler. kBusActivate always does.
  void AcceptOnly(std::set<uint32_t> numbers);
  void SetAcceptFilter(BusFilter filter) { filter_ = std::move(filter); }
  // Lets message `msg` from other processes carry up to `count` descriptors (at most
  // kBusDescriptorsMax; 0 withdraws the leave). They reach the handler in BusMessage::descriptors
  // when the message is accepted; those beyond `count` are closed first. A record that carries
  // descriptors for any other number is dropped whole, as no program of the suite sends one; so
  // is every record whose control data the kernel had to cut. They arrive close-on-exec.
  void TakeDescriptors(uint32_t msg, size_t count);

  // Reads what is pending without waiting and gives each accepted message to the handler; for a
  // send, the handler's result goes back as the answer. Returns the number handled.
  int Dispatch();
  // Waits up to `timeout` for a message, then dispatches.
  int WaitAndDispatch(std::chrono::milliseconds timeout);

  BusEndpoint(std::shared_ptr<ClassLock> lock, UniqueFd listener, UniqueFd epoll,
              std::filesystem::path path);

 private:
  struct Connection {
    UniqueFd fd;
    ::ucred peer;
  };
  bool Accepts(const BusMessage& message) const;
  void AcceptPending();
  // True when the connection is done with (its record handled, or it failed).
  bool ReadConnection(Connection& connection, int* handled);

  std::shared_ptr<ClassLock> lock_;
  UniqueFd listener_;
  UniqueFd epoll_;
  std::filesystem::path path_;
  std::deque<Connection> connections_;  // in the order they were accepted
  bool dispatching_ = false;
  BusHandler handler_;
  BusFilter filter_;
  std::map<uint32_t, size_t> descriptor_counts_;  // message number -> descriptors it may carry
};

// Dispatches an endpoint on a thread of its own until destroyed, for programs and tests without
// a Qt event loop. The handler runs on that thread.
class BusLoopThread {
 public:
  explicit BusLoopThread(BusEndpoint& endpoint);
  ~BusLoopThread();
  BusLoopThread(const BusLoopThread&) = delete;
  BusLoopThread& operator=(const BusLoopThread&) = delete;

 private:
  UniqueFd wake_;
  std::thread thread_;
};

}  // namespace halv
