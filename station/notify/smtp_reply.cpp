/*
 * Cuts the byte stream of an SMTP connection into whole replies. Feed() gathers bytes into a line,
 * EndLine() checks the line's code and adds it to the reply, and the state tells the caller when
 * to call Take() or give up. Once the state leaves pending, Feed() takes nothing until Take() or
 * Reset().
 */
#include "station/notify/smtp_reply.h"

#include <utility>

namespace halv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "NNN", "NNN text" or "NNN-text": a reply code is 2xx to 5xx (RFC 5321 4.2), and 1xx for the
// positive preliminary replies some servers still send.
int LineCode(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return -1;
  if (line[0] < '1' || line[0] > '5') return -1;
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return -1;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

std::string SmtpReply::Text() const {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<std::string_view> SmtpReply::Params() const {
  std::vector<std::string_view> params;
  params.reserve(lines.size());
  // Gives one entry per line, empty for a bare "250", so indexes match `lines`. The views point
  // into those strings and must not outlive the reply.
  for (const auto& line : lines)
    params.push_back(line.size() > 4 ? std::string_view(line).substr(4) : std::string_view());
  return params;
}

size_t SmtpReplyReader::Feed(std::string_view bytes) {
  size_t used = 0;
  while (state_ == State::kPending && used < bytes.size()) {
    const char c = bytes[used++];
    ++taken_;
    if (c == '\n') {
      EndLine();
    } else {
      line_.push_back(c);
    }
    // Tested after EndLine(), so a reply that ends exactly on byte 1023 still counts as complete.
    if (state_ == State::kPending && taken_ >= kMaxReplyBytes) state_ = State::kTooLong;
  }
  return used;
}

void SmtpReplyReader::EndLine() {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  const int code = LineCode(line_);
  // One reply has one code: "250-a" followed by "251 b" is malformed.
  if (code < 0 || (!reply_.lines.empty() && code != reply_.code)) {
    state_ = State::kMalformed;
    return;
  }
  reply_.code = code;
  const bool last = line_.size() == 3 || line_[3] == ' ';
  reply_.lines.push_back(std::move(line_));
  // A moved-from string has an unspecified value, and the next line must start empty.
  line_.clear();
  if (last) state_ = State::kComplete;
}

SmtpReply SmtpReplyReader::Take() {
  SmtpReply reply = std::move(reply_);
  Reset();
  return reply;
}

void SmtpReplyReader::Reset() {
  state_ = State::kPending;
  reply_ = {};
  line_.clear();
  taken_ = 0;
}

}  // namespace halv
