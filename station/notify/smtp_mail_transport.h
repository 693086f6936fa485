// The mail queue's transport in the program: each mail built as a MIME message and sent through
// one SMTP session, kept open between the mails of a batch.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "station/notify/mail_transport.h"
#include "station/notify/smtp_session.h"

namespace halv {

class CSmtpMailTransport : public IMailTransport {
 public:
  CSmtpMailTransport() = default;

  // Trusted certificates instead of the system's store, and shorter waits (tests).
  void SetCaFile(std::string path) { session_.SetCaFile(std::move(path)); }
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds reply);

  // A mail that cannot be written (an unsafe address, a text the builder refuses) or that the
  // server refuses with 5xx is permanent; no connection, a 4xx reply, a broken connection, a
  // time-out or a refused login (530, 534, 535, 538: the account is at fault, not the mail) is
  // transient.
  MailSendOutcome Send(const MailAccount& account, const OutgoingMail& mail) override;
  void Disconnect() override;
  // Final: the session's waits end at once, now and for every later call. The queue cancels
  // only when it stops.
  void Cancel() override { session_.Cancel(); }

 private:
  CSmtpSession session_;
  std::optional<MailAccount> account_;  // the account of the open session
};

}  // namespace halv
