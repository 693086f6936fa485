/*
 * Carries an SMTP connection's bytes over a non-blocking socket, in the clear or through OpenSSL,
 * and maps system and TLS outcomes to Result. Connect comes first; StartTls may then wrap the open
 * socket, and once ssl_ is set SendAll and Receive go through TLS. They try the call first and
 * wait only when it would block, in WaitOn, which polls the socket together with the cancel
 * descriptor. Name lookups run on a detached thread through RunBlocking. A cancel lasts until
 * ClearCancel, also across Close and a new Connect.
 */
#include "station/notify/smtp_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "station/notify/smtp_text.h"

namespace halv {

namespace {

// What a name lookup found, shared between the thread that runs it and the connect that waits
// for it; a lookup given up on frees it on its thread.
struct NameLookup {
  std::mutex mutex;
  // Starts as a failure, so a lookup that threw before storing its result reads as failed.
  int status = EAI_AGAIN;
  addrinfo* found = nullptr;
  NameLookup() = default;
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;
  ~NameLookup() {
    // Frees only a list nobody took; Connect takes it by leaving null here.
    if (found) freeaddrinfo(found);
  }
};

using Clock = SmtpTransport::Clock;

// Rounds down, so within the last millisecond poll returns at once and WaitOn loops until the
// deadline has passed. The cap of 1,000,000 ms keeps the value inside int; a poll that ends there
// just starts another round.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left.count(), 1'000'000));
}

// OpenSSL writes to the socket with write(2), in the handshake and in reads as well as in writes:
// a peer that closed would raise SIGPIPE, which ends a program that does not ignore it. Holds the
// signal back on this thread for one call and drops one it raised, whatever the program ignores.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Remembered so that the destructor does not swallow a SIGPIPE that was pending before this
    // guard.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    // The signal must be taken before the old mask comes back, or unblocking would deliver it. The
    // zero timeout keeps sigtimedwait from blocking.
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{};
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

// Reports the oldest entry of this thread's error queue and empties the rest, so that leftovers do
// not colour the next TLS call's result.
std::string OpenSslError() {
  std::array<char, 256> text{};
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "TLS error";
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

}  // namespace

// The deleters are defined here because the header sees only OpenSSL's forward declarations.
void SmtpTransport::SslCtxFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
void SmtpTransport::SslFree::operator()(SSL* ssl) const { SSL_free(ssl); }

// If this descriptor cannot be created, WaitOn answers kCancelled instead of starting a wait that
// no cancel could end.
SmtpTransport::SmtpTransport() : cancel_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SmtpTransport::~SmtpTransport() { Close(); }

void SmtpTransport::Cancel() {
  // The flag stops loops that never have to wait, such as a send the socket keeps accepting; the
  // descriptor wakes a thread already inside poll.
  cancelled_.store(true);
  const uint64_t one = 1;
  // A full counter still wakes every poll; nothing else can fail here.
  if (cancel_fd_.valid() && ::write(cancel_fd_.get(), &one, sizeof one) < 0) return;
}

void SmtpTransport::ClearCancel() {
  uint64_t count = 0;
  cancelled_.store(false);
  // One read sets the counter back to zero however many cancels were written. With none pending
  // the non-blocking read fails, which changes nothing.
  if (cancel_fd_.valid() && ::read(cancel_fd_.get(), &count, sizeof count) < 0) return;
}

SmtpTransport::Result SmtpTransport::WaitOn(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (cancelled_.load() || !cancel_fd_.valid()) return Result::kCancelled;
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{cancel_fd_.get(), POLLIN, 0}};
    // The time left is worked out anew in each round, so interrupting signals do not stretch the
    // wait. A deadline already past still gets one poll with timeout 0, which finds a descriptor
    // that is ready now.
    const int ready = ::poll(fds.data(), fds.size(), RemainingMs(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Result::kFailed;
    }
    // Checked before the other descriptor, so a cancel wins when both are ready.
    if (fds[1].revents != 0) return Result::kCancelled;
    if (fds[0].revents != 0) return Result::kOk;  // errors and hang-ups show in the next call
    if (Clock::now() >= deadline) return Result::kTimeout;
  }
}

SmtpTransport::Result SmtpTransport::RunBlocking(std::shared_ptr<BlockingRun>& run,
                                                 std::function<void()> work,
                                                 Clock::time_point deadline) {
  // A run already there is waited for as it is and `work` is ignored, even if that run finished
  // long ago; a caller that wants a new call must empty `run` first.
  if (!run) {
    if (cancelled_.load()) return Result::kCancelled;
    auto started = std::make_shared<BlockingRun>();
    started->done.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!started->done.valid()) return Result::kFailed;
    try {
      // The thread holds its own share of the run, so the descriptor stays open for its write even
      // after the caller has dropped `run`.
      std::thread([started, work = std::move(work)] {
        try {
          work();
        } catch (...) {  // what a call that threw found is what it left behind
        }
        const uint64_t one = 1;
        if (::write(started->done.get(), &one, sizeof one) < 0) return;
      }).detach();
    } catch (const std::system_error&) {
      return Result::kFailed;
    }
    // Set only once the thread has started, so a failed start leaves `run` empty and a later call
    // can try again.
    run = std::move(started);
  }
  // The counter is never read: a finished run stays readable for every later wait.
  return WaitOn(run->done.get(), POLLIN, deadline);
}

