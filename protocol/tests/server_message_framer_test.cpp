/*
 * Feeds hand-built server messages to a ServerMessageFramer and compares the steps it reports with
 * expected lines of text. FeedPieces drives the framer over a list of byte pieces and collects one
 * Describe line per reported step; RunWhole does the same with a fresh framer and a single piece.
 * A framer keeps a partly received message between Feed calls, so tests that need a clean start
 * make a new one, while the largest-message test carries one framer through the whole stream.
 */
#include "protocol/server_message_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "protocol/messages.h"
#include "protocol/stream_format.h"
#include "protocol/tests/wire_bytes.h"

namespace halv::protocol {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Hex;
using testing::ToHex;
using Event = ServerMessageFramer::Event;

// One line per step: the message with its time and payload, or what was passed over.
std::string Describe(const ServerMessageFramer::Step& step) {
  switch (step.event) {
    case Event::kMessage: {
      const auto& m = step.message;
      std::string out = std::string(CodeName(m.code)) + " t=" + std::to_string(m.time);
      // Up to 8 payload bytes are printed as hex and more only as a count, so a failure on a
      // megabyte picture stays readable. An empty payload adds no brackets.
      if (!m.payload.empty())
        out += " [" +
               (m.payload.size() <= 8 ? ToHex(Bytes(m.payload.begin(), m.payload.end()))
                                      : std::to_string(m.payload.size()) + " bytes") +
               "]";
      return out;
    }
    case Event::kShort:
      return "short " + std::to_string(step.bad_length);
    case Event::kBadMarker:
      return "bad marker x" + std::to_string(step.consumed);
    case Event::kTooLong:
      return "too long " + std::to_string(step.bad_length);
    case Event::kNone:
      return "none";
  }
  return "?";
}

// Feed may take only part of a piece, so the rest is offered again until the piece is used up. The
// framer is the caller's, so a message begun here can be completed by a later call.
std::vector<std::string> FeedPieces(ServerMessageFramer& framer,
                                    const std::vector<std::span<const uint8_t>>& pieces) {
  std::vector<std::string> out;
  for (auto piece : pieces) {
    while (!piece.empty()) {
      auto step = framer.Feed(piece);
      EXPECT_GT(step.consumed, 0u);
      // EXPECT_GT only records the failure. Without this return, a step that takes nothing would
      // leave the piece unchanged and loop forever.
      if (step.consumed == 0) return out;
      piece = piece.subspan(step.consumed);
      // A step with no event took bytes without finishing anything. Leaving it out makes the list
      // independent of where the input was cut.
      if (step.event != Event::kNone) out.push_back(Describe(step));
      EXPECT_LE(framer.buffer_capacity(), size_t{kMaxServerMessageLength});
    }
  }
  return out;
}

std::vector<std::string> RunWhole(const Bytes& bytes) {
  ServerMessageFramer framer;
  return FeedPieces(framer, {bytes});
}

TEST(ServerMessageFramerTest, EveryMessageSplitAtEveryByteStillArrivesWhole) {
  struct Case {
    Bytes wire;
    std::string message;
  };
  // The key frame's payload begins with two 0x52 bytes, the marker's own value, which must stay
  // payload. The idle time 0xFFFFFFFF must print unsigned.
  const Case cases[] = {
      {BuildFormat(MakeStreamFormat(320, 240), 7), "SRV_FORMAT t=7 [40 bytes]"},
      {*BuildPicture(true, Hex("52 52 00 01"), 8), "SRV_KEY_FRAME t=8 [52 52 00 01]"},
      {*BuildPicture(false, Hex("AB"), 9), "SRV_DELTA_FRAME t=9 [AB]"},
      {BuildGreeting(1), "SRV_GREETING t=1 [00 00 00 00]"},
      {BuildEventStart(2), "SRV_EVENT_START t=2"},
      {BuildEventEnd(2), "SRV_EVENT_END t=2"},
      {BuildParamsSet(3), "SRV_PARAMS_SET t=3"},
      {BuildEventOnlySet(4), "SRV_EVENT_ONLY_SET t=4"},
      {BuildIdle(0xFFFFFFFF), "SRV_IDLE t=4294967295"},
      {BuildLoginRequired(true, 5), "SRV_LOGIN_REQUIRED t=5 [01 00 00 00]"},
      {BuildLoginResult(false, 6), "SRV_LOGIN_RESULT t=6 [00 00 00 00]"},
  };
  for (const auto& c : cases) {
    const std::span<const uint8_t> wire(c.wire);
    // Both ends are included: a cut at 0 or at the full size leaves one empty piece, which
    // FeedPieces skips. The 13-byte SRV_IDLE is thus tried with 14 cuts.
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
      ServerMessageFramer framer;
      EXPECT_EQ(FeedPieces(framer, {wire.first(cut), wire.subspan(cut)}), std::vector{c.message})
          << c.message << " cut at " << cut;
      EXPECT_FALSE(framer.mid_message());
    }
  }
}

