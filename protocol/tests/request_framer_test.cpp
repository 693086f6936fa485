/*
 * Feeds wire bytes to the framer and compares the requests that come out as lines of text.
 * Describe turns a request into such a line, FeedPieces plays the caller's part by feeding the
 * unconsumed rest again, and RunWhole does so with a fresh framer and a single piece. EveryRequest
 * supplies well-formed and loosely filled requests for the splitting tests; the other tests cover
 * payload sizes, junk, unread logins and where Feed stops.
 */
#include "protocol/request_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/messages.h"
#include "protocol/tests/wire_bytes.h"

namespace halv::protocol {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Hex;
using testing::ToHex;

// One line per request, with everything the framer filled in for its code.
std::string Describe(const Request& r) {
  // The length is printed as unsigned decimal, so 0xFFFFFFFF appears as 4294967295.
  std::string out = std::string(CodeName(r.code)) + " len=" + std::to_string(r.length);
  if (r.code == REQ_SET_PARAMS)
    out += " params=" + std::to_string(r.params.nQuality) + "," +
           std::to_string(r.params.nVideoSize) + "," + std::to_string(r.params.nFrameRate) + "," +
           std::to_string(r.params.fDisplayEventOnly);
  if (r.code == REQ_SET_EVENT_ONLY || r.code == REQ_UPDATE_EVENT_ONLY)
    out += " flag=" + std::to_string(r.flag);
  if (r.code == REQ_LOGIN) {
    auto typed = r.typed();
    // Keeps a payload that was not read apart from one that was: "unread" against the bytes in
    // brackets.
    out += typed ? " typed=[" + ToHex(Bytes(typed->begin(), typed->end())) + "]" : " unread";
  }
  return out;
}

// Feeds `pieces` in turn, each until it is used up, and describes every request that came out.
std::vector<std::string> FeedPieces(RequestFramer& framer,
                                    const std::vector<std::span<const uint8_t>>& pieces) {
  std::vector<std::string> out;
  // piece is a copy of the span, so shrinking it below leaves the caller's list alone.
  for (auto piece : pieces) {
    while (!piece.empty()) {
      auto step = framer.Feed(piece);
      EXPECT_GT(step.consumed, 0u);
      // EXPECT_GT does not stop the test, and without progress this loop would never end.
      if (step.consumed == 0) return out;
      piece = piece.subspan(step.consumed);
      if (step.request) out.push_back(Describe(*step.request));
    }
  }
  return out;
}

// For tests where only the content of the stream matters, not how it is cut.
std::vector<std::string> RunWhole(const Bytes& bytes) {
  RequestFramer framer;
  return FeedPieces(framer, {bytes});
}

// Builds the marker, length and code with any pairing of the two fields, including lengths that do
// not match the code. Payload bytes, if wanted, are appended by the caller.
Bytes Header(uint32_t length, uint32_t code) {
  Bytes out(RequestHeader::kSize);
  RequestHeader{length, code}.Store(std::span<uint8_t, RequestHeader::kSize>(out.data(), 9));
  return out;
}

// Wire bytes that hold exactly one request, and the line Describe gives for it.
struct RequestCase {
  Bytes wire;
  std::string request;
};

// Shared by both splitting tests. Each entry must end exactly where its request ends, because the
// tests join the entries into one stream and also expect the framer to be back in its search after
// each.
std::vector<RequestCase> EveryRequest() {
  return {
      {BuildGetFormat(), "REQ_GET_FORMAT len=4"},
      {BuildStartStream(), "REQ_START_STREAM len=4"},
      {BuildStopStream(), "REQ_STOP_STREAM len=4"},
      {BuildKeyFrameRequest(), "REQ_KEY_FRAME len=4"},
      {BuildSetParams({12, 1, 15, 1}), "REQ_SET_PARAMS len=20 params=12,1,15,1"},
      {BuildSetEventOnly(1), "REQ_SET_EVENT_ONLY len=8 flag=1"},
      {BuildUpdateEventOnly(-2), "REQ_UPDATE_EVENT_ONLY len=8 flag=-2"},
      {BuildAskLogin(), "REQ_ASK_LOGIN len=4"},
      {*BuildLogin("x"), "REQ_LOGIN len=5 typed=[78]"},
      // Bytes that look like a marker inside a payload are payload.
      {*BuildLogin("RRRRRRRRRRRRRRRR"), "REQ_LOGIN len=20 typed=[" + ToHex(Bytes(16, 'R')) + "]"},
      {BuildSetParams({0x52, 0x52, 0x52, 0x52}), "REQ_SET_PARAMS len=20 params=82,82,82,82"},
      // Loose length fields: the code alone fixes the payload.
      {Header(0xFFFFFFFF, REQ_ASK_LOGIN), "REQ_ASK_LOGIN len=4294967295"},
      {Concat({Header(0, REQ_SET_PARAMS), Hex("07000000 00000000 0F000000 01000000")}),
       "REQ_SET_PARAMS len=0 params=7,0,15,1"},
      {Concat({Header(9, REQ_UPDATE_EVENT_ONLY), Hex("52 00 00 00")}),
       "REQ_UPDATE_EVENT_ONLY len=9 flag=82"},
  };
}

TEST(RequestFramerTest, EveryRequestSplitAtEveryByteStillDispatches) {
  for (const auto& c : EveryRequest()) {
    const std::span<const uint8_t> wire(c.wire);
    // Cuts at 0 and at the full size are included; they give an empty piece, which FeedPieces
    // passes over without calling Feed.
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
      RequestFramer framer;
      EXPECT_EQ(FeedPieces(framer, {wire.first(cut), wire.subspan(cut)}), std::vector{c.request})
          << c.request << " cut at " << cut;
      // The last payload byte must return the framer to the marker search, or the next request
      // would be read as part of this one.
      EXPECT_FALSE(framer.mid_request());
    }
    // One byte per call makes the length, the code and the payload each resume from saved progress
    // at every byte.
    std::vector<std::span<const uint8_t>> single_bytes;
    for (size_t i = 0; i < wire.size(); ++i) single_bytes.push_back(wire.subspan(i, 1));
    RequestFramer framer;
    EXPECT_EQ(FeedPieces(framer, single_bytes), std::vector{c.request})
        << c.request << " byte by byte";
  }
}

