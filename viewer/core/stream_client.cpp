// The connection, the set-up exchange and the pictures of CStreamClient; the recording decisions
// are in stream_client_recording.cpp. Over 600 lines because the connect, the exchange and the
// picture path share the one re-entrancy rule (a port may disconnect inside any call), which
// reads best in one place.
#include "viewer/core/stream_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/byte_order.h"
#include "protocol/codes.h"
#include "protocol/messages.h"
#include "protocol/stream_format.h"
#include "viewer/core/stream_client_texts.h"
#include "viewer/core/stream_connection.h"

namespace halv::viewer {

namespace {

// Dispatch sees only these tags in its events, not descriptors; they tell a connect still in
// progress from an established connection.
constexpr uint64_t kPendingTag = 1;
constexpr uint64_t kConnectionTag = 2;

// Reads a little-endian word: bytes 01 02 00 00 give 513. The payload must hold at least four
// bytes, which the callers check first.
uint32_t Word(std::span<const uint8_t> payload) {
  return static_cast<uint32_t>(payload[0]) | static_cast<uint32_t>(payload[1]) << 8 |
         static_cast<uint32_t>(payload[2]) << 16 | static_cast<uint32_t>(payload[3]) << 24;
}

void EpollSet(int epoll, int op, int fd, uint32_t events, uint64_t tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  epoll_ctl(epoll, op, fd, &ev);
}

// Keepalive so that a server that vanished without a word ends the connection, and no delay for
// the small requests.
void TuneSocket(int fd) {
  // The results are not checked: a socket that refuses one of these options is still used.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &CStreamClient::kKeepIdleS, sizeof(int));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &CStreamClient::kKeepIntervalS, sizeof(int));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &CStreamClient::kKeepCount, sizeof(int));
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// Holds the connections ended during a call until the outermost call returns, so that a port
// that disconnects from inside a call never frees what the call still uses.
class CallDepth {
 public:
  CallDepth(int& depth, std::vector<std::unique_ptr<StreamConnection>>& retired)
      : depth_(depth), retired_(retired) {
    ++depth_;
  }
  ~CallDepth() {
    // Calls nest, for example Dispatch (1), ReceiveBytes (2), then a port calling Disconnect (3).
    // When Disconnect returns, the depth is 2 and the retired connection stays allocated; it is
    // freed when Dispatch leaves and the depth reaches 0.
    if (--depth_ == 0) retired_.clear();
  }
  CallDepth(const CallDepth&) = delete;
  CallDepth& operator=(const CallDepth&) = delete;

 private:
  int& depth_;
  std::vector<std::unique_ptr<StreamConnection>>& retired_;
};

CStreamClient::CStreamClient(ITaskLoop& loop, StreamClientPorts ports)
    : loop_(loop), ports_(ports), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

CStreamClient::~CStreamClient() {
  // The timers go first because their callbacks capture this. The rest follows EndConnection's
  // order, but without its SetState and OnConnectionEnded calls.
  loop_.KillTimer(kReconnectTimer);
  loop_.KillTimer(kConnectTimer);
  loop_.KillTimer(kStallTimer);
  if (ticket_open_) ports_.password.WithdrawPasswordRequest(ticket_);
  StopRecording();
  connection_.reset();
  retired_.clear();
  WipePassword();
}

void CStreamClient::SetState(StreamClientState state) {
  if (state == state_) return;
  // The new state is stored before the port hears of it, so a port that calls back in already
  // meets the new state. It may also disconnect here, which is why callers compare connection_
  // again after SetState.
  state_ = state;
  ports_.status.OnStateChanged(state);
}

bool CStreamClient::IsConnected() const { return connection_ != nullptr; }

int CStreamClient::GetPictureWidth() const {
  // The format counts only once the decoder is open; before that, and with no connection, the size
  // is given as 320 x 240.
  return connection_ && connection_->decoder_open ? connection_->format.biWidth : 320;
}

int CStreamClient::GetPictureHeight() const {
  return connection_ && connection_->decoder_open ? connection_->format.biHeight : 240;
}

void CStreamClient::WipePassword() {
  // The bytes are zeroed before clear(), which would set the size to 0 and leave nothing to wipe.
  // explicit_bzero is used because the compiler may drop a plain memset whose result is not read
  // again.
  explicit_bzero(password_.data(), password_.size());
  password_.clear();
  have_password_ = false;
}

// ---- Connecting

bool CStreamClient::Connect(std::string_view host, uint16_t port, int timeout_s) {
  CallDepth depth(depth_, retired_);
  // One attempt or connection at a time: a second Connect is refused and leaves the running one
  // untouched. A waiting reconnect does not count, and is cancelled below.
  if (host.empty() || host.size() > kMaxHostLength || connection_ || pending_.valid()) return false;
  loop_.KillTimer(kReconnectTimer);
  reconnect_armed_ = false;
  if (host != host_ || port != port_) WipePassword();  // another server: another session
  host_ = std::string(host);
  port_ = port;
  // A timeout of 0 becomes 1 second, and 1000 becomes 300.
  timeout_s_ = std::clamp(timeout_s, 1, 300);
  origin_ = Origin::kUser;
  backoff_ms_ = 0;
  return StartAttempt();
}

// Looks the host up again for each attempt and collects its addresses for TryNextAddress. The
// connect timer is armed once, after the lookup, so all the addresses share one timeout: with 10
// seconds and three addresses, the three together get 10 seconds. Returns true when a connection
// is up or a connect is in progress.
bool CStreamClient::StartAttempt() {
  addresses_.clear();
  next_address_ = 0;
  last_connect_error_ = 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (getaddrinfo(host_.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    // An unknown name fails without a log line.
    ConnectFailed(0, false);
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
    addresses_.push_back(address);
  }
  freeaddrinfo(found);
  SetState(StreamClientState::kConnecting);
  loop_.SetTimer(kConnectTimer, int64_t{timeout_s_} * 1000, [this] { OnTimeout(); });
  return TryNextAddress();
}

bool CStreamClient::TryNextAddress() {
  // Each address has three outcomes: connected at once, in progress (Dispatch resumes in
  // OnConnectReady when the socket turns writable), or failed, which moves on to the next address.
  // next_address_ is a member so that a later failure continues where this loop stopped. The error
  // of the last failed address is the one reported when the list runs out.
  while (next_address_ < addresses_.size()) {
    const sockaddr_storage& address = addresses_[next_address_++];
    const socklen_t length =
        address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    UniqueFd fd(socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
      last_connect_error_ = errno;
      ports_.status.OnLogLine(ConnectFailLine(SocketCall::kSocket, errno));
      continue;
    }
    TuneSocket(fd.get());
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      Connected(std::move(fd));
      return connection_ != nullptr;
    }
    if (errno == EINPROGRESS) {
      pending_ = std::move(fd);
      EpollSet(epoll_.get(), EPOLL_CTL_ADD, pending_.get(), EPOLLOUT, kPendingTag);
      return true;
    }
    last_connect_error_ = errno;
  }
  ConnectFailed(last_connect_error_, false);
  return false;
}

void CStreamClient::OnConnectReady() {
  int error = 0;
  socklen_t size = sizeof error;
  // Writable means only that the connect has finished; SO_ERROR tells whether it succeeded.
  if (getsockopt(pending_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  // The descriptor has to leave epoll before Connected adds it again under the connection tag,
  // since adding a descriptor that is already registered fails.
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, pending_.get(), nullptr);
  UniqueFd fd = std::move(pending_);
  if (error == 0) {
    Connected(std::move(fd));
    return;
  }
  last_connect_error_ = error;
  fd.reset();
  TryNextAddress();
}

void CStreamClient::OnTimeout() {
  CallDepth depth(depth_, retired_);
  loop_.KillTimer(kConnectTimer);
  if (!pending_.valid()) return;
  ConnectFailed(EAGAIN, true);
}

void CStreamClient::ConnectFailed(int error, bool timed_out) {
  // Shared end of a failed attempt, whether by lookup, by the last address or by timeout. An error
  // of 0 without a timeout writes no log line and reports 0 to OnConnectFailed.
  loop_.KillTimer(kConnectTimer);
  if (pending_.valid()) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, pending_.get(), nullptr);
    pending_.reset();
  }
  int wsa = 0;
  if (timed_out) {
    wsa = kWsaWouldBlock;
    ports_.status.OnLogLine(ConnectFailText(SocketCall::kConnect, wsa));
  } else if (error != 0) {
    wsa = WsaErrorFromErrno(SocketCall::kConnect, error);
    ports_.status.OnLogLine(ConnectFailLine(SocketCall::kConnect, error));
  }
  // Read before SetState, because a port may start something new from inside that call and change
  // origin_.
  const bool user = origin_ == Origin::kUser;
  if (origin_ == Origin::kReconnect) {
    // Only an automatic attempt is repeated here; a failed user attempt goes to idle. A back-off
    // already reached by refusals is kept but not doubled, as the server did not refuse this time.
    ScheduleReconnect(backoff_ms_ > 0 ? backoff_ms_ : kReconnectMs);
    SetState(StreamClientState::kReconnectWait);
  } else {
    SetState(StreamClientState::kIdle);
  }
  ports_.status.OnConnectFailed(wsa, user);
}

bool CStreamClient::Attach(UniqueFd socket) {
  CallDepth depth(depth_, retired_);
  if (!socket.valid() || connection_ || pending_.valid()) return false;
  const int flags = fcntl(socket.get(), F_GETFL);
  // ReadReady loops until the socket would block, so a socket made elsewhere is switched to
  // non-blocking before it is used.
  if (flags < 0 || fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
  loop_.KillTimer(kReconnectTimer);
  reconnect_armed_ = false;
  // There is no server address to dial again for a socket handed in, so EndConnection schedules no
  // reconnect for this origin.
  origin_ = Origin::kAttached;
  Connected(std::move(socket));
  return true;
}

void CStreamClient::Connected(UniqueFd socket) {
  loop_.KillTimer(kConnectTimer);
  auto connection = std::make_unique<StreamConnection>();
  connection->socket = std::move(socket);
  connection->queue.SendBegin(connection->socket.get());
  // Only input is watched at first; Flush adds EPOLLOUT while something waits to be sent.
  EpollSet(epoll_.get(), EPOLL_CTL_ADD, connection->socket.get(), EPOLLIN, kConnectionTag);
  connection_ = std::move(connection);
  in_event_ = false;
  const StreamConnection* conn = connection_.get();
  SetState(StreamClientState::kGreeting);
  if (connection_.get() != conn) return;
  // This request goes out without waiting for the greeting; the exchange proper begins when
  // SRV_GREETING reaches Handle.
  Send(protocol::BuildUpdateEventOnly(params_.fDisplayEventOnly));
}

// ---- Ending

void CStreamClient::Disconnect() {
  CallDepth depth(depth_, retired_);
  loop_.KillTimer(kReconnectTimer);
  reconnect_armed_ = false;
  if (connection_ || pending_.valid()) {
    // This path also covers a connect still in progress: Retire closes the pending socket, and
    // kUser schedules no retry.
    EndConnection(StreamEndReason::kUser);
  } else {
    SetState(StreamClientState::kIdle);
  }
  WipePassword();
}

// Closes the sockets at once but keeps the StreamConnection object, since callers further up the
// stack may still hold pointers to it. Afterwards connection_ is null, which is how those callers
// notice the end. It must run under a CallDepth, which frees the retired objects.
void CStreamClient::Retire() {
  if (pending_.valid()) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, pending_.get(), nullptr);
    pending_.reset();
  }
  if (!connection_) return;
  const int fd = connection_->socket.get();
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  shutdown(fd, SHUT_RDWR);
  // The queue drops its copy of the descriptor before the socket is closed; the system may give
  // that number to another file straight away.
  connection_->queue.SendEnd();
  connection_->socket.reset();
  // The decoder and buffers go when the outermost call returns (CallDepth).
  retired_.push_back(std::move(connection_));
}

// The one way down for a connection. Everything tied to it is stopped first, then the reason
// decides about a retry, and the status port is told last, when the client is already consistent
// and the reconnect timer is set.
void CStreamClient::EndConnection(StreamEndReason reason) {
  loop_.KillTimer(kConnectTimer);
  loop_.KillTimer(kStallTimer);
  if (ticket_open_) {
    ticket_open_ = false;
    ports_.password.WithdrawPasswordRequest(ticket_);
  }
  StopRecording();
  Retire();
  in_event_ = false;

  int64_t retry_ms = 0;
  if (origin_ != Origin::kAttached) {
    switch (reason) {
      case StreamEndReason::kLost:
      case StreamEndReason::kClosedByServer:
      case StreamEndReason::kStalled:
        backoff_ms_ = 0;
        retry_ms = kReconnectMs;
        break;
      case StreamEndReason::kRefusedAtLimit:
        // Each refusal in a row doubles the wait: kReconnectMs, twice that, four times that, up to
        // kMaxBackoffMs. A greeting sets it back to 0, and so does a loss that takes the case
        // above.
        backoff_ms_ = backoff_ms_ == 0 ? kReconnectMs : std::min(backoff_ms_ * 2, kMaxBackoffMs);
        retry_ms = backoff_ms_;
        break;
      case StreamEndReason::kUser:
      case StreamEndReason::kLoginRefused:
      case StreamEndReason::kLoginCancelled:
      case StreamEndReason::kNetworkDown:
        break;
    }
  }
  // A refused password must not be sent again, so the next login asks for a new one. After a lost
  // connection it is kept, and the reconnect can log in without asking.
  if (reason == StreamEndReason::kLoginRefused) WipePassword();
  if (retry_ms > 0) {
    ScheduleReconnect(retry_ms);
    SetState(StreamClientState::kReconnectWait);
  } else {
    SetState(StreamClientState::kIdle);
  }
  ports_.status.OnConnectionEnded(reason, static_cast<int>(retry_ms));
  if (reason == StreamEndReason::kLoginRefused) ports_.status.OnLoginRefused();
}

void CStreamClient::ScheduleReconnect(int64_t delay_ms) {
  reconnect_armed_ = true;
  loop_.SetTimer(kReconnectTimer, delay_ms, [this] { OnReconnectTimer(); });
}

void CStreamClient::OnReconnectTimer() {
  CallDepth depth(depth_, retired_);
  loop_.KillTimer(kReconnectTimer);
  // Does nothing if the reconnect was cancelled or another connection came up in the meantime.
  if (!reconnect_armed_ || connection_ || pending_.valid()) return;
  reconnect_armed_ = false;
  origin_ = Origin::kReconnect;
  StartAttempt();
}

// ---- Socket work

void CStreamClient::Dispatch() {
  CallDepth depth(depth_, retired_);
  epoll_event events[4];
  // A timeout of 0 only collects what is ready, so the call does not wait. Events are
  // level-triggered: whatever is left unread or unwritten is reported again next time.
  const int n = epoll_wait(epoll_.get(), events, 4, 0);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kPendingTag) {
      if (pending_.valid()) OnConnectReady();
      continue;
    }
    if (!connection_) continue;
    const StreamConnection* conn = connection_.get();
    if ((events[i].events & EPOLLOUT) != 0) WriteReady();
    // Writing can end the connection, and a port may even have started another one; the read event
    // belonged to the old socket. The pointers can be compared because retired connections stay
    // allocated during the call, so a new one cannot reuse the address.
    if (connection_.get() != conn) continue;
    // Hang-ups and errors go to ReadReady too, where recv delivers the cause.
    if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) ReadReady();
  }
}

