/*
 * Pins the wire format from three sides: the builders' output against hand-written hex, the header
 * structs stored and loaded at odd offsets, and the table of codes with their names and payload
 * sizes. Expected bytes are spelled out as literals and not computed with the code under test, so
 * a change to a layout or a code value shows up here as a failure.
 */
#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/codes.h"
#include "protocol/stream_format.h"
#include "protocol/tests/wire_bytes.h"

namespace halv::protocol {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ToHex;

// Four different bytes, so a swapped byte order cannot pass.
constexpr uint32_t kTime = 0x01020304;  // on the wire: 04 03 02 01

// One built message and its expected bytes as hex text, whose spacing only groups the fields for
// reading.
struct BuilderCase {
  const char* name;
  Bytes built;
  const char* wire;
};

TEST(MessageBuildersTest, EveryMessageIsByteExact) {
  // A request's length counts the code and payload: REQ_SET_PARAMS has 4 + 16 = 0x14. A server
  // message's length also counts the time: SRV_KEY_FRAME with two bytes has 4 + 4 + 2 = 0x0A, and
  // SRV_FORMAT has 8 + 40 = 0x30. Its biSizeImage for 320 x 240 is 480 bytes a row x 240 = 115200,
  // or 0x0001C200, stored as 00C20100.
  const BuilderCase cases[] = {
      {"REQ_GET_FORMAT", BuildGetFormat(), "52 04000000 02FF0000"},
      {"REQ_START_STREAM", BuildStartStream(), "52 04000000 03FF0000"},
      {"REQ_STOP_STREAM", BuildStopStream(), "52 04000000 04FF0000"},
      {"REQ_KEY_FRAME", BuildKeyFrameRequest(), "52 04000000 05FF0000"},
      {"REQ_SET_PARAMS", BuildSetParams({3, 1, 15, 0}),
       "52 14000000 06FF0000 03000000 01000000 0F000000 00000000"},
      {"REQ_SET_PARAMS negative", BuildSetParams({-5, 0, -1, 1}),
       "52 14000000 06FF0000 FBFFFFFF 00000000 FFFFFFFF 01000000"},
      {"REQ_SET_EVENT_ONLY", BuildSetEventOnly(1), "52 08000000 07FF0000 01000000"},
      {"REQ_UPDATE_EVENT_ONLY", BuildUpdateEventOnly(0), "52 08000000 08FF0000 00000000"},
      {"REQ_ASK_LOGIN", BuildAskLogin(), "52 04 00 00 00 09 FF 00 00"},
      {"REQ_LOGIN", *BuildLogin("abc"), "52 07000000 0AFF0000 616263"},
      {"REQ_LOGIN empty", *BuildLogin(""), "52 04000000 0AFF0000"},
      {"SRV_FORMAT", BuildFormat(MakeStreamFormat(320, 240), kTime),
       "52 30000000 02FE0000 04030201"
       " 28000000 40010000 F0000000 0100 0C00 51563031 00C20100"
       " 00000000 00000000 00000000 00000000"},
      {"SRV_KEY_FRAME", *BuildPicture(true, Bytes{0xAA, 0xBB}, kTime),
       "52 0A000000 05FE0000 04030201 AABB"},
      {"SRV_DELTA_FRAME", *BuildPicture(false, Bytes{0x00}, kTime),
       "52 09000000 06FE0000 04030201 00"},
      {"SRV_GREETING", BuildGreeting(kTime), "52 0C000000 07FE0000 04030201 00000000"},
      {"SRV_EVENT_START", BuildEventStart(kTime), "52 08000000 08FE0000 04030201"},
      {"SRV_EVENT_END", BuildEventEnd(kTime), "52 08000000 09FE0000 04030201"},
      {"SRV_PARAMS_SET", BuildParamsSet(kTime), "52 08000000 0AFE0000 04030201"},
      {"SRV_EVENT_ONLY_SET", BuildEventOnlySet(kTime), "52 08000000 0BFE0000 04030201"},
      {"SRV_IDLE", BuildIdle(kTime), "52 08000000 0CFE0000 04030201"},
      {"SRV_LOGIN_REQUIRED 1", BuildLoginRequired(true, kTime),
       "52 0C000000 0DFE0000 04030201 01000000"},
      {"SRV_LOGIN_REQUIRED 0", BuildLoginRequired(false, kTime),
       "52 0C000000 0DFE0000 04030201 00000000"},
      {"SRV_LOGIN_RESULT 1", BuildLoginResult(true, kTime),
       "52 0C000000 0EFE0000 04030201 01000000"},
      {"SRV_LOGIN_RESULT 0", BuildLoginResult(false, kTime),
       "52 0C000000 0EFE0000 04030201 00000000"},
  };
  // The expected text is parsed and printed again, so both sides have the same spacing and a
  // failure shows readable hex.
  for (const auto& c : cases) EXPECT_EQ(ToHex(c.built), ToHex(Hex(c.wire))) << c.name;
}

// Tests both sides of the size limit: the largest payload is built and one byte more is refused.
// An empty picture is refused as either kind of frame.
TEST(MessageBuildersTest, PicturesAViewerWouldRefuseAreNotBuilt) {
  const Bytes largest(kMaxServerPayload, 0x11);
  auto message = BuildPicture(false, largest, kTime);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->size(), ServerMessageHeader::kSize + kMaxServerPayload);
  // The length field reaches exactly the limit that ServerMessageFramer compares with, so the
  // largest picture built is still accepted there.
  EXPECT_EQ(ServerMessageHeader::Load(*message)->length, kMaxServerMessageLength);