TEST(RequestFramerTest, AStreamOfRequestsCutTwiceAnywhereGivesTheSameRequests) {
  Bytes stream;
  std::vector<std::string> expected;
  for (const auto& c : EveryRequest()) {
    stream.insert(stream.end(), c.wire.begin(), c.wire.end());
    expected.push_back(c.request);
  }
  const std::span<const uint8_t> wire(stream);
  // The first cut moves in steps of three and the second through each position from there on, so
  // the middle piece ranges from empty to the whole remainder and may span several requests.
  for (size_t a = 0; a <= wire.size(); a += 3) {
    for (size_t b = a; b <= wire.size(); ++b) {
      RequestFramer framer;
      // ASSERT stops at the first failing pair of cuts, where EXPECT would repeat the failure for
      // many others.
      ASSERT_EQ(FeedPieces(framer, {wire.first(a), wire.subspan(a, b - a), wire.subspan(b)}),
                expected)
          << "cuts at " << a << " and " << b;
    }
  }
}

TEST(RequestFramerTest, OnlyTheLoginLengthCountsTheCodeFixesEveryOtherPayload) {
  // Each header is followed by 20 payload bytes without a marker and then REQ_ASK_LOGIN: whatever
  // the header did, the search for the marker finds the next request. Outside REQ_LOGIN the
  // length field is handed on as it came and changes nothing.
  const Bytes filler(20, 0x33);
  // Expected last in each row, as proof that the framer found its way back to a marker.
  const std::string ask = "REQ_ASK_LOGIN len=4";
  struct Case {
    uint32_t length;
    uint32_t code;
    std::vector<std::string> requests;
  };
  const std::string fillers16 = ToHex(Bytes(16, 0x33));
  // Four filler bytes 0x33 read as one field give 0x33333333, or 858993459.
  const std::string params33 = "858993459,858993459,858993459,858993459";
  // The filler a request does not take is skipped. REQ_GET_FORMAT takes none of the 20 bytes,
  // REQ_SET_PARAMS takes 16 and leaves 4 whatever its length says, and REQ_LOGIN with length 5
  // takes 1 and leaves 19. With length 21 it takes none and comes out as unread.
  const Case cases[] = {
      {4, REQ_GET_FORMAT, {"REQ_GET_FORMAT len=4", ask}},
      {0, REQ_GET_FORMAT, {"REQ_GET_FORMAT len=0", ask}},
      {3, REQ_GET_FORMAT, {"REQ_GET_FORMAT len=3", ask}},
      {5, REQ_GET_FORMAT, {"REQ_GET_FORMAT len=5", ask}},
      {0xFFFFFFFF, REQ_START_STREAM, {"REQ_START_STREAM len=4294967295", ask}},
      {0xFFFFFFFF, REQ_ASK_LOGIN, {"REQ_ASK_LOGIN len=4294967295", ask}},
      {20, REQ_SET_PARAMS, {"REQ_SET_PARAMS len=20 params=" + params33, ask}},
      {4, REQ_SET_PARAMS, {"REQ_SET_PARAMS len=4 params=" + params33, ask}},
      {19, REQ_SET_PARAMS, {"REQ_SET_PARAMS len=19 params=" + params33, ask}},
      {21, REQ_SET_PARAMS, {"REQ_SET_PARAMS len=21 params=" + params33, ask}},
      {0x80000000, REQ_SET_PARAMS, {"REQ_SET_PARAMS len=2147483648 params=" + params33, ask}},
      {8, REQ_SET_EVENT_ONLY, {"REQ_SET_EVENT_ONLY len=8 flag=858993459", ask}},
      {4, REQ_UPDATE_EVENT_ONLY, {"REQ_UPDATE_EVENT_ONLY len=4 flag=858993459", ask}},
      {0xFFFFFFFF,
       REQ_UPDATE_EVENT_ONLY,
       {"REQ_UPDATE_EVENT_ONLY len=4294967295 flag=858993459", ask}},
      // REQ_LOGIN: 5..20 read whole, anything else answered unread.
      {0, REQ_LOGIN, {"REQ_LOGIN len=0 unread", ask}},
      {3, REQ_LOGIN, {"REQ_LOGIN len=3 unread", ask}},
      {4, REQ_LOGIN, {"REQ_LOGIN len=4 unread", ask}},
      {5, REQ_LOGIN, {"REQ_LOGIN len=5 typed=[33]", ask}},
      {20, REQ_LOGIN, {"REQ_LOGIN len=20 typed=[" + fillers16 + "]", ask}},
      {21, REQ_LOGIN, {"REQ_LOGIN len=21 unread", ask}},
      {0x80000000, REQ_LOGIN, {"REQ_LOGIN len=2147483648 unread", ask}},
      {0xFFFFFFFF, REQ_LOGIN, {"REQ_LOGIN len=4294967295 unread", ask}},
      // Codes that are not requests are dropped, whatever their length.
      {4, 0xFF01, {ask}},
      {4, 0xFF0B, {ask}},
      {0xFFFFFFFF, 0, {ask}},
  };
  for (const auto& c : cases) {
    const Bytes wire = Concat({Header(c.length, c.code), filler, BuildAskLogin()});
    EXPECT_EQ(RunWhole(wire), c.requests) << CodeName(c.code) << " length " << c.length;
  }
}