void CStreamClient::ReadReady() {
  StreamConnection* conn = connection_.get();
  size_t total = 0;
  // The limit lets a busy server's data give way to the event loop's other work. It is checked
  // before each recv, so one call may pass it by up to one buffer.
  while (connection_.get() == conn && total < kReadPerDispatch) {
    const ssize_t n =
        recv(conn->socket.get(), conn->read_buffer.data(), conn->read_buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      total += static_cast<size_t>(n);
      ReceiveBytes({conn->read_buffer.data(), static_cast<size_t>(n)});
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    const int error = n == 0 ? 0 : errno;
    const std::string_view text = CloseText(error);
    if (!text.empty()) ports_.status.OnLogLine(text);
    // The cause decides about the retry. A network that is down gets none. Any other end before
    // the greeting counts as a refusal and backs off; after the greeting, recv returning 0 means
    // the server closed, and an error means the connection was lost.
    if (error == ENETDOWN)
      EndConnection(StreamEndReason::kNetworkDown);
    else if (!conn->greeted)
      EndConnection(StreamEndReason::kRefusedAtLimit);
    else
      EndConnection(error == 0 ? StreamEndReason::kClosedByServer : StreamEndReason::kLost);
    return;
  }
}

void CStreamClient::WriteReady() { Flush(); }

// Queues a request and tries to write it immediately. A refused post ends the connection as
// stalled. Flush can end it too, so true means only that a connection still exists, not that the
// bytes have gone; callers must not use an earlier connection pointer without checking.
bool CStreamClient::Send(protocol::Message message) {
  if (!connection_) return false;
  if (!connection_->queue.Post(std::move(message))) {
    ports_.status.OnLogLine("Send(Fail):the server takes no requests");
    EndConnection(StreamEndReason::kStalled);
    return false;
  }
  Flush();
  return connection_ != nullptr;
}

// Requires a connection. Turns the queue's result into what happens next: a failure ends the
// connection, a full socket arms the writable event and the stall timer, an emptied queue disarms
// both.
void CStreamClient::Flush() {
  StreamConnection& conn = *connection_;
  const CSendQueue::Flushed flushed = conn.queue.Flush();
  switch (flushed.result) {
    case CSendQueue::FlushResult::kFailed: {
      const std::string_view text = CloseText(conn.queue.error());
      if (!text.empty()) ports_.status.OnLogLine(text);
      EndConnection(conn.queue.error() == ENETDOWN ? StreamEndReason::kNetworkDown
                                                   : StreamEndReason::kLost);
      return;
    }
    case CSendQueue::FlushResult::kPending:
      WatchSocket(EPOLLIN | EPOLLOUT);
      // The stall clock restarts with every byte the server takes.
      if (flushed.bytes > 0 || !conn.stall_timer) {
        // A new request alone does not restart the clock. If the server takes nothing, the first
        // deadline holds however many requests are added.
        conn.stall_timer = true;
        loop_.SetTimer(kStallTimer, kStallMs, [this] {
          CallDepth depth(depth_, retired_);
          loop_.KillTimer(kStallTimer);
          if (!connection_ || connection_->queue.IsEmpty()) return;
          ports_.status.OnLogLine("Send(Fail):the server takes no requests");
          EndConnection(StreamEndReason::kStalled);
        });
      }
      return;
    case CSendQueue::FlushResult::kDrained:
      // stall_timer also records that EPOLLOUT is being watched. Leaving it on with an empty queue
      // would wake the loop constantly, as an idle socket is nearly always writable.
      if (conn.stall_timer) {
        conn.stall_timer = false;
        loop_.KillTimer(kStallTimer);
        WatchSocket(EPOLLIN);
      }
      return;
  }
}

void CStreamClient::WatchSocket(uint32_t events) {
  if (connection_)
    EpollSet(epoll_.get(), EPOLL_CTL_MOD, connection_->socket.get(), events, kConnectionTag);
}

// ---- Messages

void CStreamClient::ReceiveBytes(std::span<const uint8_t> bytes) {
  CallDepth depth(depth_, retired_);
  StreamConnection* conn = connection_.get();
  if (conn == nullptr) return;
  size_t pos = 0;
  // One read may carry several messages or part of one; the framer is fed the remainder after each
  // step. The loop stops when handling a message ended the connection, so the old bytes are not
  // applied to a new one.
  while (pos < bytes.size() && connection_.get() == conn) {
    const protocol::ServerMessageFramer::Step step = conn->framer.Feed(bytes.subspan(pos));
    if (step.consumed == 0) break;  // the framer takes at least a byte; never spin
    pos += step.consumed;
    if (step.event == protocol::ServerMessageFramer::Event::kMessage) Handle(step.message);
  }
}

// Drives the set-up exchange, in which each answer triggers the next request: greeting, login
// question, parameters, event-only setting, format, start of the stream. The state checks drop
// answers that arrive outside their step, so a repeated greeting does not restart the login.
void CStreamClient::Handle(const protocol::ServerMessage& message) {
  using namespace protocol;
  StreamConnection& conn = *connection_;
  switch (message.code) {
    case SRV_GREETING:
      if (state_ != StreamClientState::kGreeting) return;
      conn.greeted = true;
      backoff_ms_ = 0;
      SetState(StreamClientState::kLoggingIn);
      if (connection_.get() == &conn) Send(BuildAskLogin());
      return;
    case SRV_LOGIN_REQUIRED:
      OnLoginRequired(message.payload);
      return;
    case SRV_LOGIN_RESULT:
      OnLoginResult(message.payload);
      return;
    case SRV_PARAMS_SET:
      if (state_ == StreamClientState::kSettingUp)
        Send(BuildSetEventOnly(params_.fDisplayEventOnly));
      return;
    case SRV_EVENT_ONLY_SET:
      if (state_ == StreamClientState::kSettingUp) Send(BuildGetFormat());
      return;
    case SRV_FORMAT:
      OnFormat(message.payload);
      return;
    case SRV_KEY_FRAME:
    case SRV_DELTA_FRAME:
      OnPicture(message, message.code == SRV_KEY_FRAME);
      return;
    case SRV_EVENT_START:
    case SRV_EVENT_END:
      OnEvent(message, message.code == SRV_EVENT_START);
      return;
    case SRV_IDLE:
      ports_.pictures.OnActivity();
      return;
    default:
      return;  // unknown codes are ignored
  }
}

void CStreamClient::OnLoginRequired(std::span<const uint8_t> payload) {
  if (state_ != StreamClientState::kLoggingIn || payload.size() < 4) return;
  // Zero means no password is needed, and the exchange goes straight to the parameters.
  if (Word(payload) == 0) {
    SetState(StreamClientState::kSettingUp);
    Send(protocol::BuildSetParams(params_));
    return;
  }
  if (have_password_) {
    SendLogin();
    return;
  }
  ticket_open_ = true;
  // A fresh number for each request makes late answers harmless: once request 4 is open, an answer
  // for request 3 is ignored.
  ++ticket_;
  SetState(StreamClientState::kAwaitingPassword);
  // The port may have disconnected inside SetState, which closes the ticket; then there is nothing
  // left to ask for.
  if (ticket_open_) ports_.password.RequestPassword(ticket_);
}

void CStreamClient::SubmitPassword(uint64_t ticket, std::string_view password) {
  CallDepth depth(depth_, retired_);
  if (!ticket_open_ || ticket != ticket_ || !connection_) return;
  ticket_open_ = false;
  WipePassword();
  password_ = std::string(password);
  have_password_ = true;
  SendLogin();
}

void CStreamClient::CancelPassword(uint64_t ticket) {
  CallDepth depth(depth_, retired_);
  if (!ticket_open_ || ticket != ticket_ || !connection_) return;
  // Closed first, so that EndConnection does not withdraw a request which its own receiver has
  // just cancelled.
  ticket_open_ = false;
  EndConnection(StreamEndReason::kLoginCancelled);
}

void CStreamClient::SendLogin() {
  // The message is built before SetState, since a port that disconnects there wipes password_. A
  // password that BuildLogin cannot put into a message is treated like one the server refused.
  std::optional<protocol::Message> login = protocol::BuildLogin(password_);
  if (!login) {
    EndConnection(StreamEndReason::kLoginRefused);
    return;
  }
  SetState(StreamClientState::kLoggingIn);
  Send(std::move(*login));
}

void CStreamClient::OnLoginResult(std::span<const uint8_t> payload) {
  if (state_ != StreamClientState::kLoggingIn || payload.size() < 4) return;
  // Here zero means refused, whereas in OnLoginRequired it means that no password is needed.
  if (Word(payload) == 0) {
    EndConnection(StreamEndReason::kLoginRefused);
    return;
  }
  SetState(StreamClientState::kSettingUp);
  Send(protocol::BuildSetParams(params_));
}

void CStreamClient::OnFormat(std::span<const uint8_t> payload) {
  StreamConnection* conn = connection_.get();
  // One format per connection: the decoder and the output buffer are set up for it, so a later one
  // is ignored.
  if (state_ != StreamClientState::kSettingUp || conn->decoder_open) return;
  const std::optional<BitmapInfoHeader> format = protocol::DecodeStreamFormat(payload);
  // The stream format is exactly the 40-byte header: no palette, nothing after it.
  if (!format || format->biSize != BitmapInfoHeader::kSize ||
      payload.size() != BitmapInfoHeader::kSize) {
    if (!conn->format_refusal_logged) {
      conn->format_refusal_logged = true;
      ports_.status.OnLogLine("OnMessage(Fail):SRV_FORMAT is not a QV01 stream this viewer takes");
    }
    // The connection stays up in kSettingUp, so a later valid format is still accepted; the flag
    // limits the log to one line per connection.
    return;
  }
  if (!conn->OpenDecoder(*format)) {
    ports_.status.OnLogLine("OnMessage(Fail):DecoderInit");
    return;
  }
  SetState(StreamClientState::kStreaming);
  if (connection_.get() != conn) return;
  // The picture port learns the size before the stream is requested, and so before the first
  // picture can reach it.
  ports_.pictures.OnStreamFormat(format->biWidth, format->biHeight);
  if (connection_.get() != conn) return;
  Send(protocol::BuildStartStream());
}

void CStreamClient::OnPicture(const protocol::ServerMessage& message, bool key) {
  StreamConnection* conn = connection_.get();
  if (!conn->decoder_open) return;
  ports_.pictures.OnActivity();
  if (connection_.get() != conn) return;
  // Recording gets the encoded payload before it is decoded, so a picture the decoder rejects has
  // still been offered to the recording. An empty payload counts as activity and reaches
  // RecordPicture, but goes no further.
  RecordPicture(message.payload, key, message.time);
  if (connection_.get() != conn || message.payload.empty()) return;

  PlanarFrame* frame = nullptr;
  const int used = DecodePicture(&conn->decoder, &frame, message.payload.data(),
                                 static_cast<int>(message.payload.size()));
  if (used < 0 || frame == nullptr) {
    if (!conn->decode_failure_logged) {
      conn->decode_failure_logged = true;
      ports_.status.OnLogLine("OnVideoFrame(Fail):DecodePicture");
    }
    return;
  }
  const int width = conn->format.biWidth;
  const int height = conn->format.biHeight;
  // A picture of another size than the format would not fit the output: skip it.
  if (conn->decoder.width != width || conn->decoder.height != height) {
    if (!conn->size_mismatch_logged) {
      conn->size_mismatch_logged = true;
      ports_.status.OnLogLine("OnVideoFrame(Fail):picture " + std::to_string(conn->decoder.width) +
                              "x" + std::to_string(conn->decoder.height) +
                              " does not match the stream format " + std::to_string(width) + "x" +
                              std::to_string(height));
    }
    return;
  }
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t stride = static_cast<size_t>(frame->stride);
  // Packs the three planes without row padding, Y then U then V. For 320 x 240, Y takes 76800
  // bytes, U starts at 76800 and V at 96000, 115200 bytes in all. The chroma rows are half as long
  // and use half the decoder's stride.
  uint8_t* out = conn->picture.data();
  for (size_t row = 0; row < h; ++row) std::memcpy(out + row * w, frame->y + row * stride, w);
  out += w * h;
  for (const uint8_t* plane : {frame->u, frame->v}) {
    for (size_t row = 0; row < h / 2; ++row)
      std::memcpy(out + row * (w / 2), plane + row * (stride / 2), w / 2);
    out += (w / 2) * (h / 2);
  }
  StreamPicture picture;
  picture.width = width;
  picture.height = height;
  picture.i420 = conn->picture;
  picture.server_time = message.time;
  picture.key = conn->decoder.key_frame != 0;
  ports_.pictures.OnPicture(picture);
}

void CStreamClient::OnEvent(const protocol::ServerMessage& message, bool start) {
  const StreamConnection* conn = connection_.get();
  if (start) {
    // The recording is switched before in_event_ changes and before the event port is told. If
    // that ended the connection, the notice is dropped.
    if (RecordsOnEvents()) StartRecording(true);
    in_event_ = true;
  } else {
    if (RecordsOnEvents()) StopRecording();
    in_event_ = false;
  }
  if (connection_.get() != conn) return;
  ports_.events.OnEventNotice({message.code, message.time});
}

// ---- Settings

void CStreamClient::SetStreamParams(int32_t video_size, int32_t quality, int32_t frame_rate,
                                    bool event_only) {
  // Only stores the values; they reach the server when the set-up exchange next sends
  // BuildSetParams.
  params_.nVideoSize = video_size;
  params_.nQuality = quality;
  params_.nFrameRate = frame_rate;
  params_.fDisplayEventOnly = event_only ? 1 : 0;
}

void CStreamClient::SetDisplayEventOnly(bool on) {
  CallDepth depth(depth_, retired_);
  params_.fDisplayEventOnly = on ? 1 : 0;
  if (!connection_) return;
  // During an event the current recording is left alone; outside one it is stopped before the
  // server hears of the change.
  if (!in_event_) StopRecording();
  Send(protocol::BuildUpdateEventOnly(params_.fDisplayEventOnly));
}

}  // namespace halv::viewer