  EXPECT_FALSE(BuildPicture(true, Bytes(kMaxServerPayload + 1, 0x11), kTime).has_value());
  EXPECT_FALSE(BuildPicture(true, Bytes{}, kTime).has_value());
  EXPECT_FALSE(BuildPicture(false, Bytes{}, kTime).has_value());
}

TEST(WireHeadersTest, FieldsAreReadAtAnyOffset) {
  // The same headers stored one byte into a buffer read back alike: no field assumes alignment.
  Bytes buffer(1 + ServerMessageHeader::kSize + 3, 0xEE);
  // The time has its top bit set, so a sign mix-up in reading it would show.
  const ServerMessageHeader server{0x0000FFFF, SRV_IDLE, 0xFEDCBA98};
  server.Store(std::span<uint8_t, ServerMessageHeader::kSize>(buffer.data() + 1, 13));
  EXPECT_EQ(ServerMessageHeader::Load(std::span(buffer).subspan(1)), server);
  // Offset 0 still holds the 0xEE fill, which is not the marker.
  EXPECT_FALSE(ServerMessageHeader::Load(std::span(buffer).subspan(0)).has_value());  // no "R"
  // 12 bytes are one short of the 13-byte header, although the buffer itself goes on.
  EXPECT_FALSE(ServerMessageHeader::Load(std::span(buffer).subspan(1, 12)).has_value());

  const RequestHeader request{0x80000000, REQ_LOGIN};
  // Overwrites part of the server header, which has been checked by now. The 9 bytes from offset 3
  // end at 12, inside the 17-byte buffer.
  request.Store(std::span<uint8_t, RequestHeader::kSize>(buffer.data() + 3, 9));
  EXPECT_EQ(ToHex(Bytes(buffer.begin() + 3, buffer.begin() + 12)), "52 00 00 00 80 0A FF 00 00");
  EXPECT_EQ(RequestHeader::Load(std::span(buffer).subspan(3)), request);

  // Negative and largest positive values check that the fields round-trip as signed. The 16 bytes
  // from offset 1 use the buffer to its last byte.
  const StreamParams params{-1, 0x7FFFFFFF, 0, 2};
  params.Store(std::span<uint8_t, 16>(buffer.data() + 1, 16));
  EXPECT_EQ(StreamParams::Load(std::span<const uint8_t, 16>(buffer.data() + 1, 16)), params);
}

TEST(CodesTest, EveryCodeHasItsNameAndPayloadSize) {
  struct Case {
    uint32_t code;
    std::string_view name;
    int payload;  // -1: varies or not a request
  };
  // The last three rows are unassigned values next to real codes: 0xFE03 follows SRV_FORMAT,
  // 0xFF01 comes just before REQ_GET_FORMAT and 0xFF0B just after REQ_LOGIN. They catch a range
  // check that is too wide. REQ_LOGIN has -1 because its payload depends on the length field.
  const Case cases[] = {
      {REQ_GET_FORMAT, "REQ_GET_FORMAT", 0},
      {REQ_START_STREAM, "REQ_START_STREAM", 0},
      {REQ_STOP_STREAM, "REQ_STOP_STREAM", 0},
      {REQ_KEY_FRAME, "REQ_KEY_FRAME", 0},
      {REQ_SET_PARAMS, "REQ_SET_PARAMS", 16},
      {REQ_SET_EVENT_ONLY, "REQ_SET_EVENT_ONLY", 4},
      {REQ_UPDATE_EVENT_ONLY, "REQ_UPDATE_EVENT_ONLY", 4},
      {REQ_ASK_LOGIN, "REQ_ASK_LOGIN", 0},
      {REQ_LOGIN, "REQ_LOGIN", -1},
      {SRV_FORMAT, "SRV_FORMAT", -1},
      {SRV_KEY_FRAME, "SRV_KEY_FRAME", -1},
      {SRV_DELTA_FRAME, "SRV_DELTA_FRAME", -1},
      {SRV_GREETING, "SRV_GREETING", -1},
      {SRV_EVENT_START, "SRV_EVENT_START", -1},
      {SRV_EVENT_END, "SRV_EVENT_END", -1},
      {SRV_PARAMS_SET, "SRV_PARAMS_SET", -1},
      {SRV_EVENT_ONLY_SET, "SRV_EVENT_ONLY_SET", -1},
      {SRV_IDLE, "SRV_IDLE", -1},
      {SRV_LOGIN_REQUIRED, "SRV_LOGIN_REQUIRED", -1},
      {SRV_LOGIN_RESULT, "SRV_LOGIN_RESULT", -1},
      {0xFE03, "?", -1},
      {0xFF01, "?", -1},
      {0xFF0B, "?", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeName(c.code), c.name) << std::hex << c.code;
    EXPECT_EQ(RequestPayloadSize(c.code), c.payload) << c.name;
    // The expected class comes from the name's prefix, so a code named "?" must be neither a
    // request nor a server code.
    EXPECT_EQ(IsRequestCode(c.code), c.name.starts_with("REQ_")) << c.name;
    EXPECT_EQ(IsServerCode(c.code), c.name.starts_with("SRV_")) << c.name;
  }
}

}  // namespace
}  // namespace halv::protocol