TEST(RequestFramerTest, JunkBeforeARequestIsPassedOver) {
  struct Case {
    const char* name;
    Bytes junk;
  };
  // All 255 other byte values, so no value but the marker can start a request.
  Bytes all_but_marker;
  for (int b = 0; b < 256; ++b)
    if (b != kMarker) all_but_marker.push_back(static_cast<uint8_t>(b));
  // In the last two rows the junk has a marker of its own, so the framer reads a full header
  // before dropping it. The real request must then be found directly after the unknown code.
  const Case cases[] = {
      {"nothing", {}},
      {"text", Hex("68 65 6C 6C 6F 0D 0A")},
      {"every byte but the marker", all_but_marker},
      {"a marker with an unknown code", Hex("52 04000000 0100AA00")},
      {"a marker with a loose length and an unknown code", Hex("52 FFFFFFFF 0BFF0000")},
  };
  for (const auto& c : cases) {
    RequestFramer framer;
    const Bytes wire = Concat({c.junk, BuildSetEventOnly(1)});
    EXPECT_EQ(FeedPieces(framer, {wire}),
              std::vector<std::string>{"REQ_SET_EVENT_ONLY len=8 flag=1"})
        << c.name;
  }
  // A separate framer, so that the count starts at zero. The marker itself is not counted as
  // skipped, which leaves exactly the 255 junk bytes.
  RequestFramer framer;
  FeedPieces(framer, {Concat({all_but_marker, BuildAskLogin()})});
  EXPECT_EQ(framer.skipped_bytes(), all_but_marker.size());
}

TEST(RequestFramerTest, AnUnreadLoginPayloadIsSearchedForRequests) {
  // A 17-byte password (length 21) is answered without being read, so a request hidden in it is
  // taken as one: the server acts on what a peer could as well have sent plainly.
  const Bytes hidden = BuildGetFormat();
  Bytes password = Concat({Hex("41 42 43"), hidden});
  // 3 bytes of text and the 9-byte hidden request make 12; five 0x44 bytes fill it up to 17. After
  // the unread login the search skips the text, takes REQ_GET_FORMAT, skips the five bytes and
  // reaches REQ_ASK_LOGIN.
  password.resize(17, 0x44);
  const Bytes wire = Concat({Header(21, REQ_LOGIN), password, BuildAskLogin()});
  EXPECT_EQ(RunWhole(wire),
            (std::vector<std::string>{"REQ_LOGIN len=21 unread", "REQ_GET_FORMAT len=4",
                                      "REQ_ASK_LOGIN len=4"}));
}

TEST(RequestFramerTest, FeedStopsAtTheEndOfEachRequest) {
  const Bytes wire = Concat({BuildAskLogin(), BuildKeyFrameRequest()});
  RequestFramer framer;
  auto step = framer.Feed(wire);
  // Marker, length and code are 1 + 4 + 4 bytes. The second request was in the same input but must
  // be left to the caller.
  EXPECT_EQ(step.consumed, 9u);
  ASSERT_TRUE(step.request.has_value());
  EXPECT_EQ(step.request->code, REQ_ASK_LOGIN);
  // The marker and three of the four length bytes: all are consumed, yet no request is complete,
  // so the framer must report that it is inside one.
  step = framer.Feed(std::span(wire).subspan(9, 4));
  EXPECT_EQ(step.consumed, 4u);
  EXPECT_FALSE(step.request.has_value());
  EXPECT_TRUE(framer.mid_request());
}

}  // namespace
}  // namespace halv::protocol
