#include "platform/message_bus.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace halv {

namespace {

using Clock = std::chrono::steady_clock;

// How many messages may wait for a receiver that is busy: its listen backlog.
constexpr int kBacklog = 256;
// Connections taken from the backlog at a time; also bounds the work of one Dispatch, so a flood
// cannot hold the GUI thread (the rest stays readable).
constexpr size_t kMaxOpenConnections = 64;

// The class this process answers to; it travels as the sender of everything the process posts,
// as a window handle did.
struct OwnClass {
  std::mutex mutex;
  std::string name;
  const BusEndpoint* holder = nullptr;
};
OwnClass& Own() {
  static OwnClass own;
  return own;
}

std::string OwnClassName() {
  OwnClass& own = Own();
  std::lock_guard lock(own.mutex);
  return own.name;
}

uint32_t NextSeq() {
  static std::atomic<uint32_t> seq{0};
  return ++seq;
}

std::optional<sockaddr_un> Address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  if (path.native().size() >= sizeof(addr.sun_path)) return std::nullopt;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on fd until the deadline; false on time-out.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, RemainingMs(deadline));
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

enum class Reach { kConnected, kBusy, kAbsent };

// Opens a connection to a class. With a deadline, waits for room in a full backlog until then;
// without, never waits.
Reach Connect(std::string_view class_name, std::optional<Clock::time_point> deadline,
              UniqueFd* out) {
  auto path = ClassFilePath(class_name, ".sock");
  if (!path) return Reach::kAbsent;
  auto addr = Address(*path);
  if (!addr) return Reach::kAbsent;
  UniqueFd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (deadline ? 0 : SOCK_NONBLOCK), 0));
  if (!s.valid()) return Reach::kAbsent;
  if (deadline) {
    // A Unix connect waits for backlog room up to the send time-out.
    int ms = std::max(RemainingMs(*deadline), 1);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  }
  int rc;
  do {
    rc = ::connect(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
  } while (rc != 0 && errno == EINTR && (!deadline || RemainingMs(*deadline) > 0));
  if (rc != 0 && errno != EISCONN)  // EISCONN: an interrupted connect that went through
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? Reach::kBusy : Reach::kAbsent;
  *out = std::move(s);
  return Reach::kConnected;
}

// One record, with copies of `descriptors` as SCM_RIGHTS control data when there are any.
bool SendRecord(int fd, const std::vector<uint8_t>& bytes, std::span<const int> descriptors = {}) {
  if (descriptors.size() > kBusDescriptorsMax) return false;
  iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * kBusDescriptorsMax)] = {};
  if (!descriptors.empty()) {
    mh.msg_control = control;
    mh.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
    cmsghdr* entry = CMSG_FIRSTHDR(&mh);
    entry->cmsg_level = SOL_SOCKET;
    entry->cmsg_type = SCM_RIGHTS;
    entry->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(entry), descriptors.data(), sizeof(int) * descriptors.size());
  }
  for (;;) {
    ssize_t n = ::sendmsg(fd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(bytes.size());
  }
}

std::vector<uint8_t> Prepare(BusMessage& message, BusKind kind) {
  message.kind = kind;
  message.seq = NextSeq();
  if (message.sender_class.empty()) message.sender_class = OwnClassName();
  return EncodeBusMessage(message);
}

}  // namespace

bool FindWindow(std::string_view class_name) {
  UniqueFd s;
  // A full backlog still means someone listens.
  return Connect(class_name, std::nullopt, &s) != Reach::kAbsent;
}

bool PostBusMessage(std::string_view to, BusMessage message) {
  std::vector<uint8_t> bytes = Prepare(message, BusKind::kPost);
  if (bytes.empty()) return false;
  UniqueFd s;
  return Connect(to, std::nullopt, &s) == Reach::kConnected && SendRecord(s.get(), bytes);
}

bool PostMessage(std::string_view to, uint32_t msg, uint64_t wParam, int64_t lParam) {
  BusMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  return PostBusMessage(to, std::move(m));
}

