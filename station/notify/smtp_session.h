// CSmtpSession: one connection to an SMTP server that delivers mails, one after the other, for
// the mail queue's sender thread. It greets with EHLO (HELO when that is refused), takes STARTTLS
// whenever the server offers it (or speaks TLS from the first byte when set so), logs in with AUTH
// LOGIN (AUTH PLAIN when only that is offered) and sends each mail with MAIL FROM, RCPT TO and
// DATA. Every wait has a deadline and Cancel() from any thread ends it at once.
//
// Results: Connect gives 1 on success and 0 on failure. The commands give 0 on success, else the
// reply code that failed, or -1 when the connection broke, timed out, was cancelled or the input
// was refused before anything was sent. A derived class may follow the exchange through the hooks.
//
// The password never reaches a hook, a log line or an error text: the AUTH lines are shown as
// "AUTH LOGIN", "AUTH PLAIN ***" and "***".
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/core/station_ports.h"
#include "station/notify/smtp_reply.h"
#include "station/notify/smtp_text.h"
#include "station/notify/smtp_transport.h"

namespace halv {

class CMimeMessage;

// Who a mail is from and whom it goes to, in the order the recipients are given to the server.
struct SmtpEnvelope {
  std::string from;
  std::vector<std::string> recipients;
};

class CSmtpSession {
 public:
  static constexpr std::chrono::milliseconds kDefaultReplyTimeout{30'000};
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30'000};
  static constexpr uint16_t kSmtpPort = 25;
  static constexpr uint16_t kSmtpsPort = 465;
  // Commands go out in pieces of this size; OnSendProgress follows each piece of a longer one.
  static constexpr size_t kSendChunk = 1024;

  CSmtpSession();
  virtual ~CSmtpSession();
  CSmtpSession(const CSmtpSession&) = delete;
  CSmtpSession& operator=(const CSmtpSession&) = delete;

  // The account for the login; an empty user name: no login. Kept across connections.
  void SetAccount(std::string user, std::string password);
  void SetTls(const MailTls& tls);
  // Trusted certificates instead of the system's store (empty: the system's).
  void SetCaFile(std::string path);
  void SetReplyTimeout(std::chrono::milliseconds timeout) { reply_timeout_ = timeout; }
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }
  // Blocking: the name EHLO gives.
  using NameLookup = std::function<std::string()>;
  // Another lookup of the name EHLO gives instead of the resolver's (tests); forgets the name
  // found before.
  void SetEhloNameLookup(NameLookup lookup);

  // Connects to "host", "host:port", "[v6]" or "[v6]:port" (25, or 465 with implicit TLS, when
  // no port is given), reads the greeting and greets.
  int Connect(std::string_view server);
  // Delivers one mail: `message_text` is the mail as it goes after DATA (lines that begin with "."
  // already doubled); a text holding a line of a single "." is refused with -1, nothing sent.
  int Send(const SmtpEnvelope& envelope, std::string_view message_text);
  // Delivers a built message: from its From address to its recipient, then its Cc and Bcc
  // entries in order. A message without From, or whose only recipients are Bcc entries, is
  // refused with -1, nothing sent.
  int Send(CMimeMessage& message);
  // QUIT when greeted, then the connection is closed.
  void Disconnect();
  // From any thread: every wait of this session ends at once, now and until ClearCancel().
  void Cancel();
  void ClearCancel();

  // Sends `command` (empty: nothing, only a reply is read, as for the greeting) and reads the
  // reply; returns its code, or -1.
  int SendCommand(std::string_view command);
  int Hello();
  int AuthLogin();
  int MailFrom(std::string_view address);
  int RcptTo(std::string_view address);
  int Data(std::string_view message_text);
  int Quit();

  const std::string& LastReply() const { return last_reply_; }
  bool connected() const { return transport_.connected(); }
  bool greeted() const { return greeted_; }
  bool secure() const { return transport_.tls(); }

 protected:
  // AUTH or RCPT TO refused. The default returns 0; 1 after a refused login tries it again.
  virtual int OnCommandError(int code, std::string_view reply);
  // Any other failure. The default returns 0.
  virtual int OnError(int code, std::string_view reply);
  // Every complete reply; `command` is empty for the greeting. The default does nothing.
  virtual void OnReply(std::string_view command, int code, std::string_view reply);
  // After each piece of a command longer than kSendChunk; 0 aborts the command (-1).
  virtual int OnSendProgress(std::string_view command, size_t sent, size_t total);

 private:
  // `shown` stands for the command in the hooks and the log (the AUTH lines' stand-ins).
  int SendCommand(std::string_view command, std::string_view shown);
  int ReadReply(std::string_view shown);
  void ConnectionLost(std::string_view why);
  int StartTls();
  int Ehlo(const std::string& name);
  // The name to greet with: the one found, else the plain host name when the lookup failed or
  // did not answer in time; none when cancelled.
  std::optional<std::string> FindEhloName();
  int AuthRound(bool plain);

  std::string user_;
  std::string password_;
  MailTls tls_;
  std::string ca_file_;
  std::chrono::milliseconds reply_timeout_ = kDefaultReplyTimeout;
  std::chrono::milliseconds connect_timeout_ = kDefaultConnectTimeout;

  SmtpTransport transport_;
  SmtpReplyReader reader_;
  std::string pending_;  // bytes read after the end of the last reply (at most one read)
  std::string host_;     // the server's host as named, for the certificate check
  std::string ehlo_name_;
  // The name EHLO gives is looked up once: found, it is kept (it does not change). A lookup that
  // did not answer in time stays in ehlo_run_, and the next greeting waits for it again instead
  // of starting another, so a hanging resolver holds one thread, not one per retry.
  struct FoundName {
    std::mutex mutex;
    std::string name;  // empty until the lookup returned a name
  };
  NameLookup ehlo_lookup_;
  std::string ehlo_known_;
  std::shared_ptr<SmtpTransport::BlockingRun> ehlo_run_;
  std::shared_ptr<FoundName> ehlo_found_;
  std::string last_reply_;
  SmtpReply last_reply_lines_;
  SmtpExtensions extensions_;
  bool greeted_ = false;
  bool extended_ = false;
  bool tls_refused_ = false;  // STARTTLS was offered and failed: no login, no mail
  bool clear_auth_logged_ = false;
  bool needs_reset_ = false;  // a transaction began and did not end with a delivery
};

}  // namespace halv