// Just the marker and the length. The code and time, if the framer gets that far, come from
// whatever bytes the test puts after it.
Bytes Header(uint32_t length) {
  Bytes out(5);
  out[0] = kMarker;
  PutU32(&out[1], length);
  return out;
}

TEST(ServerMessageFramerTest, LengthsAreCheckedBeforeAnythingIsSized) {
  // Each length is followed by bytes without a marker (as many as the length asks for when it is
  // taken) and then SRV_IDLE, which must always be found.
  const std::string idle = "SRV_IDLE t=9";
  struct Case {
    uint32_t length;
    size_t body;  // bytes after the length field
    std::vector<std::string> steps;
  };
  // Length 8 is the smallest taken: code and time with no payload. The 0x11 filler then supplies
  // both, so the time is 0x11111111 = 286331153 and the code has no name. At the upper limit the
  // payload is 1048576 - 8 = 1048568 bytes. After a short length no bad marker is expected, so its
  // body must be passed over too.
  const Case cases[] = {
      {0, 0, {"short 0", idle}},
      {3, 3, {"short 3", idle}},
      {4, 4, {"short 4", idle}},
      {7, 7, {"short 7", idle}},
      {8, 8, {"? t=286331153", idle}},
      {kMaxServerMessageLength, kMaxServerMessageLength, {"? t=286331153 [1048568 bytes]", idle}},
      // Refused lengths take the marker and the length only; the bytes after them are searched.
      {kMaxServerMessageLength + 1, 3, {"too long 1048577", "bad marker x3", idle}},
      {0x80000000, 3, {"too long 2147483648", "bad marker x3", idle}},
      {0xFFFFFFFF, 3, {"too long 4294967295", "bad marker x3", idle}},
  };
  for (const auto& c : cases) {
    const Bytes wire = Concat({Header(c.length), Bytes(c.body, 0x11), BuildIdle(9)});
    ServerMessageFramer framer;
    EXPECT_EQ(FeedPieces(framer, {wire}), c.steps) << "length " << c.length;
  }
}

TEST(ServerMessageFramerTest, TheLargestMessageArrivesInPiecesWithoutGrowingPastTheLimit) {
  const Bytes picture(kMaxServerPayload, 0x52);  // markers all through the payload
  const Bytes wire = Concat({*BuildPicture(true, picture, 1), BuildIdle(2)});
  ServerMessageFramer framer;
  std::vector<std::string> got;
  // The wire is 1048581 + 13 = 1048594 bytes, so 256 full pieces are followed by one of 786. That
  // last piece holds the picture's final 773 bytes and the whole SRV_IDLE, so one piece must yield
  // two messages.
  for (size_t pos = 0; pos < wire.size(); pos += 4093) {
    const auto piece = std::span(wire).subspan(pos, std::min<size_t>(4093, wire.size() - pos));
    for (auto& line : FeedPieces(framer, {piece})) got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"SRV_KEY_FRAME t=1 [1048568 bytes]", "SRV_IDLE t=2"}));
  EXPECT_LE(framer.buffer_capacity(), size_t{kMaxServerMessageLength});
}

TEST(ServerMessageFramerTest, JunkBeforeAMessageIsPassedOver) {
  struct Case {
    const char* name;
    Bytes junk;
    std::vector<std::string> steps;
  };
  // In the too long case the length bytes 01 00 10 00 read as 0x00100001 = 1048577, and the one
  // byte left over becomes the bad marker. An unknown code is still reported as a message, not as
  // junk.
  const Case cases[] = {
      {"nothing", {}, {"SRV_PARAMS_SET t=3"}},
      {"text", Hex("68 65 6C 6C 6F"), {"bad marker x5", "SRV_PARAMS_SET t=3"}},
      {"a marker and a too long length",
       Hex("52 01001000 00"),
       {"too long 1048577", "bad marker x1", "SRV_PARAMS_SET t=3"}},
      {"a message too short for its code and time",
       Hex("52 07000000 01020304 050607"),
       {"short 7", "SRV_PARAMS_SET t=3"}},
      {"an unknown code", Hex("52 08000000 01020000 00000000"), {"? t=0", "SRV_PARAMS_SET t=3"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunWhole(Concat({c.junk, BuildParamsSet(3)})), c.steps) << c.name;
}

}  // namespace
}  // namespace halv::protocol
