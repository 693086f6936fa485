// Longer than most files: accepting, reading, answering, streaming and the timers all work on the
// one client record under the one lock, and read best side by side.
#include "server/core/stream_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "protocol/codes.h"
#include "protocol/event_notice.h"
#include "protocol/messages.h"
#include "server/core/client_encoder.h"
#include "server/core/encode_pool.h"
#include "server/core/outgoing_queue.h"
#include "server/core/server_color_converter.h"

namespace halv::server {

// A finished picture job, on its way back to the loop.
struct EncodeDone {
  uint64_t client = 0;
  // Compared with the client's current serial in HandleDone: a picture made for a stream that has
  // since stopped or restarted is thrown away.
  uint64_t serial = 0;  // the stream it was made for
  // Kept so that a job that found no frame can hand the key picture request back to the client,
  // since Tick cleared the request when it submitted the job.
  bool forced = false;  // a key picture was asked of it
  CClientEncoder::Picture picture;
};

// One viewer's connection, from Accept until RemoveClosed destroys it. The fields are touched
// under the server's mutex only. Encode workers never see the record: a job carries copies of the
// id and serial and its own share of the encoder.
struct StreamClient {
  using Clock = std::chrono::steady_clock;

  // Doubles as the epoll tag of the socket, so it must never equal one of the three fixed tags
  // below. Ids come from a counter and are not handed out again, so a late event or picture for a
  // removed viewer finds nobody.
  uint64_t id = 0;
  UniqueFd socket;
  std::string address;
  int port = 0;
  protocol::RequestFramer framer;
  bool logged_in = false;
  uint64_t generation = 0;  // the access generation it was admitted under
  int failed_logins = 0;
  // A refused login waits for its answer until refusal_due; meanwhile nothing is read, and the
  // bytes read but not yet parsed wait in `held` (at most one read's worth).
  bool paused = false;
  Clock::time_point refusal_due{};
  std::vector<uint8_t> held;
  // Enforced only while a password is required and the client is not admitted; otherwise the value
  // is ignored.
  Clock::time_point login_deadline{};
  int32_t event_only = 0;
  protocol::EventNoticeState notices;
  // Shared with the job under way, so the encoder outlives the record when the viewer leaves in
  // the middle of an encode.
  std::shared_ptr<CClientEncoder> encoder;  // after a successful REQ_SET_PARAMS
  BitmapInfoHeader format;                  // SRV_FORMAT's header; the last picture's size in it
  bool streaming = false;
  uint64_t serial = 0;  // moves on at every start and stop of the stream
  StreamPacer pacer;
  // At most one job per client runs at a time. The flag survives a stop and restart of the stream,
  // so the new stream's first job waits until the old one has come back and the encoder is never
  // used by two workers.
  bool in_flight = false;    // a worker is encoding for it
  bool key_request = false;  // the next picture encoded is a key picture
  OutgoingQueue out;
  // Mirrors whether EPOLLOUT is in the socket's epoll mask, which saves a system call when nothing
  // changes.
  bool watching_writes = false;
  // The last moment bytes left the queue, or the moment the queue stopped being empty. RunTimers
  // measures the stall from here.
  Clock::time_point last_progress{};
  bool closing = false;  // removed at the end of this dispatch
  bool reset = false;    // closed with a reset rather than an orderly end
};

}  // namespace halv::server

namespace halv {

using server::CClientEncoder;
using server::EncodeDone;
using server::StreamClient;

namespace {

constexpr uint64_t kListenerTag = 1;
constexpr uint64_t kWakeTag = 2;
constexpr uint64_t kTimerTag = 3;
constexpr int kMaxEvents = 64;
constexpr int kMaxAcceptsPerDispatch = 32;
// Sixteen full reads of 4096 bytes. Epoll is level-triggered here, so whatever is left in the
// socket is reported again at the next dispatch and one busy viewer cannot hold up the others.
constexpr size_t kReadBudget = 64 * 1024;  // per viewer and dispatch
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);

// The tag comes back with each event and tells Dispatch whose it is. For EPOLL_CTL_MOD the event
// mask replaces the old one, so callers pass the full set they want.
void EpollSet(int epoll, int op, int fd, uint32_t events, uint64_t tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  epoll_ctl(epoll, op, fd, &ev);
}

// Errors of one incoming connection that leave the listener sound.
bool TransientAcceptError(int error) {
  // Linux reports network errors already pending on the new connection through accept, and a
  // firewall rule can give EPERM. They concern that one connection, so AcceptReady goes straight
  // on to the next.
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:
      return true;
    default:
      return false;
  }
}

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

