/*
 * Checks that the reader cuts a server's byte stream into replies in the same way however the
 * bytes are split. A table of inputs is fed in pieces of several sizes, and the end state, the
 * bytes taken and the parsed reply are compared with fixed values. The count of bytes taken
 * matters because a caller resumes from it: bytes after a reply's end belong to the next reply.
 * Further cases follow the reader's life cycle, where Take hands over a complete reply and starts
 * over, while a failed reader needs Reset.
 */
#include "station/notify/smtp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halv {
namespace {

using State = SmtpReplyReader::State;

struct Fed {
  State state = State::kPending;
  SmtpReply reply;
  size_t used = 0;
};

// Feeds `input` in pieces of `piece` bytes until the reader stops taking them.
Fed FeedInPieces(std::string_view input, size_t piece) {
  SmtpReplyReader reader;
  Fed fed;
  // A complete or failed reply ends the loop, and so does the end of the input, in which case the
  // state stays kPending.
  while (fed.used < input.size() && reader.state() == State::kPending) {
    const std::string_view chunk = input.substr(fed.used, piece);
    const size_t used = reader.Feed(chunk);
    EXPECT_LE(used, chunk.size());
    fed.used += used;
    // A piece taken in part means that the reader has stopped inside it; feeding on from there
    // would hand it bytes beyond the reply.
    if (used < chunk.size()) break;
  }
  fed.state = reader.state();
  // On failure the reply keeps its defaults, which is why the table gives code 0 and no lines
  // there.
  if (fed.state == State::kComplete) fed.reply = reader.Take();
  return fed;
}

struct Case {
  const char* name;
  std::string input;
  State state;
  int code;
  std::vector<std::string> lines;
  size_t used;  // bytes the reader takes: never beyond the reply's end
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(SmtpReplyReader, FramesRepliesWhateverTheSplit) {
  const std::string ehlo = "250-mail.test\r\n250-SIZE 33554432\r\n250-STARTTLS\r\n250 HELP\r\n";
  // A reply that fills the bound exactly with its final line, and one byte more.
  const std::string exact = "250 " + Repeat('x', SmtpReplyReader::kMaxReplyBytes - 6) + "\r\n";
  // 4 bytes of code and space, kMaxReplyBytes - 5 of text and 2 of line break make kMaxReplyBytes
  // + 1. The reader stops at the bound with the LF still untaken.
  const std::string over = "250 " + Repeat('x', SmtpReplyReader::kMaxReplyBytes - 5) + "\r\n";
  const std::string long_multi = "250-" + Repeat('y', 1500) + "\r\n250 end\r\n";
  // A malformed reply is taken up to the end of the bad line: "250-a" and "550 b" with their line
  // breaks are 7 + 7 = 14 bytes. A complete one ends at its own last line: 8 bytes for "235 ok",
  // with "250 next" left alone.
  const std::vector<Case> cases = {
      {"one line", "220 mail.test ESMTP\r\n", State::kComplete, 220, {"220 mail.test ESMTP"}, 21},
      {"bare LF and code alone", "354\n", State::kComplete, 354, {"354"}, 4},
      {"multi-line",
       ehlo,
       State::kComplete,
       250,
       {"250-mail.test", "250-SIZE 33554432", "250-STARTTLS", "250 HELP"},
       ehlo.size()},
      {"stops at the reply's end", "235 ok\r\n250 next\r\n", State::kComplete, 235, {"235 ok"}, 8},
      {"letters in the code", "25X bad\r\n", State::kMalformed, 0, {}, 9},
      {"code out of range", "650 bad\r\n", State::kMalformed, 0, {}, 9},
      {"no separator", "2500 bad\r\n", State::kMalformed, 0, {}, 10},
      {"short line", "25\r\n", State::kMalformed, 0, {}, 4},
      {"codes differ within a reply", "250-a\r\n550 b\r\n", State::kMalformed, 0, {}, 14},
      {"fills the bound exactly",
       exact,
       State::kComplete,
       250,
       {exact.substr(0, exact.size() - 2)},
       SmtpReplyReader::kMaxReplyBytes},
      {"one byte over the bound", over, State::kTooLong, 0, {}, SmtpReplyReader::kMaxReplyBytes},
      {"over-long continuation line",
       long_multi,
       State::kTooLong,
       0,
       {},
       SmtpReplyReader::kMaxReplyBytes},
  };
  for (const auto& c : cases) {
    // Single bytes part CR from LF and the digits of the code from each other; 4096 hands over
    // every input here whole.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{1024}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Fed fed = FeedInPieces(c.input, piece);
      EXPECT_EQ(fed.state, c.state);
      EXPECT_EQ(fed.used, c.used);
      if (c.state == State::kComplete) {
        EXPECT_EQ(fed.reply.code, c.code);
        EXPECT_EQ(fed.reply.lines, c.lines);
      }
    }
  }
}

TEST(SmtpReplyReader, GivesTextAndParamsAndStartsOverAfterTake) {
  SmtpReplyReader reader;
  const std::string input = "250-mail.test\r\n250 AUTH LOGIN PLAIN\r\n334 VXNlciBOYW1lAA==\r\n";
  // Takes 37 bytes, 15 for the first line and 22 for the second, and leaves the 334 line although
  // it lies in the same input.
  size_t used = reader.Feed(input);
  ASSERT_EQ(reader.state(), State::kComplete);
  const SmtpReply first = reader.Take();
  // The lines are joined by CR LF, with no line break after the last one.
  EXPECT_EQ(first.Text(), "250-mail.test\r\n250 AUTH LOGIN PLAIN");
  // Each parameter is its line without the three digits and the separator.
  EXPECT_EQ(first.Params(), (std::vector<std::string_view>{"mail.test", "AUTH LOGIN PLAIN"}));

  // Take alone makes the reader ready again; no Reset is needed after a complete reply.
  EXPECT_EQ(reader.state(), State::kPending);
  used += reader.Feed(std::string_view(input).substr(used));
  EXPECT_EQ(used, input.size());
  ASSERT_EQ(reader.state(), State::kComplete);
  EXPECT_EQ(reader.Take().code, 334);
}

TEST(SmtpReplyReader, TakesNothingOnceFailedUntilReset) {
  SmtpReplyReader reader;
  reader.Feed("xyz\r\n");
  ASSERT_EQ(reader.state(), State::kMalformed);
  // The malformed state holds, so even a good reply is refused whole until Reset.
  EXPECT_EQ(reader.Feed("250 OK\r\n"), 0u);
  reader.Reset();
  EXPECT_EQ(reader.Feed("250 OK\r\n"), 8u);
  EXPECT_EQ(reader.state(), State::kComplete);
}

}  // namespace
}  // namespace halv