namespace {

std::optional<int64_t> SendAndWait(std::string_view to, BusMessage message,
                                   std::span<const int> descriptors,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<uint8_t> bytes = Prepare(message, BusKind::kSend);
  if (bytes.empty()) return std::nullopt;
  UniqueFd s;
  if (Connect(to, deadline, &s) != Reach::kConnected || !SendRecord(s.get(), bytes, descriptors))
    return std::nullopt;
  // The receiver hangs up when it drops the message or dies, which ends the wait at once.
  while (WaitFor(s.get(), POLLIN, deadline)) {
    uint8_t buf[kBusRecordMax + 1];
    // A reply carries no descriptors: any that came are closed by the kernel (no control room).
    ssize_t n = ::recv(s.get(), buf, sizeof(buf), MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    auto reply = DecodeBusMessage({buf, static_cast<size_t>(n)});
    if (reply && reply->kind == BusKind::kReply && reply->seq == message.seq &&
        reply->msg == message.msg)
      return reply->lParam;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> SendBusMessage(std::string_view to, BusMessage message,
                                      std::chrono::milliseconds timeout) {
  return SendAndWait(to, std::move(message), {}, timeout);
}

std::optional<int64_t> SendBusMessageWithDescriptors(std::string_view to, BusMessage message,
                                                     std::span<const int> descriptors,
                                                     std::chrono::milliseconds timeout) {
  if (descriptors.empty() || descriptors.size() > kBusDescriptorsMax) return std::nullopt;
  if (std::any_of(descriptors.begin(), descriptors.end(), [](int fd) { return fd < 0; }))
    return std::nullopt;
  return SendAndWait(to, std::move(message), descriptors, timeout);
}

std::optional<int64_t> SendMessage(std::string_view to, uint32_t msg, uint64_t wParam,
                                   int64_t lParam, std::chrono::milliseconds timeout) {
  BusMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  return SendBusMessage(to, std::move(m), timeout);
}

// ---------------------------------------------------------------------------------------------

BusEndpoint::BusEndpoint(std::shared_ptr<ClassLock> lock, UniqueFd listener, UniqueFd epoll,
                         std::filesystem::path path)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      epoll_(std::move(epoll)),
      path_(std::move(path)) {
  OwnClass& own = Own();
  std::lock_guard guard(own.mutex);
  if (!own.holder) {
    own.holder = this;
    own.name = lock_->class_name();
  }
}

BusEndpoint::~BusEndpoint() {
  {
    OwnClass& own = Own();
    std::lock_guard guard(own.mutex);
    if (own.holder == this) {
      own.holder = nullptr;
      own.name.clear();
    }
  }
  // Still under the lock, so the file is ours to remove; the lock goes after the socket.
  ::unlink(path_.c_str());
  connections_.clear();
  listener_.reset();
  lock_->ClearBound();
}

std::unique_ptr<BusEndpoint> BusEndpoint::Claim(std::string_view class_name) {
  return Listen(ClassLock::TryTake(class_name));
}

std::unique_ptr<BusEndpoint> BusEndpoint::Listen(std::shared_ptr<ClassLock> lock) {
  if (!lock || !lock->MarkBound()) return nullptr;
  auto fail = [&] {
    lock->ClearBound();
    return nullptr;
  };
  auto path = ClassFilePath(lock->class_name(), ".sock");
  if (!path) return fail();
  auto addr = Address(*path);
  if (!addr) return fail();
  UniqueFd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  UniqueFd ep(::epoll_create1(EPOLL_CLOEXEC));
  if (!s.valid() || !ep.valid()) return fail();
  // With the lock held, a socket file here was left by an owner that died.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail();
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) return fail();
  ::chmod(path->c_str(), 0600);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = s.get();
  if (::listen(s.get(), kBacklog) != 0 || ::epoll_ctl(ep.get(), EPOLL_CTL_ADD, s.get(), &ev) != 0) {
    ::unlink(path->c_str());
    return fail();
  }
  return std::make_unique<BusEndpoint>(std::move(lock), std::move(s), std::move(ep),
                                       std::move(*path));
}

void BusEndpoint::AcceptOnly(std::set<uint32_t> numbers) {
  filter_ = [numbers = std::move(numbers)](const BusMessage& m) {
    return numbers.count(m.msg) > 0;
  };
}

bool BusEndpoint::Accepts(const BusMessage& message) const {
  if (message.msg == kBusActivate) return true;
  return filter_ && filter_(message);
}

void BusEndpoint::TakeDescriptors(uint32_t msg, size_t count) {
  if (count == 0) {
    descriptor_counts_.erase(msg);
  } else {
    descriptor_counts_[msg] = std::min(count, kBusDescriptorsMax);
  }
}

void BusEndpoint::AcceptPending() {
  // The rest wait in the backlog for the next round.
  while (connections_.size() < kMaxOpenConnections) {
    UniqueFd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!c.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred peer{};
    socklen_t len = sizeof(peer);
    // Only programs of this user may talk to us.
    if (::getsockopt(c.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof(peer) ||
        peer.uid != ::getuid())
      continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = c.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c.get(), &ev) != 0) continue;
    connections_.push_back({std::move(c), peer});
  }
}

bool BusEndpoint::ReadConnection(Connection& connection, int* handled) {
  uint8_t buf[kBusRecordMax + 1];
  iovec iov{buf, sizeof(buf)};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  // Room for the most descriptors a record may carry; the kernel closes any beyond it and says so
  // with MSG_CTRUNC.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * kBusDescriptorsMax)];
  mh.msg_control = control;
  mh.msg_controllen = sizeof(control);
  ssize_t n;
  do {
    n = ::recvmsg(connection.fd.get(), &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;  // still to come, or failed
  // Owned at once: every way out of here closes what the handler does not take.
  std::vector<UniqueFd> descriptors;
  for (cmsghdr* entry = CMSG_FIRSTHDR(&mh); entry != nullptr; entry = CMSG_NXTHDR(&mh, entry)) {
    if (entry->cmsg_len < CMSG_LEN(0)) break;
    if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const uint8_t* data = CMSG_DATA(entry);
    for (size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, data + i * sizeof(int), sizeof(int));
      if (fd >= 0) descriptors.emplace_back(fd);
    }
  }
  if (n == 0 || (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return true;
  auto message = DecodeBusMessage({buf, static_cast<size_t>(n)});
  // Answers never come to an endpoint; a dropped send is told by the hang-up that follows.
  if (!message || message->kind == BusKind::kReply) return true;
  message->sender_pid = connection.peer.pid;
  message->sender_uid = connection.peer.uid;
  if (!descriptors.empty()) {
    const auto allowed = descriptor_counts_.find(message->msg);
    // Descriptors with a number that may carry none mark a record no program of the suite sends.
    if (allowed == descriptor_counts_.end()) return true;
    if (descriptors.size() > allowed->second) descriptors.resize(allowed->second);
  }
  if (!handler_ || !Accepts(*message)) return true;
  message->descriptors = descriptors;
  const int64_t result = handler_(*message);
  // What the handler left is closed before the answer, so the sender never sees it still open.
  message->descriptors = {};
  descriptors.clear();
  ++*handled;
  if (message->kind == BusKind::kSend) {
    BusMessage answer;
    answer.kind = BusKind::kReply;
    answer.seq = message->seq;
    answer.msg = message->msg;
    answer.lParam = result;
    answer.sender_class = class_name();
    // The sender may have given up already; never wait for it nor die of its hang-up.
    SendRecord(connection.fd.get(), EncodeBusMessage(answer));
  }
  return true;
}

int BusEndpoint::Dispatch() {
  if (dispatching_)
    return 0;  // a handler calling back in would pull the connection list from under us
  dispatching_ = true;
  // Take the readiness the set has collected, so fd() quiets down once everything is read.
  epoll_event events[16];
  (void)::epoll_wait(epoll_.get(), events, 16, 0);
  // Accept first, then read in the order of acceptance: a sender connects for its next message
  // only after writing the previous one, so this keeps each sender's order.
  AcceptPending();
  int handled = 0;
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (ReadConnection(*it, &handled)) {
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->fd.get(), nullptr);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  // What is left has written nothing yet. A peer that connects and never writes must not hold
  // a place for ever, nor keep the others in the backlog.
  if (connections_.size() >= kMaxOpenConnections) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connections_.front().fd.get(), nullptr);
    connections_.pop_front();
  }
  dispatching_ = false;
  return handled;
}

int BusEndpoint::WaitAndDispatch(std::chrono::milliseconds timeout) {
  if (!WaitFor(epoll_.get(), POLLIN, Clock::now() + timeout)) return 0;
  return Dispatch();
}

// ---------------------------------------------------------------------------------------------

BusLoopThread::BusLoopThread(BusEndpoint& endpoint)
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_.valid()) return;  // without a way to stop it, no thread is started
  thread_ = std::thread([&endpoint, wake = wake_.get()] {
    for (;;) {
      pollfd p[2] = {{endpoint.fd(), POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      if (p[0].revents) endpoint.Dispatch();
    }
  });
}

BusLoopThread::~BusLoopThread() {
  uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof(one));
  if (thread_.joinable()) thread_.join();
}

}  // namespace halv