CStreamServer::CStreamServer(StreamServerOptions options)
    : options_(options),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      refusals_(options.refusal_window, options.refusal_addresses),
      pool_(std::make_unique<server::EncodePool>(options.encode_threads)) {
  EpollSet(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), EPOLLIN, kWakeTag);
  EpollSet(epoll_.get(), EPOLL_CTL_ADD, timer_.get(), EPOLLIN, kTimerTag);
}

CStreamServer::~CStreamServer() {
  {
    // The mutex has to be recursive: DropAllClients locks it again while it is held here, as it
    // does from several other methods.
    std::lock_guard lock(mutex_);
    StopListeningLocked();
    DropAllClients();
  }
  // Jobs use this object's done list and wake descriptor as well as the source, so the pool must
  // end before any of these members is destroyed.
  pool_.reset();  // every job ends before the source and the link go
}

int CStreamServer::fd() const { return epoll_.get(); }

// Time for deadlines and pacing. Times of day sent to viewers come from WallSeconds instead, so a
// change of the system clock does not move a deadline.
CStreamServer::Clock::time_point CStreamServer::Now() const {
  return options_.clock ? options_.clock->Now() : Clock::now();
}

uint32_t CStreamServer::WallSeconds() const {
  const std::time_t t = options_.clock ? options_.clock->WallTime() : std::time(nullptr);
  return static_cast<uint32_t>(t);
}

// ---- Wiring

void CStreamServer::AttachStationLink(std::unique_ptr<CStationLink> link) {
  std::lock_guard lock(mutex_);
  auto source = link ? std::make_unique<StationLinkFrameSource>(*link) : nullptr;
  // The order matters. SetFrameSource drops the viewers and waits for the running jobs while the
  // old adapter and link still exist; only then is the adapter replaced, and the link it refers to
  // last.
  SetFrameSource(source.get());
  link_source_ = std::move(source);
  link_ = std::move(link);
}

void CStreamServer::SetFrameSource(IStreamFrameSource* source) {
  std::lock_guard lock(mutex_);
  if (source == source_) return;
  // Clients go first: removing them releases the feed on the old source and leaves nobody to
  // submit new jobs, so the wait below can end. Waiting with mutex_ held does not deadlock,
  // because a finishing job takes only done_mutex_.
  DropAllClients();
  pool_->WaitIdle();  // no job reads the old source any more
  source_ = source;
  feed_requested_ = false;
}

void CStreamServer::SetLogCtrl(IConnectionLog* log) {
  std::lock_guard lock(mutex_);
  log_ = log;
}

void CStreamServer::SetEvents(StreamServerEvents events) {
  std::lock_guard lock(mutex_);
  events_ = std::move(events);
}

// ---- Control

void CStreamServer::SetPort(int port) {
  std::lock_guard lock(mutex_);
  port_ = port;
}