// Tries the addresses in the resolver's order under one deadline shared with the lookup. A refused
// address leads to the next one; a timeout or cancel while connecting ends the whole attempt.
SmtpTransport::Result SmtpTransport::Connect(const std::string& host, uint16_t port,
                                             Clock::time_point deadline, std::string& error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  const auto lookup = std::make_shared<NameLookup>();
  std::shared_ptr<BlockingRun> run;
  const Result resolved = RunBlocking(
      run,
      [lookup, host, service = std::to_string(port), hints] {
        addrinfo* result = nullptr;
        const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->status = status;
        lookup->found = result;
      },
      deadline);
  if (resolved != Result::kOk) {
    if (resolved == Result::kTimeout) error = "the server's name was not resolved in time";
    if (resolved == Result::kFailed)
      error = "cannot resolve the server's name: no thread to run on";
    return resolved;
  }
  addrinfo* found = nullptr;
  int status = EAI_AGAIN;
  {
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    status = lookup->status;
    // Taking the pointer out moves ownership to `list` below, so the lookup's destructor does not
    // free it a second time.
    found = std::exchange(lookup->found, nullptr);
  }
  if (status != 0 || !found) {
    if (found) freeaddrinfo(found);
    error = std::string("cannot resolve the server's name: ") + gai_strerror(status);
    return Result::kFailed;
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  // Set in advance for the case that the loop runs out of addresses; a success clears it.
  error = "no address of the server takes a connection";
  for (const addrinfo* address = found; address; address = address->ai_next) {
    socket_.reset(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address->ai_protocol));
    if (!socket_.valid()) continue;
    if (::connect(socket_.get(), address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        socket_.reset();
        continue;
      }
      const Result waited = Wait(POLLOUT, deadline);
      if (waited != Result::kOk) {
        socket_.reset();
        if (waited == Result::kTimeout) error = "the connection timed out";
        return waited;
      }
      // Being writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
      int so_error = 0;
      socklen_t size = sizeof so_error;
      if (getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &so_error, &size) != 0 || so_error != 0) {
        socket_.reset();
        continue;
      }
    }
    // Lets short commands go out without waiting for earlier data to be acknowledged. A failure is
    // ignored, since the connection works without it.
    const int on = 1;
    setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    error.clear();
    return Result::kOk;
  }
  return Result::kFailed;
}

// Must follow the failed TLS call directly, because SSL_get_error looks at this thread's error
// queue. kOk means the socket is ready and the same call is to be repeated. The direction waited
// for is the one OpenSSL names, so a read may wait to write.
SmtpTransport::Result SmtpTransport::TlsStep(int ret, Clock::time_point deadline) {
  switch (SSL_get_error(ssl_.get(), ret)) {
    case SSL_ERROR_WANT_READ:
      return Wait(POLLIN, deadline);
    case SSL_ERROR_WANT_WRITE:
      return Wait(POLLOUT, deadline);
    case SSL_ERROR_ZERO_RETURN:
      return Result::kClosed;
    case SSL_ERROR_SYSCALL:
      // With no queued error and errno still 0, the peer is taken to have closed; callers set
      // errno to 0 before the TLS call for this test.
      return ERR_peek_error() == 0 && errno == 0 ? Result::kClosed : Result::kFailed;
    default:
      return Result::kFailed;
  }
}

