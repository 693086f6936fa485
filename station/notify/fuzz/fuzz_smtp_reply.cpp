// Feeds arbitrary server bytes to the SMTP reply reader, once whole and once in pieces whose size
// the first byte picks, and checks that both give the same replies, that no reply goes beyond the
// bound and that every reply line carries the reply's code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "station/notify/smtp_reply.h"

namespace {

struct Outcome {
  std::vector<std::string> texts;
  halv::SmtpReplyReader::State end = halv::SmtpReplyReader::State::kPending;
  bool operator==(const Outcome&) const = default;
};

Outcome Read(std::string_view input, size_t piece) {
  Outcome outcome;
  halv::SmtpReplyReader reader;
  size_t since_reply = 0;
  while (!input.empty()) {
    const std::string_view chunk = input.substr(0, piece);
    const size_t used = reader.Feed(chunk);
    if (used > chunk.size()) std::abort();
    since_reply += used;
    if (since_reply > halv::SmtpReplyReader::kMaxReplyBytes) std::abort();
    input.remove_prefix(used);
    const auto state = reader.state();
    if (state == halv::SmtpReplyReader::State::kComplete) {
      const halv::SmtpReply reply = reader.Take();
      if (reply.lines.empty() || reply.code < 100 || reply.code > 599) std::abort();
      const std::string code = std::to_string(reply.code);
      for (const auto& line : reply.lines)
        if (line.compare(0, 3, code) != 0) std::abort();
      if (reply.Text().size() >= halv::SmtpReplyReader::kMaxReplyBytes) std::abort();
      outcome.texts.push_back(reply.Text());
      since_reply = 0;
    } else if (state != halv::SmtpReplyReader::State::kPending) {
      if (reader.Feed("250 OK\r\n") != 0) std::abort();
      outcome.end = state;
      return outcome;
    } else if (used != chunk.size()) {
      std::abort();
    }
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 16 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!(Read(input, input.size() + 1) == Read(input, piece))) std::abort();
  return 0;
}