void CStreamServer::SetConnectionLimit(int limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

int CStreamServer::SetSourceFormat(const FormatBlock& format) {
  std::lock_guard lock(mutex_);
  // Both checks come before anything is changed, so a refused format leaves the previous one and
  // its viewers as they were.
  if (!CServerColorConverter::IsAcceptedSource(format.subtype) ||
      !CServerColorConverter::SourceFrameBytes(format.subtype, format.header))
    return -1;
  if (source_format_ && source_format_->Encode() == format.Encode()) return 0;
  // Encoders were made for the old frames: their viewers reconnect and set up afresh.
  for (auto& c : slots_) {
    // Clients that have not set their parameters yet may stay, because their encoder will be
    // created from the new format.
    if (c && c->encoder) Remove(*c, false);
  }
  RemoveClosed();
  source_format_ = format;
  return 1;
}

void CStreamServer::SetEventState(bool in_event) {
  std::lock_guard lock(mutex_);
  in_event_ = in_event;
  const uint32_t now = WallSeconds();
  for (auto& c : slots_) {
    if (!c) continue;
    if (in_event) {
      c->notices.OnEventStarted(now);
    } else {
      c->notices.OnEventEnded();
    }
  }
  ArmTimer();
}

void CStreamServer::StartListening() {
  std::lock_guard lock(mutex_);
  // Listening already as asked: the viewers stay (a station that came back configures again).
  if (listener_.valid() && listen_setting_ == port_ &&
      active_limit_ == std::min(limit_, kMaxSlots)) {
    return;
  }
  StopListeningLocked();
  DropAllClients();
  active_limit_ = std::min(limit_, kMaxSlots);
  UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  int error = 0;
  if (!s.valid()) {
    error = errno;
  } else {
    // Lets the port be bound again at once after a stop, while connections of the previous
    // listener still linger in TIME_WAIT.
    SetOption(s.get(), SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(options_.loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    // The cast to 16 bits above would turn 70000 into 4464, so the range is checked on the
    // original number before bind is reached.
    if (port_ < 0 || port_ > 65535) {
      error = EINVAL;
    } else if (bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
               listen(s.get(), SOMAXCONN) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    // At this point the old listener and its viewers are already gone, so a failed start leaves
    // the server not listening. The handler is called with the mutex held.
    if (events_.listen_failed) events_.listen_failed(port_, error);
    return;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  getsockname(s.get(), reinterpret_cast<sockaddr*>(&bound), &len);
  listening_port_ = ntohs(bound.sin_port);
  listen_setting_ = port_;
  listener_ = std::move(s);
  accept_paused_ = false;
  EpollSet(epoll_.get(), EPOLL_CTL_ADD, listener_.get(), EPOLLIN, kListenerTag);
}

void CStreamServer::StopListening() {
  std::lock_guard lock(mutex_);
  StopListeningLocked();
  DropAllClients();
}

// Closes only the listener; accepted clients live on until the caller drops them. During an accept
// pause the listener is already out of epoll, and the failing removal is ignored.
void CStreamServer::StopListeningLocked() {
  if (!listener_.valid()) return;
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
  listener_.reset();
  listening_port_ = 0;
  accept_paused_ = false;
}

bool CStreamServer::IsListening() const {
  std::lock_guard lock(mutex_);
  return listener_.valid();
}

int CStreamServer::ListeningPort() const {
  std::lock_guard lock(mutex_);
  return listening_port_;
}

void CStreamServer::OnAccessChanged(uint64_t generation) {
  std::lock_guard lock(mutex_);
  for (auto& c : slots_) {
    // When the generation moves from 1 to 2, a session admitted under 1 goes and one that has
    // already logged in under 2 stays. Clients not logged in yet also stay and may still log in.
    if (c && c->logged_in && c->generation < generation) Remove(*c, false);
  }
  RemoveClosed();
}

// Marks every client and destroys the records at once, so no caller may hold a Client reference
// across this call.
void CStreamServer::DropAllClients() {
  std::lock_guard lock(mutex_);
  for (auto& c : slots_) {
    if (c) Remove(*c, false);
  }
  RemoveClosed();
}

void CStreamServer::RefreshLog() {
  std::lock_guard lock(mutex_);
  if (!log_) return;
  for (auto& c : slots_) {
    if (c && !c->closing) log_->AddRow(c->id, std::time(nullptr), c->address, c->port);
  }
}

int CStreamServer::ClientCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const auto& c) { return c && !c->closing; }));
}

// ---- Loop

void CStreamServer::Run(std::stop_token stop) {
  // The epoll descriptor itself becomes readable when one of its members is ready. The 50 ms limit
  // is there for the stop token, which nothing else would wake the poll for.
  while (!stop.stop_requested()) {
    pollfd p{fd(), POLLIN, 0};
    poll(&p, 1, 50);
    Dispatch();
  }
}

// One pass without waiting: socket events, finished pictures, timers, then removal. Clients closed
// on the way are only marked, so references stay valid until RemoveClosed.
void CStreamServer::Dispatch() {
  std::lock_guard lock(mutex_);
  epoll_event events[kMaxEvents];
  const int n = epoll_wait(epoll_.get(), events, kMaxEvents, 0);
  for (int i = 0; i < n; ++i) {
    const uint64_t tag = events[i].data.u64;
    const uint32_t ev = events[i].events;
    if (tag == kListenerTag) {
      AcceptReady();
    } else if (tag == kWakeTag || tag == kTimerTag) {
      uint64_t count = 0;
      const int f = tag == kWakeTag ? wake_.get() : timer_.get();
      // Reading resets the counter of the eventfd or timerfd; left unread, the descriptor would
      // stay ready and the loop would spin. One read covers any number of finished jobs.
      [[maybe_unused]] const ssize_t r = read(f, &count, sizeof count);
    } else if (Client* c = FindClient(tag)) {
      if (c->closing) continue;
      if (c->paused) {
        // Only a hang-up is watched for while a refusal waits: the peer is gone.
        if (ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) Remove(*c, false);
      } else if (ev & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        ReadReady(*c);
      }
      if (!c->closing && (ev & EPOLLOUT)) Flush(*c);
    }
  }
  std::vector<EncodeDone> done;
  {
    std::lock_guard done_lock(done_mutex_);
    // Taken after the wake descriptor was read. A job that finishes after this swap writes to it
    // again, so its picture is picked up by the next dispatch. Swapping keeps the workers' lock
    // short.
    done.swap(done_);
  }
  for (auto& d : done) HandleDone(std::move(d));
  // Runs after the finished pictures so that a client whose job has just ended can start its next
  // one in the same pass. ArmTimer comes last because it needs the state all these steps leave
  // behind.
  RunTimers(Now());
  RemoveClosed();
  ArmTimer();
}

void CStreamServer::AcceptReady() {
  for (int i = 0; i < kMaxAcceptsPerDispatch && listener_.valid(); ++i) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int s = accept4(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len,
                          SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (TransientAcceptError(error)) continue;
      // Out of descriptors or memory (or anything else): the pending connection stays queued;
      // accepting resumes shortly instead of spinning on it.
      epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
      // With the listener out of epoll, RunTimers adds it again once accept_resume_ has passed.
      accept_paused_ = true;
      accept_resume_ = Now() + kAcceptBackOff;
      return;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    Accept(UniqueFd(s), text, ntohs(addr.sin_port));
  }
}

void CStreamServer::Accept(UniqueFd socket, std::string address, int port) {
  int slot = -1;
  // Takes the lowest free slot below the limit. A client marked closing still fills its slot until
  // RemoveClosed runs. Without a source nobody is accepted.
  if (source_ && active_limit_ > 0) {
    for (int i = 0; i < active_limit_; ++i) {
      if (!slots_[static_cast<size_t>(i)]) {
        slot = i;
        break;
      }
    }
  }
  if (slot < 0) {
    socket.reset();
    if (events_.refused) events_.refused(address, port);
    return;
  }
  auto client = std::make_unique<Client>();
  client->id = next_id_++;
  client->address = std::move(address);
  client->port = port;
  client->socket = std::move(socket);
  const int s = client->socket.get();
  SetOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
  // A peer that vanished silently is noticed after about two minutes: 60 s of quiet, then 6
  // unanswered probes 10 s apart.
  SetOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(s, IPPROTO_TCP, TCP_KEEPIDLE, 60);
  SetOption(s, IPPROTO_TCP, TCP_KEEPINTVL, 10);
  SetOption(s, IPPROTO_TCP, TCP_KEEPCNT, 6);
  const auto now = Now();
  // Without a password the client counts as logged in from the start. The generation is still
  // recorded, so that OnAccessChanged can remove it when a password becomes required later.
  if (!source_->PasswordRequired()) {
    client->logged_in = true;
    client->generation = source_->AccessGeneration();
  }
  client->login_deadline = now + options_.login_deadline;
  EpollSet(epoll_.get(), EPOLL_CTL_ADD, s, EPOLLIN, client->id);
  Client& c = *client;
  slots_[static_cast<size_t>(slot)] = std::move(client);
  if (log_)
    log_->AddRow(c.id, options_.clock ? options_.clock->WallTime() : std::time(nullptr), c.address,
                 c.port);
  // Sent only once the client is in its slot and registered with epoll, because Send may have to
  // change the epoll mask or mark the client for removal.
  Send(c, protocol::BuildGreeting(WallSeconds(), protocol::kGreetingWord));
}

CStreamServer::Client* CStreamServer::FindClient(uint64_t id) {
  for (auto& c : slots_) {
    if (c && c->id == id) return c.get();
  }
  return nullptr;
}

bool CStreamServer::PasswordRequired() const { return source_ && source_->PasswordRequired(); }

// Compares with the source's generation at the time of asking, so an outdated session is refused
// new work even before OnAccessChanged has removed it.
bool CStreamServer::Admitted(const Client& client) const {
  return source_ && client.logged_in && client.generation >= source_->AccessGeneration();
}

// ---- Requests

void CStreamServer::ReadReady(Client& client) {
  uint8_t buffer[4096];
  size_t budget = kReadBudget;
  // A request handled by Parse can close or pause the client, so both are checked before each
  // read. Unread bytes stay in the socket.
  while (budget > 0 && !client.closing && !client.paused) {
    const ssize_t n = read(client.socket.get(), buffer, sizeof buffer);
    if (n == 0) {
      Remove(client, false);  // the viewer closed (or half-closed) its end
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Remove(client, false);
      return;
    }
    budget -= std::min(budget, static_cast<size_t>(n));
    Parse(client, std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
  }
}

void CStreamServer::Parse(Client& client, std::span<const uint8_t> bytes) {
  while (!bytes.empty() && !client.closing && !client.paused) {
    auto step = client.framer.Feed(bytes);
    // The framer takes as many bytes as it needs and may hand out a request before the end of the
    // input, so the rest goes round again.
    bytes = bytes.subspan(step.consumed);
    if (step.request) {
      HandleRequest(client, *step.request);
      step.request->WipeLogin();
    }
  }
  // A refused login stops the loop in the middle of the input. The requests behind it are kept and
  // parsed in order after the answer has gone out.
  if (client.paused && !client.closing) client.held.assign(bytes.begin(), bytes.end());
}

void CStreamServer::Refuse(Client& client) {
  const auto now = Now();
  ++client.failed_logins;
  // The larger of this connection's count and the address's count decides, so reconnecting does
  // not bring the delay back to its start. With a refusal delay of 500 ms and a maximum of 3 s, a
  // third refusal waits 1.5 s and a tenth 3 s.
  const int count = std::max(client.failed_logins, refusals_.Add(client.address, now));
  if (events_.login_refused) events_.login_refused(client.address, client.port);
  const auto delay = std::min<std::chrono::milliseconds>(options_.refusal_delay * count,
                                                         options_.max_refusal_delay);
  client.paused = true;
  client.refusal_due = now + delay;
  // Swaps EPOLLIN for EPOLLRDHUP. Input still waiting in the socket would otherwise wake the loop
  // constantly during the pause.
  Watch(client);
}

void CStreamServer::AnswerRefusal(Client& client) {
  // Cleared before Send, since Send can end in Watch, which derives the epoll mask from this flag.
  client.paused = false;
  Send(client, protocol::BuildLoginResult(false, WallSeconds()));
  if (client.closing) return;
  if (client.failed_logins >= options_.max_failed_logins) {
    Flush(client);
    Remove(client, false);
    return;
  }
  Watch(client);
  // Moved out first because Parse may meet another bad login and assign to client.held, which must
  // not be the memory it is reading from.
  std::vector<uint8_t> held = std::move(client.held);
  client.held.clear();
  Parse(client, held);
  std::fill(held.begin(), held.end(), uint8_t{0});  // it may hold a password
}

void CStreamServer::HandleRequest(Client& client, const protocol::Request& request) {
  using namespace protocol;
  const uint32_t now = WallSeconds();
  switch (request.code) {
    case REQ_GET_FORMAT:
      if (Admitted(client) && client.encoder) Send(client, BuildFormat(client.format, now));
      // Requests that are not allowed yet get no answer at all, here and in the cases below.
      break;
    case REQ_START_STREAM:
      if (Admitted(client) && client.encoder && !client.streaming) StartStream(client);
      break;
    case REQ_STOP_STREAM:
      StopStream(client);
      break;
    case REQ_KEY_FRAME:
      // Only a flag, so several requests before the next picture cost one key picture.
      client.key_request = true;
      break;
    case REQ_SET_PARAMS:
      if (Admitted(client)) SetStreamParams(client, request.params);
      break;
    case REQ_SET_EVENT_ONLY:
      client.event_only = request.flag;
      Send(client, BuildEventOnlySet(now));
      break;
    case REQ_UPDATE_EVENT_ONLY:
      client.event_only = request.flag;
      break;
    case REQ_ASK_LOGIN:
      Send(client, BuildLoginRequired(PasswordRequired(), now));
      break;
    case REQ_LOGIN: {
      std::optional<uint64_t> generation;
      if (source_ && !source_->PasswordRequired()) {
        generation = source_->AccessGeneration();  // the payload is not even looked at
      } else if (auto typed = request.typed(); source_ && typed) {
        generation = source_->CheckLogin(
            std::string_view(reinterpret_cast<const char*>(typed->data()), typed->size()));
      }
      if (!generation) {
        Refuse(client);  // answered after the delay
        break;
      }
      client.logged_in = true;
      client.generation = *generation;
      refusals_.Clear(client.address);
      Send(client, BuildLoginResult(true, now));
      break;
    }
    default:
      break;
  }
}

void CStreamServer::SetStreamParams(Client& client, const protocol::StreamParams& params) {
  if (!source_format_) return;
  // The encoder is made once per connection. A later request with other parameters is answered too
  // but keeps the existing encoder, and a request that cannot be met gets no answer.
  if (!client.encoder) {
    const auto setup = server::MapStreamParams(params, *source_format_, options_.max_frame_rate);
    if (!setup) return;
    auto encoder = CClientEncoder::Create(*setup, *source_format_);
    if (!encoder) return;
    client.format = encoder->StreamFormat();
    client.pacer = server::StreamPacer(server::FrameInterval(setup->frame_rate));
    client.encoder = std::move(encoder);
  }
  Send(client, protocol::BuildParamsSet(WallSeconds()));
}

void CStreamServer::StartStream(Client& client) {
  client.streaming = true;
  // Start and stop both move the serial. If a stream with serial 1 stops and starts again, the new
  // one has serial 3, and a picture still being encoded for 1 no longer matches.
  ++client.serial;
  client.key_request = true;  // a viewer's first picture stands alone
  client.pacer.Start(Now());
  client.notices.OnStreamStarted(in_event_, WallSeconds());
  UpdateFeed();
}

void CStreamServer::StopStream(Client& client) {
  if (!client.streaming) return;
  client.streaming = false;
  ++client.serial;  // a picture still being encoded is not sent
  UpdateFeed();
}

// Tells the source only when the answer to "does any viewer stream" changes: the first viewer
// requests the feed, the last one releases it.
void CStreamServer::UpdateFeed() {
  if (!source_) return;
  const bool wanted = std::any_of(slots_.begin(), slots_.end(),
                                  [](const auto& c) { return c && !c->closing && c->streaming; });
  if (wanted && !feed_requested_) {
    source_->RequestFeed();
  } else if (!wanted && feed_requested_) {
    source_->ReleaseFeed();
  }
  feed_requested_ = wanted;
}

// ---- Streams

void CStreamServer::Tick(Client& client, Clock::time_point now) {
  if (auto notice = client.notices.TakePending()) {
    Send(client, notice->code == protocol::SRV_EVENT_START ? protocol::BuildEventStart(notice->time)
                                                           : protocol::BuildEventEnd(notice->time));
  }
  // Told to the pacer before the early returns, so an interval spent on an idle message or lost to
  // a full queue counts as well.
  client.pacer.Began(now);
  // Sending the notice may have marked the client for removal.
  if (client.closing) return;
  if (client.notices.IdleInsteadOfPicture(client.event_only != 0)) {
    Send(client, protocol::BuildIdle(WallSeconds()));
    if (log_) log_->AddStats(client.id, 0, 0);
    return;
  }
  if (!client.out.PictureRoom()) {
    client.key_request = true;  // this interval's picture is lost to the slow reader
    return;
  }
  const bool force = std::exchange(client.key_request, false);
  client.in_flight = true;
  // The job runs without mutex_, so it gets copies instead of the client record. The plain source
  // pointer stays valid because SetFrameSource and the destructor wait for the jobs before the
  // source goes.
  pool_->Submit([this, id = client.id, serial = client.serial, force, encoder = client.encoder,
                 source = source_] {
    EncodeDone done{id, serial, force, encoder->EncodeNext(*source, force)};
    {
      std::lock_guard lock(done_mutex_);
      // Stored before the wake-up is written; the other way round the loop could wake, find the
      // list empty and sleep on.
      done_.push_back(std::move(done));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = write(wake_.get(), &one, sizeof one);
  });
}

void CStreamServer::HandleDone(EncodeDone done) {
  Client* client = FindClient(done.client);
  if (!client || client->closing) return;
  // Cleared before the serial is checked: even an outdated picture means the encoder is free
  // again, and a restarted stream waits for exactly that.
  client->in_flight = false;
  if (done.serial != client->serial || !client->streaming) return;
  switch (done.picture.outcome) {
    case CClientEncoder::Outcome::kNoFrame:
      // Nothing was encoded, so an ordinary job needs no follow-up; only a key picture that was
      // asked for is still owed.
      if (done.forced) client->key_request = true;
      break;
    case CClientEncoder::Outcome::kFailed:
      client->key_request = true;
      break;
    case CClientEncoder::Outcome::kPicture:
      if (!client->out.PictureRoom()) {
        // The encoder has already moved past the picture dropped here, so the next one must stand
        // alone for the viewer to decode it.
        client->key_request = true;
        break;
      }
      client->format.biSizeImage = done.picture.bytes;
      // Starts the stall clock with the first waiting bytes. Otherwise a viewer quiet for longer
      // than stall_timeout could be removed as soon as one send found the socket full.
      if (client->out.empty()) client->last_progress = Now();
      client->out.PushPicture(std::move(done.picture.message));
      if (log_) log_->AddStats(client->id, 1, done.picture.bytes);
      Flush(*client);
      break;
  }
}

// ---- Sending

void CStreamServer::Send(Client& client, protocol::Message message) {
  if (client.closing) return;
  if (client.out.empty()) client.last_progress = Now();
  if (!client.out.PushControl(std::move(message))) {
    Remove(client, true);  // it sends requests and reads none of the answers
    return;
  }
  Flush(client);
}

// Sends until the queue is empty or the socket is full. In the second case EPOLLOUT is switched on
// and Dispatch calls here again; it is switched off once the queue is empty, as a writable socket
// would otherwise wake the loop endlessly.
void CStreamServer::Flush(Client& client) {
  while (!client.out.empty() && !client.closing) {
    const auto front = client.out.Front();
    const ssize_t n =
        send(client.socket.get(), front.data(), front.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      client.out.Consume(static_cast<size_t>(n));
      client.last_progress = Now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Remove(client, false);  // reset, broken pipe or any other failure
    return;
  }
  WatchWrites(client, !client.out.empty());
}

void CStreamServer::WatchWrites(Client& client, bool on) {
  if (client.closing || client.watching_writes == on) return;
  client.watching_writes = on;
  Watch(client);
}

void CStreamServer::Watch(Client& client) {
  if (client.closing) return;
  const uint32_t input = client.paused ? uint32_t{EPOLLRDHUP} : uint32_t{EPOLLIN};
  EpollSet(epoll_.get(), EPOLL_CTL_MOD, client.socket.get(),
           input | (client.watching_writes ? uint32_t{EPOLLOUT} : 0u), client.id);
}

// ---- Removal and time

void CStreamServer::Remove(Client& client, bool reset) {
  if (client.closing) return;
  client.closing = true;
  client.reset = reset;
  client.streaming = false;
}

void CStreamServer::RemoveClosed() {
  bool any = false;
  for (auto& c : slots_) {
    if (!c || !c->closing) continue;
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c->socket.get(), nullptr);
    if (c->reset) {
      // Linger on with a time of zero makes close discard unsent data and send a reset.
      linger l{1, 0};  // a reset: the viewer learns at once that the connection is gone
      setsockopt(c->socket.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    if (log_) log_->RemoveRow(c->id);
    c.reset();  // closes the socket; a picture job under way keeps its encoder until it ends
    any = true;
  }
  // Done once after the loop, when the removed viewers no longer count, so dropping several of
  // them switches the feed at most once.
  if (any) UpdateFeed();
}

void CStreamServer::RunTimers(Clock::time_point now) {
  if (accept_paused_ && listener_.valid() && now >= accept_resume_) {
    accept_paused_ = false;
    EpollSet(epoll_.get(), EPOLL_CTL_ADD, listener_.get(), EPOLLIN, kListenerTag);
  }
  const bool required = PasswordRequired();
  for (auto& slot : slots_) {
    if (!slot || slot->closing) continue;
    Client& c = *slot;
    if (required && !Admitted(c) && now >= c.login_deadline) {
      Remove(c, false);
      continue;
    }
    if (!c.out.empty() && now - c.last_progress >= options_.stall_timeout) {
      Remove(c, true);
      continue;
    }
    // Answering parses the held bytes as well, which can start a stream, pause the client again or
    // close it; hence the check that follows.
    if (c.paused && now >= c.refusal_due) AnswerRefusal(c);
    if (c.closing) continue;
    if (c.streaming && !c.in_flight && c.pacer.Due(now)) Tick(c, now);
  }
}

// Looks for the earliest moment RunTimers would act on. The conditions here must match those
// there: a missing one delays the action until some other event, an extra one wakes the loop for
// nothing.
void CStreamServer::ArmTimer() {
  std::optional<Clock::time_point> next;
  auto consider = [&next](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (accept_paused_) consider(accept_resume_);
  const bool required = PasswordRequired();
  for (auto& slot : slots_) {
    if (!slot || slot->closing) continue;
    const Client& c = *slot;
    if (required && !Admitted(c)) consider(c.login_deadline);
    if (c.paused) consider(c.refusal_due);
    if (!c.out.empty()) consider(c.last_progress + options_.stall_timeout);
    if (c.streaming && !c.in_flight) consider(c.pacer.due());
  }
  itimerspec timer_value{};
  if (next) {
    // A deadline already past would give zero or less, and a zero it_value disarms a timerfd, so
    // at least 100 microseconds are asked for.
    const auto wait = std::max<Clock::duration>(*next - Now(), std::chrono::microseconds(100));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    // A wait of 1.25 s is 1250000000 ns and becomes 1 s and 250000000 ns; tv_nsec must stay below
    // one thousand million.
    timer_value.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    timer_value.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  // The time is relative to now. With nothing to wait for the value is still all zero, which
  // switches the timer off.
  timerfd_settime(timer_.get(), 0, &timer_value, nullptr);
}

}  // namespace halv
