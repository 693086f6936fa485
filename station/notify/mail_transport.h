// The mail queue's way out: one mail handed to a transport (SMTP in the program, a fake in
// tests), and the queue's request turned into the mail that goes out.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "station/core/station_ports.h"
#include "station/notify/event_mails.h"
#include "station/notify/mail_request.h"

namespace halv {

// The SMTP account every mail of the queue goes through. The server is "host" or "host:port".
struct MailAccount {
  std::string server;
  std::string user;
  std::string password;
  MailTls tls;

  friend bool operator==(const MailAccount&, const MailAccount&) = default;
};

struct OutgoingMail {
  std::string sender_name;
  std::string from;
  std::vector<MailRecipient> recipients;  // every one is sent to and named in the To header
  std::string subject;
  std::string body;
  std::vector<std::filesystem::path> attachments;  // JPEG files, attached under their own names
};

enum class MailSendResult {
  kSent,
  kTransient,  // try again later: a 4xx reply, no connection, a broken connection, a time-out
  kPermanent,  // the server refused the mail for good (5xx): it is dropped
};

struct MailSendOutcome {
  MailSendResult result = MailSendResult::kTransient;
  std::string detail;  // the server's reply or the failure, for the logs; never the password
};

class IMailTransport {
 public:
  virtual ~IMailTransport() = default;
  // Sends one mail, connecting (and logging in) first when no session is open or the account
  // changed. Called from the queue's sender thread only.
  virtual MailSendOutcome Send(const MailAccount& account, const OutgoingMail& mail) = 0;
  // Ends the session politely (QUIT) when one is open. Sender thread only.
  virtual void Disconnect() = 0;
  // From any thread: a Send or Disconnect under way ends soon (as transient) and the connection
  // is closed. Later calls to Send may connect again.
  virtual void Cancel() = 0;
};

// The mail of a queued request: its recipients split from the address setting (a single address
// keeps the request's recipient name), its pictures as attachments from its folder. Line breaks
// and NULs in the header texts become blanks.
OutgoingMail OutgoingMailOf(const CMailRequest& request);

// The pause before the next attempt after `failures` passing failures in a row (1 or more): the
// step of that index, the last step once they run out.
std::chrono::milliseconds RetryDelay(int failures,
                                     std::span<const std::chrono::milliseconds> steps);

}  // namespace halv
