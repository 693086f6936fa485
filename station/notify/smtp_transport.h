// The SMTP session's connection: a non-blocking TCP socket, optionally wrapped in TLS (OpenSSL),
// where every wait is a poll with a deadline that also watches a cancel descriptor, so another
// thread can end any wait at once.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace halv {

struct SmtpTlsSettings {
  // Accept a server whose certificate does not verify (self-signed, another host, expired):
  // turned on knowingly by the user; the connection is still encrypted.
  bool accept_unverified = false;
  // Trusted certificates to use instead of the system's store (tests); empty: the system store.
  std::string ca_file;
};

class SmtpTransport {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Result { kOk, kClosed, kTimeout, kCancelled, kFailed };

  SmtpTransport();
  ~SmtpTransport();
  SmtpTransport(const SmtpTransport&) = delete;
  SmtpTransport& operator=(const SmtpTransport&) = delete;

  // Ends every wait, now and later, until ClearCancel. Callable from any thread.
  void Cancel();
  void ClearCancel();
  bool cancelled() const { return cancelled_.load(); }

  // A call that may block past every deadline (a name lookup: getaddrinfo cannot be interrupted)
  // runs on a thread of its own; only the wait for it honours the deadline and the cancel. The
  // run is shared with its thread, so one given up on finishes there and drops nothing it owns.
  struct BlockingRun {
    UniqueFd done;  // readable once the call returned
  };
  // Waits by `deadline` for the call in `run`; with none there (or a cancel pending), starts
  // `work` first and leaves its run in `run`, so a later wait takes up a call given up on
  // instead of starting another. What `work` finds it keeps in state it shares with the caller.
  // kOk: `work` returned (or threw); kFailed: no thread or descriptor to spare, `run` emptied.
  Result RunBlocking(std::shared_ptr<BlockingRun>& run, std::function<void()> work,
                     Clock::time_point deadline);

  // Resolves `host` and connects to the first address that takes the connection by `deadline`.
  // `error` says why not, for the log.
  Result Connect(const std::string& host, uint16_t port, Clock::time_point deadline,
                 std::string& error);
  // The TLS handshake on the open connection, the certificate checked against `host` (a name,
  // given by SNI too, or an address literal) unless the settings accept it unverified.
  Result StartTls(const std::string& host, const SmtpTlsSettings& settings,
                  Clock::time_point deadline, std::string& error);
  Result SendAll(std::string_view bytes, Clock::time_point deadline);
  // Reads what is there (at least one byte, waiting until `deadline`); `got` is its size.
  Result Receive(std::span<char> out, size_t& got, Clock::time_point deadline);
  // Reads and drops whatever input is already waiting, at most `limit` bytes.
  void DiscardPending(size_t limit);
  // Shuts the connection down both ways and closes it (no TLS close notice is waited for).
  void Close();

  bool connected() const { return socket_.valid(); }
  bool tls() const { return ssl_ != nullptr; }

 private:
  Result Wait(short events, Clock::time_point deadline) {
    return WaitOn(socket_.get(), events, deadline);
  }
  Result WaitOn(int fd, short events, Clock::time_point deadline);
  Result TlsStep(int ret, Clock::time_point deadline);

  UniqueFd socket_;
  UniqueFd cancel_fd_;
  std::atomic<bool> cancelled_{false};
  struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const;
  };
  struct SslFree {
    void operator()(SSL* ssl) const;
  };
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace halv
