#include "protocol/login.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/messages.h"
#include "protocol/request_framer.h"
#include "protocol/tests/wire_bytes.h"

namespace halv::protocol {
namespace {

using testing::Bytes;

// What the server answers to a REQ_LOGIN built from `typed` (any bytes, as a viewer or a hostile
// peer sends them) when the station's state is (required, station_password): the request goes
// through the framer as it would arrive, then through the login rule.
int Answer(bool required, std::string_view station_password, std::string_view typed) {
  const auto wire = BuildLogin(typed);
  RequestFramer framer;
  std::span<const uint8_t> rest(*wire);
  while (!rest.empty()) {
    auto step = framer.Feed(rest);
    rest = rest.subspan(step.consumed);
    if (step.request) {
      EXPECT_EQ(step.request->code, REQ_LOGIN);
      const bool accepted = LoginAccepted(required, station_password, step.request->typed());
      step.request->WipeLogin();
      return accepted ? 1 : 0;
    }
  }
  ADD_FAILURE() << "no request for " << typed.size() << " typed bytes";
  return -1;
}

TEST(LoginTest, TheServersAnswerTable) {
  using namespace std::string_literals;
  const std::string sixteen = "0123456789abcdef";
  struct Case {
    const char* name;
    bool required;
    std::string station;
    std::string typed;
    int answer;
  };
  const Case cases[] = {
      {"match", true, "secret", "secret", 1},
      {"other bytes", true, "secret", "secreT", 0},
      {"case matters", true, "Secret", "secret", 0},
      {"prefix of the password", true, "secret", "secre", 0},
      {"password as prefix", true, "secret", "secrets", 0},
      {"16 bytes (length 20) compared", true, sixteen, sixteen, 1},
      {"17 bytes (length 21) refused unread", true, sixteen + "x", sixteen + "x", 0},
      {"no bytes (length 4) refused", true, "secret", "", 0},
      {"NUL against an empty password", true, "", "\0"s, 0},
      {"nothing against an empty password", true, "", "", 0},
      {"anything against an empty password", true, "", "a", 0},
      {"NUL-terminated match", true, "abc", "abc\0"s, 0},
      {"NUL and more after a match", true, "abc", "abc\0xyz"s, 0},
      {"8-bit bytes compared as bytes", true, "p\xC3\xA4ss", "p\xC3\xA4ss", 1},
      {"other encoding of the same text", true, "p\xC3\xA4ss", "p\xE4ss", 0},
      {"no password required: anything", false, "secret", "wrong", 1},
      {"no password required: no bytes", false, "secret", "", 1},
      {"no password required: too long", false, "secret", std::string(40, 'x'), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(c.required, c.station, c.typed), c.answer) << c.name;
}

TEST(LoginTest, OnlyLengthsFiveToTwentyAreRead) {
  for (uint32_t length : {0u, 3u, 4u, 21u, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_FALSE(LoginPayloadSize(length).has_value()) << length;
  for (uint32_t length = 5; length <= 20; ++length) EXPECT_EQ(LoginPayloadSize(length), length - 4);
  // A payload that was not read is refused without being looked at.
  EXPECT_FALSE(LoginAccepted(true, "secret", std::nullopt));
  EXPECT_TRUE(LoginAccepted(false, "secret", std::nullopt));
}

}  // namespace
}  // namespace halv::protocol
