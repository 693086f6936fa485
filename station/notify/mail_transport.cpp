/*
 * Builds the outgoing mail from a queued request and picks the pause after failed deliveries, both
 * without any state.
 */
#include "station/notify/mail_transport.h"

#include <algorithm>

namespace halv {
namespace {

std::string HeaderText(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  return text;
}

}  // namespace

OutgoingMail OutgoingMailOf(const CMailRequest& request) {
  OutgoingMail mail;
  mail.sender_name = HeaderText(request.sender_name);
  mail.from = request.from;
  mail.recipients = SplitRecipients(request.recipient_address);
  // With several addresses, the one recipient name would not tell whom it belongs to.
  if (mail.recipients.size() == 1 && mail.recipients.front().address == request.recipient_address)
    mail.recipients.front().name = HeaderText(request.recipient_name);
  mail.subject = HeaderText(request.subject);
  mail.body = request.body;
  for (const std::string& name : request.picture_names)
    mail.attachments.push_back(request.folder / name);
  return mail;
}

// Counts below 1 are treated as 1. With steps of 10 s, 30 s and 1 min, failure 2 gives 30 s and
// failure 7 stays at 1 min.
std::chrono::milliseconds RetryDelay(int failures,
                                     std::span<const std::chrono::milliseconds> steps) {
  if (steps.empty()) return std::chrono::milliseconds{0};
  const size_t index = static_cast<size_t>(std::max(failures, 1) - 1);
  return steps[std::min(index, steps.size() - 1)];
}

}  // namespace halv