// Needs the open socket from Connect. On failure ssl_ is left empty, so tls() stays false, while
// the socket remains open for the caller to close.
SmtpTransport::Result SmtpTransport::StartTls(const std::string& host,
                                              const SmtpTlsSettings& settings,
                                              Clock::time_point deadline, std::string& error) {
  ERR_clear_error();
  ctx_.reset(SSL_CTX_new(TLS_client_method()));
  if (!ctx_) {
    error = OpenSslError();
    return Result::kFailed;
  }
  SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
  const bool trusted =
      settings.ca_file.empty()
          ? SSL_CTX_set_default_verify_paths(ctx_.get()) == 1
          : SSL_CTX_load_verify_locations(ctx_.get(), settings.ca_file.c_str(), nullptr) == 1;
  // A store that did not load matters only when the certificate is verified.
  if (!trusted && !settings.accept_unverified) {
    error = "cannot load the trusted certificates: " + OpenSslError();
    return Result::kFailed;
  }
  SSL_CTX_set_verify(ctx_.get(), settings.accept_unverified ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                     nullptr);
  ssl_.reset(SSL_new(ctx_.get()));
  if (!ssl_ || SSL_set_fd(ssl_.get(), socket_.get()) != 1) {
    error = OpenSslError();
    ssl_.reset();
    return Result::kFailed;
  }
  const bool literal = IsIpLiteral(host);
  if (!literal) SSL_set_tlsext_host_name(ssl_.get(), host.c_str());
  // A valid chain alone would also fit another host's certificate, so the expected host is made
  // part of the verification: an address literal against the certificate's IP entries, a name
  // against its names.
  if (!settings.accept_unverified) {
    const int set = literal
                        ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), host.c_str())
                        : SSL_set1_host(ssl_.get(), host.c_str());
    if (set != 1) {
      error = "cannot set the name to check: " + OpenSslError();
      ssl_.reset();
      return Result::kFailed;
    }
  }
  for (;;) {
    errno = 0;
    int ret = 0;
    {
      const SigpipeGuard guard;  // the handshake writes too
      ret = SSL_connect(ssl_.get());
    }
    if (ret == 1) return Result::kOk;
    const Result step = TlsStep(ret, deadline);
    if (step == Result::kOk) continue;
    // Read before ssl_ is reset, and reported first, because a refused certificate would otherwise
    // show only as a general handshake failure.
    const long verify = SSL_get_verify_result(ssl_.get());
    if (verify != X509_V_OK)
      error = std::string("the server's certificate is refused: ") +
              X509_verify_cert_error_string(verify);
    else if (step == Result::kTimeout)
      error = "the TLS handshake timed out";
    else if (step == Result::kClosed)
      error = "the server closed the connection during the TLS handshake";
    else
      error = "the TLS handshake failed: " + OpenSslError();
    ssl_.reset();
    return step == Result::kOk ? Result::kFailed : step;
  }
}

SmtpTransport::Result SmtpTransport::SendAll(std::string_view bytes, Clock::time_point deadline) {
  if (!socket_.valid()) return Result::kClosed;
  while (!bytes.empty()) {
    if (cancelled_.load()) return Result::kCancelled;
    if (ssl_) {
      const SigpipeGuard guard;
      size_t written = 0;
      errno = 0;
      // OpenSSL expects a repeated write to pass the same buffer and length; `bytes` moves on only
      // after a success, which keeps that so.
      const int ret = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written);
      if (ret == 1) {
        bytes.remove_prefix(written);
        continue;
      }
      const Result step = TlsStep(ret, deadline);
      if (step != Result::kOk) return step;
      continue;
    }
    const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      // The socket may take only a part: of 1024 bytes with 600 taken, 424 go into the next round.
      bytes.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      const Result waited = Wait(POLLOUT, deadline);
      if (waited != Result::kOk) return waited;
    } else {
      return errno == EPIPE || errno == ECONNRESET ? Result::kClosed : Result::kFailed;
    }
  }
  return Result::kOk;
}

SmtpTransport::Result SmtpTransport::Receive(std::span<char> out, size_t& got,
                                             Clock::time_point deadline) {
  got = 0;
  if (!socket_.valid()) return Result::kClosed;
  // A read into no space would return 0 and look like a closed connection.
  if (out.empty()) return Result::kFailed;
  for (;;) {
    if (cancelled_.load()) return Result::kCancelled;
    // Reading comes before waiting: OpenSSL may already hold decrypted bytes that poll on the
    // socket would not show.
    if (ssl_) {
      errno = 0;
      int ret = 0;
      {
        const SigpipeGuard guard;  // a read may answer the server (a key update) with a write
        ret = SSL_read_ex(ssl_.get(), out.data(), out.size(), &got);
      }
      if (ret == 1) return Result::kOk;
      const Result step = TlsStep(ret, deadline);
      if (step != Result::kOk) return step;
      continue;
    }
    const ssize_t read = ::recv(socket_.get(), out.data(), out.size(), 0);
    if (read > 0) {
      got = static_cast<size_t>(read);
      return Result::kOk;
    }
    if (read == 0) return Result::kClosed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      const Result waited = Wait(POLLIN, deadline);
      if (waited != Result::kOk) return waited;
      continue;
    }
    return errno == ECONNRESET ? Result::kClosed : Result::kFailed;
  }
}

// Works in the clear and under TLS alike, as Receive picks the way. A close, an error or a cancel
// ends the loop without being reported, and the socket is left open.
void SmtpTransport::DiscardPending(size_t limit) {
  std::array<char, 1024> buffer{};
  size_t dropped = 0;
  while (socket_.valid() && dropped < limit) {
    size_t got = 0;
    // A deadline already past: only what is there now is read.
    if (Receive(buffer, got, Clock::now()) != Result::kOk || got == 0) break;
    dropped += got;
  }
}

// The close notice needs the socket, so TLS is ended and freed before the descriptor goes. Calling
// it again is harmless, as Connect and the destructor do without asking whether a connection is
// open.
void SmtpTransport::Close() {
  if (ssl_) {
    const SigpipeGuard guard;
    SSL_shutdown(ssl_.get());  // one close notice, sent without waiting for the server's
  }
  ssl_.reset();
  ctx_.reset();
  if (socket_.valid()) ::shutdown(socket_.get(), SHUT_RDWR);
  socket_.reset();
}

}  // namespace halv
