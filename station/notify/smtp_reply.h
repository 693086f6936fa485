// The reader of SMTP server replies: a framer that takes the bytes of the connection in whatever
// pieces they arrive and gives whole replies, a three-digit code and the text of its lines. A
// reply is bounded: one that reaches kMaxReplyBytes without its final line is refused, and the
// reader never takes a byte beyond the end of a reply or beyond that bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

struct SmtpReply {
  int code = 0;
  // Each line as received, without its line break ("250-mail.test", "250 HELP").
  std::vector<std::string> lines;

  // The lines joined by CR LF, without a line break after the last one.
  std::string Text() const;
  // The text of each line after its code and separator ("mail.test", "HELP").
  std::vector<std::string_view> Params() const;
};

class SmtpReplyReader {
 public:
  // Bytes one reply may take, line breaks included (a 1024-byte buffer that stays terminated).
  static constexpr size_t kMaxReplyBytes = 1023;

  enum class State {
    kPending,    // more bytes needed
    kComplete,   // a whole reply is ready: Take() it
    kMalformed,  // a line without a valid code, or with another code than the reply's first
    kTooLong,    // kMaxReplyBytes reached without the final line
  };

  // Takes bytes of the reply being read and returns how many it took: all of them while the reply
  // goes on, fewer when the reply ends or fails inside `bytes` (the rest belongs to what follows).
  // Takes nothing once the state is not kPending.
  size_t Feed(std::string_view bytes);

  State state() const { return state_; }
  // The complete reply; the reader starts over for the next one.
  SmtpReply Take();
  // Forgets the reply being read and any failure.
  void Reset();

 private:
  void EndLine();

  State state_ = State::kPending;
  SmtpReply reply_;
  std::string line_;
  size_t taken_ = 0;
};

}  // namespace halv
