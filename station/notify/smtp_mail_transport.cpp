/*
 * Sends one mail per call in three stages: check the addresses and compose the text, make sure the
 * session belongs to the mail's account, then send and sort the result into sent, permanent or
 * transient. The session stays open after a mail, and the remembered account tells the next call
 * whether it can be reused.
 */
#include "station/notify/smtp_mail_transport.h"

#include <algorithm>

#include "station/notify/mime_message.h"
#include "station/notify/smtp_text.h"

namespace halv {
namespace {

MailSendOutcome Permanent(std::string detail) {
  return {MailSendResult::kPermanent, std::move(detail)};
}

}  // namespace

void CSmtpMailTransport::SetTimeouts(std::chrono::milliseconds connect,
                                     std::chrono::milliseconds reply) {
  session_.SetConnectTimeout(connect);
  session_.SetReplyTimeout(reply);
}

MailSendOutcome CSmtpMailTransport::Send(const MailAccount& account, const OutgoingMail& mail) {
  // Composed first: a mail that can never be written is not worth a connection.
  SmtpEnvelope envelope{mail.from, {}};
  for (const MailRecipient& r : mail.recipients) envelope.recipients.push_back(r.address);
  if (envelope.recipients.empty() || !IsSafeMailAddress(envelope.from) ||
      !std::ranges::all_of(envelope.recipients, IsSafeMailAddress))
    return Permanent("an address of the mail is empty or unsafe");
  CMimeMessage message;
  CMimePart text_part;
  text_part.content = mail.body;
  // The && chain stops at the first refused field and the loops below then add nothing more, so a
  // partly filled message never reaches Build().
  bool composed =
      message.SetFrom({mail.from, mail.sender_name}) &&
      message.SetRecipient({mail.recipients.front().address, mail.recipients.front().name}) &&
      message.SetSubject(mail.subject) && message.AddPart(std::move(text_part));
  for (const MailRecipient& r : mail.recipients)
    composed = composed && message.AddTo({r.address, r.name});
  for (const auto& path : mail.attachments) {
    CMimeAttachment picture;
    picture.path = path;
    composed = composed && message.AddAttachment(std::move(picture));
  }
  if (!composed) return Permanent("the mail could not be composed");
  const std::string text = message.Build();

  // A session opened for another account cannot carry this mail. Closing it makes the next test
  // open a new one with the right login and TLS settings.
  if (session_.connected() && account_ != account) Disconnect();
  if (!session_.connected()) {
    session_.SetAccount(account.user, account.password);
    session_.SetTls(account.tls);
    if (session_.Connect(account.server) != 1) {
      account_.reset();
      return {MailSendResult::kTransient,
              "no session with " + account.server + ": " + session_.LastReply()};
    }
    // Set only after a successful Connect(), so a remembered account always stands for a session
    // that was opened with it.
    account_ = account;
  }
  const int code = session_.Send(envelope, text);
  if (code == 0) return {MailSendResult::kSent, session_.LastReply()};
  const std::string reply = code == -1 ? "connection lost or timed out" : session_.LastReply();
  if (!session_.connected()) account_.reset();
  // A refused login shows as a refused MAIL FROM: the account is wrong, not the mail, so the
  // mail waits until the user mends the account.
  if (code == 530 || code == 534 || code == 535 || code == 538)
    return {MailSendResult::kTransient, "the server refused the login: " + reply};
  // The login codes lie inside this range and so must be tested before it: 535 is transient, 550
  // permanent. What is left, such as 451 or -1, is transient.
  if (code >= 500 && code <= 599) return Permanent(reply);
  return {MailSendResult::kTransient, reply};
}

void CSmtpMailTransport::Disconnect() {
  session_.Disconnect();
  account_.reset();
}

}  // namespace halv
