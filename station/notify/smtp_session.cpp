/*
 * Runs the client side of an SMTP conversation over one transport. Connect() opens the connection,
 * reads the greeting and lets Hello() do EHLO, STARTTLS and the login; Send() then carries mails
 * one after another, and Disconnect() says QUIT. Every command goes through SendCommand() and
 * ReadReply(), which leave the answer in last_reply_ and close the connection when the exchange
 * breaks. Most steps return 0 for success, the server's code for a refusal and -1 for a lost
 * connection or input refused locally, while Connect() returns 1 or 0.
 */
#include "station/notify/smtp_session.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/log_file.h"
#include "platform/base64_coder.h"
#include "station/notify/mime_message.h"

namespace halv {

namespace {

using Clock = SmtpTransport::Clock;

// Input a command waits behind is dropped, but never more than this much of it.
constexpr size_t kMaxDiscard = 64 * 1024;
// Logins a session tries after a refusal the hooks ask to retry, and after a 530 to MAIL FROM.
constexpr int kMaxAuthRounds = 3;
// The longest wait for the name to greet with; the plain host name is given after it.
constexpr std::chrono::milliseconds kEhloNameWait{5000};

void Log(std::string_view text) { CLogFile::Write(std::string("SMTP: ") + std::string(text)); }

const char* Describe(SmtpTransport::Result result) {
  switch (result) {
    case SmtpTransport::Result::kOk:
      return "ok";
    case SmtpTransport::Result::kClosed:
      return "the server closed the connection";
    case SmtpTransport::Result::kTimeout:
      return "the server did not answer in time";
    case SmtpTransport::Result::kCancelled:
      return "cancelled";
    case SmtpTransport::Result::kFailed:
      break;
  }
  return "the connection failed";
}

}  // namespace

CSmtpSession::CSmtpSession() : ehlo_lookup_(&LocalHostNameForEhlo) {}

CSmtpSession::~CSmtpSession() { Disconnect(); }

void CSmtpSession::SetAccount(std::string user, std::string password) {
  user_ = std::move(user);
  password_ = std::move(password);
}

void CSmtpSession::SetTls(const MailTls& tls) { tls_ = tls; }

void CSmtpSession::SetCaFile(std::string path) { ca_file_ = std::move(path); }

// The name found by the old lookup, and a run of it still under way, are dropped, so the next
// greeting asks the new one.
void CSmtpSession::SetEhloNameLookup(NameLookup lookup) {
  ehlo_lookup_ = std::move(lookup);
  ehlo_known_.clear();
  ehlo_run_.reset();
  ehlo_found_.reset();
}

void CSmtpSession::Cancel() { transport_.Cancel(); }

void CSmtpSession::ClearCancel() { transport_.ClearCancel(); }

// The defaults of the hooks: 0 from OnCommandError() asks for no further login after a 535, and 1
// from OnSendProgress() lets a long send go on, where 0 would abort it.
int CSmtpSession::OnCommandError(int, std::string_view) { return 0; }
int CSmtpSession::OnError(int, std::string_view) { return 0; }
void CSmtpSession::OnReply(std::string_view, int, std::string_view) {}
int CSmtpSession::OnSendProgress(std::string_view, size_t, size_t) { return 1; }

// Leaves last_reply_ as it is, since callers still pass it to OnError(). Unread bytes and a
// half-read reply go, as they would otherwise be taken for the start of the next connection's
// answer.
void CSmtpSession::ConnectionLost(std::string_view why) {
  if (transport_.connected())
    Log(std::string("connection to ") + host_ + " ended: " + std::string(why));
  greeted_ = false;
  transport_.Close();
  pending_.clear();
  reader_.Reset();
}

int CSmtpSession::SendCommand(std::string_view command) { return SendCommand(command, command); }

// Returns the reply's code, or -1 with the connection closed. `shown` stands for the command in
// the hooks, so that a login passes "***" and not its credentials. An empty command sends nothing
// and only waits for a reply, which is how the server's greeting is read.
int CSmtpSession::SendCommand(std::string_view command, std::string_view shown) {
  last_reply_.clear();
  last_reply_lines_ = {};
  if (!transport_.connected()) {
    greeted_ = false;
    return -1;
  }
  if (!command.empty()) {
    // A late line of an earlier reply must not pass for this command's answer.
    pending_.clear();
    reader_.Reset();
    transport_.DiscardPending(kMaxDiscard);
    for (size_t sent = 0; sent < command.size();) {
      const std::string_view piece = command.substr(sent, kSendChunk);
      // The deadline is renewed for each piece, so a long mail may take longer than reply_timeout_
      // as a whole as long as every piece gets through in time.
      const auto result = transport_.SendAll(piece, Clock::now() + reply_timeout_);
      if (result != SmtpTransport::Result::kOk) {
        ConnectionLost(Describe(result));
        return -1;
      }
      sent += piece.size();
      if (command.size() > kSendChunk && OnSendProgress(shown, sent, command.size()) == 0) {
        // Half a command on the wire leaves the exchange in no known state.
        ConnectionLost("the command was aborted");
        return -1;
      }
    }
  }
  return ReadReply(shown);
}

// Collects one reply under a single deadline: a server that sends its lines slowly gets no extra
// time for each of them.
int CSmtpSession::ReadReply(std::string_view shown) {
  const auto deadline = Clock::now() + reply_timeout_;
  std::array<char, SmtpReplyReader::kMaxReplyBytes + 1> buffer{};
  for (;;) {
    // Bytes already received are tried before waiting for more. Only what the reader took is
    // erased; the rest stays in pending_ for the next read.
    pending_.erase(0, reader_.Feed(pending_));
    switch (reader_.state()) {
      case SmtpReplyReader::State::kComplete: {
        last_reply_lines_ = reader_.Take();
        last_reply_ = last_reply_lines_.Text();
        const int code = last_reply_lines_.code;
        OnReply(shown, code, last_reply_);
        return code;
      }
      case SmtpReplyReader::State::kMalformed:
        ConnectionLost("the server's reply is malformed");
        return -1;
      case SmtpReplyReader::State::kTooLong:
        ConnectionLost("the server's reply is too long");
        return -1;
      case SmtpReplyReader::State::kPending:
        break;
    }
    size_t got = 0;
    const auto result = transport_.Receive(buffer, got, deadline);
    if (result != SmtpTransport::Result::kOk) {
      ConnectionLost(Describe(result));
      return -1;
    }
    pending_.append(buffer.data(), got);
  }
}

int CSmtpSession::Connect(std::string_view server) {
  Disconnect();
  extensions_ = {};
  // State of the previous connection must not carry over: a stale needs_reset_ would send a
  // needless RSET, and a stale tls_refused_ would block the login.
  greeted_ = extended_ = tls_refused_ = clear_auth_logged_ = needs_reset_ = false;
  const auto address = ParseSmtpServer(server, tls_.implicit_tls ? kSmtpsPort : kSmtpPort);
  if (!address) {
    Log("the server setting is not a host name or address with an optional :port");
    return 0;
  }
  host_ = address->host;
  // One deadline covers both the connection and an implicit TLS handshake; the greeting after them
  // falls under the reply time-out.
  const auto deadline = Clock::now() + connect_timeout_;
  std::string error;
  const std::string where = host_ + ":" + std::to_string(address->port);
  if (transport_.Connect(host_, address->port, deadline, error) != SmtpTransport::Result::kOk) {
    Log("cannot connect to " + where + ": " + (error.empty() ? "cancelled" : error));
    return 0;
  }
  if (tls_.implicit_tls) {
    const SmtpTlsSettings settings{.accept_unverified = tls_.accept_untrusted, .ca_file = ca_file_};
    if (transport_.StartTls(host_, settings, deadline, error) != SmtpTransport::Result::kOk) {
      Log("no TLS with " + where + ": " + (error.empty() ? "cancelled" : error));
      transport_.Close();
      return 0;
    }
  }
  // The server speaks first in SMTP, so nothing is sent before its 220.
  const int code = SendCommand({}, {});
  if (code != 220) {
    OnError(code, last_reply_);
    transport_.Close();
    return 0;
  }
  // Hello() can fail with the connection still open, for instance on a refused STARTTLS;
  // Disconnect() then says QUIT if the greeting had been accepted.
  if (Hello() != 0) {
    Disconnect();
    return 0;
  }
  return 1;
}

// Replaces the known extensions by those of this answer, or by none if it is not 250, so nothing
// from an earlier EHLO survives.
int CSmtpSession::Ehlo(const std::string& name) {
  const int code = SendCommand("EHLO " + name + "\r\n");
  extended_ = code == 250;
  extensions_ = extended_ ? ParseEhloExtensions(last_reply_lines_) : SmtpExtensions{};
  return code;
}

// Gives the name for EHLO, or nothing when cancelled. A name once found is kept for later
// connections; an empty result is not, so the next connection looks again.
std::optional<std::string> CSmtpSession::FindEhloName() {
  if (!ehlo_known_.empty()) return ehlo_known_;
  // A lookup left running by an earlier call still writes to its own FoundName, so a new one is
  // made only when no run is pending.
  if (!ehlo_run_) ehlo_found_ = std::make_shared<FoundName>();
  // The resolver may hang: its wait ends with the cancel, and by the reply time-out at the latest.
  const auto result = transport_.RunBlocking(
      ehlo_run_,
      [found = ehlo_found_, lookup = ehlo_lookup_] {
        // The run may outlast this wait, so it works on its own copy of the lookup and shares
        // ownership of the result. The name is looked up before the lock is taken, so a slow
        // resolver never holds the mutex.
        std::string name = lookup ? lookup() : std::string();
        const std::lock_guard lock(found->mutex);
        found->name = std::move(name);
      },
      Clock::now() + std::min(reply_timeout_, kEhloNameWait));
  switch (result) {
    case SmtpTransport::Result::kCancelled:
      return std::nullopt;
    case SmtpTransport::Result::kOk: {
      ehlo_run_.reset();
      const std::lock_guard lock(ehlo_found_->mutex);
      ehlo_known_ = ehlo_found_->name;
      break;
    }
    default:  // not answered yet (it stays in ehlo_run_), or no thread to run it on
      break;
  }
  // A lookup that failed or gave nothing greets with the name that needs no resolver.
  return ehlo_known_.empty() ? HostNameForEhlo() : ehlo_known_;
}

int CSmtpSession::Hello() {
  const auto name = FindEhloName();
  if (!name) {
    Log("cancelled while looking up the name to greet with");
    OnError(-1, last_reply_);
    return -1;
  }
  ehlo_name_ = *name;
  int code = Ehlo(ehlo_name_);
  if (code == -1) {
    OnError(-1, last_reply_);
    return -1;
  }
  // A server without EHLO gets HELO. extended_ is then false, so neither STARTTLS nor a login is
  // tried.
  if (code != 250) {
    code = SendCommand("HELO " + ehlo_name_ + "\r\n");
    if (code != 250) {
      OnError(code, last_reply_);
      return code;
    }
  }
  // Set before STARTTLS, so that a failure there on an open connection still ends with QUIT.
  greeted_ = true;
  if (extended_ && extensions_.starttls && !transport_.tls()) {
    code = StartTls();
    if (code != 0) return code;
  }
  if (extended_) AuthLogin();  // a refused login shows in MAIL FROM
  return 0;
}

// Returns 0 only when the handshake and the second EHLO both succeed. Any other value makes
// Hello() fail, and Connect() with it, so no mail follows in the clear after a server offered TLS.
int CSmtpSession::StartTls() {
  int code = SendCommand("STARTTLS\r\n");
  if (code == 220) {
    std::string error;
    const SmtpTlsSettings settings{.accept_unverified = tls_.accept_untrusted, .ca_file = ca_file_};
    const auto result = transport_.StartTls(host_, settings, Clock::now() + reply_timeout_, error);
    if (result == SmtpTransport::Result::kOk) {
      // What the server offered before TLS no longer counts and must be asked for again; many
      // servers name their AUTH mechanisms only now.
      code = Ehlo(ehlo_name_);
      if (code == 250) return 0;
      OnError(code, last_reply_);
      return code;
    }
    tls_refused_ = true;
    Log("STARTTLS with " + host_ + " failed (" + (error.empty() ? "cancelled" : error) +
        "): no login and no mail over this connection");
    ConnectionLost("TLS failed");  // the TLS state is unknown: nothing more goes over it
    OnError(-1, last_reply_);
    return -1;
  }
  tls_refused_ = true;
  Log("the server " + host_ + " offers STARTTLS but answered it with " + std::to_string(code) +
      ": no login and no mail over this connection");
  OnError(code, last_reply_);
  // Hello() reads 0 as success, so a refusal must never come back as 0.
  return code == 0 ? -1 : code;
}

// Makes one login attempt and returns the last code: 235 when accepted, 334 when the server kept
// asking and the login was abandoned.
int CSmtpSession::AuthRound(bool plain) {
  CBase64Coder coder;
  if (plain) {
    std::string credentials;
    credentials.reserve(user_.size() + password_.size() + 2);
    // AUTH PLAIN takes an empty authorisation identity, the user and the password, parted by zero
    // bytes. User "ann" with password "pw" makes 1 + 3 + 1 + 2 = 7 bytes, the size reserved above.
    credentials.push_back('\0');
    credentials += user_;
    credentials.push_back('\0');
    credentials += password_;
    const std::string command = "AUTH PLAIN " + coder.Encode(credentials) + "\r\n";
    return SendCommand(command, "AUTH PLAIN ***");
  }
  int code = SendCommand("AUTH LOGIN\r\n");
  if (code != 334) return code;
  // The first challenge asks for the user name and the second for the password, whatever their
  // wording: servers word them their own way ("Username:", "User Name").
  for (int prompt = 0; code == 334; ++prompt) {
    if (prompt == 2) {
      Log("the server asks a third question at login (\"" +
          PromptForLog(last_reply_.size() > 4 ? std::string_view(last_reply_).substr(4) : "") +
          "\"): login abandoned");
      // A lone "*" cancels an AUTH exchange. Without it the server would take the next command for
      // an answer to its question.
      SendCommand("*\r\n");
      return 334;
    }
    const std::string& answer = prompt == 0 ? user_ : password_;
    code = SendCommand(coder.Encode(answer) + "\r\n", "***");
  }
  return code;
}

int CSmtpSession::AuthLogin() {
  // No user name means no login is wanted, which is no failure: the mail is tried without one.
  if (user_.empty()) return 0;
  if (tls_refused_ || (extensions_.starttls && !transport_.tls())) {
    Log("no login: the server offered TLS and it was not taken");
    return -1;
  }
  if (!transport_.tls() && !clear_auth_logged_) {
    clear_auth_logged_ = true;
    Log("the server " + host_ + " offers no TLS: the password goes over the network in the clear");
  }
  // LOGIN is the choice when the server names both mechanisms or neither; PLAIN is used only when
  // it is offered alone.
  const bool plain = extensions_.auth_plain && !extensions_.auth_login;
  for (int round = 1;; ++round) {
    const int code = AuthRound(plain);
    if (code == 235) return 0;
    if (code == 334) {
      OnError(334, last_reply_);
      return 334;
    }
    if (code == 535) {
      // The hook decides after a 535: 1 asks for another round, granted after rounds 1 and 2 but
      // not after the third. A value other than 0 or 1 is returned in place of 535.
      const int again = OnCommandError(535, last_reply_);
      if (again == 1 && round < kMaxAuthRounds) continue;
      Log("the server " + host_ + " refused the login");
      OnError(535, last_reply_);
      return again == 0 || again == 1 ? 535 : again;
    }
    // AUTH refused (no such mechanism, not now) or the connection is gone.
    if (code == -1) {
      OnError(-1, last_reply_);
    } else {
      OnCommandError(code, last_reply_);
    }
    return code;
  }
}

int CSmtpSession::MailFrom(std::string_view address) {
  if (!IsSafeMailAddress(address)) {
    Log("a sender address with a line break or angle bracket is refused");
    return -1;
  }
  const std::string command = "MAIL FROM: <" + std::string(address) + ">\r\n";
  int code = SendCommand(command);
  // A 530 asks for a login, so one is made and the command repeated once. The login's own result
  // is not looked at, because the second answer to MAIL FROM shows whether it helped.
  for (int round = 0; code == 530 && round < 1 && !user_.empty(); ++round) {
    AuthLogin();
    code = SendCommand(command);
  }
  if (code == 250) return 0;
  OnError(code, last_reply_);
  return code;
}

int CSmtpSession::RcptTo(std::string_view address) {
  if (!IsSafeMailAddress(address)) {
    Log("a recipient address with a line break or angle bracket is refused");
    return -1;
  }
  const int code = SendCommand("RCPT TO: <" + std::string(address) + ">\r\n");
  // 251 also accepts the recipient: the server will forward the mail. A refusal goes to
  // OnCommandError() and not OnError(), as the mail may still go to the others.
  if (code == 250 || code == 251) return 0;
  OnCommandError(code, last_reply_);
  return code;
}

int CSmtpSession::Data(std::string_view message_text) {
  // A line of a single "." ends the mail for the server, and what follows would be read as
  // commands, so such a text is refused before DATA is sent.
  if (HasDataEndLine(message_text)) {
    Log("a mail holding a line of a single \".\" is refused");
    return -1;
  }
  int code = SendCommand("DATA\r\n");
  if (code != 354) {
    OnError(code, last_reply_);
    return code;
  }
  // The line break before the final "." belongs to the text's last line: a text that ends with
  // one gets no second (which would add an empty line to the mail).
  const bool ends_with_break = message_text.ends_with("\r\n");
  std::string text;
  text.reserve(message_text.size() + 5);
  text.append(message_text);
  // "Hi\r\n" gets ".\r\n" and "Hi" gets "\r\n.\r\n"; both go out as "Hi\r\n.\r\n". The longer
  // ending is the 5 bytes reserved above.
  text.append(ends_with_break ? ".\r\n" : "\r\n.\r\n");
  code = SendCommand(text);
  if (code == 250) return 0;
  OnError(code, last_reply_);
  return code;
}

// Sends one mail over the open session and does not connect by itself. All input is checked before
// the first command, so a refused mail leaves the server's state untouched.
int CSmtpSession::Send(const SmtpEnvelope& envelope, std::string_view message_text) {
  if (!IsSafeMailAddress(envelope.from) || envelope.recipients.empty() ||
      !std::ranges::all_of(envelope.recipients, IsSafeMailAddress) ||
      HasDataEndLine(message_text)) {
    Log("a mail with an empty or unsafe address or an unsafe text is refused");
    return -1;
  }
  if (!transport_.connected()) return -1;
  if (needs_reset_) {
    // The server still holds the failed mail's state; MAIL FROM would get "503 nested MAIL".
    if (SendCommand("RSET\r\n") == -1) {
      OnError(-1, last_reply_);
      return -1;
    }
    needs_reset_ = false;
  }
  // Set before MAIL FROM, so each early return below leaves it set and the next mail starts with
  // RSET. Only an accepted DATA clears it, as the server is then ready for a new mail.
  needs_reset_ = true;
  int code = MailFrom(envelope.from);
  if (code != 0) return code;
  int accepted = 0;
  int last = 0;
  for (const auto& recipient : envelope.recipients) {
    code = RcptTo(recipient);
    if (code == 0) {
      ++accepted;
    } else {
      last = code;
      if (code == -1) return -1;
    }
  }
  // One accepted recipient is enough to go on. Answers of 250 and 550 lead to DATA; 550 for every
  // recipient returns 550 without it.
  if (accepted == 0) {
    OnError(last, last_reply_);
    return last;
  }
  code = Data(message_text);
  if (code == 0) needs_reset_ = false;
  return code;
}

int CSmtpSession::Send(CMimeMessage& message) {
  if (message.From().address.empty() ||
      (message.Recipient().address.empty() && message.Cc().empty())) {
    Log("a mail without a sender or with Bcc recipients only is refused");
    return -1;
  }
  SmtpEnvelope envelope{.from = message.From().address, .recipients = {}};
  if (!message.Recipient().address.empty())
    envelope.recipients.push_back(message.Recipient().address);
  // Bcc addresses join the envelope here, since the server delivers by RCPT TO and not by the
  // headers.
  for (const auto* list : {&message.Cc(), &message.Bcc()})
    for (const auto& entry : *list) envelope.recipients.push_back(entry.address);
  return Send(envelope, message.Build());
}

int CSmtpSession::Quit() {
  if (!greeted_) return 0;
  const int code = SendCommand("QUIT\r\n");
  // Cleared whatever the answer was, so QUIT is not sent twice on one connection.
  greeted_ = false;
  if (code == 221) return 0;
  OnError(code, last_reply_);
  return code;
}

void CSmtpSession::Disconnect() {
  if (!transport_.connected()) return;
  // QUIT belongs only to a session whose greeting was accepted. It may itself lose the connection,
  // and the steps after it hold in that case too.
  if (greeted_) Quit();
  transport_.Close();
  pending_.clear();
  reader_.Reset();
}

}  // namespace halv
