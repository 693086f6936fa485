// The streaming protocol's message codes, marker and fixed sizes. Every message starts with the
// marker "R" and a uint32 length; a request then carries its uint32 code, a server message its
// uint32 code and uint32 time. All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halv::protocol {

inline constexpr uint8_t kMarker = 0x52;  // "R"

// Requests (viewer to server).
inline constexpr uint32_t REQ_GET_FORMAT = 0xFF02;
inline constexpr uint32_t REQ_START_STREAM = 0xFF03;
inline constexpr uint32_t REQ_STOP_STREAM = 0xFF04;
inline constexpr uint32_t REQ_KEY_FRAME = 0xFF05;
inline constexpr uint32_t REQ_SET_PARAMS = 0xFF06;
inline constexpr uint32_t REQ_SET_EVENT_ONLY = 0xFF07;
inline constexpr uint32_t REQ_UPDATE_EVENT_ONLY = 0xFF08;
inline constexpr uint32_t REQ_ASK_LOGIN = 0xFF09;
inline constexpr uint32_t REQ_LOGIN = 0xFF0A;

// Server messages (server to viewer). 0xFE03 and 0xFE04 are unused.
inline constexpr uint32_t SRV_FORMAT = 0xFE02;
inline constexpr uint32_t SRV_KEY_FRAME = 0xFE05;
inline constexpr uint32_t SRV_DELTA_FRAME = 0xFE06;
inline constexpr uint32_t SRV_GREETING = 0xFE07;
inline constexpr uint32_t SRV_EVENT_START = 0xFE08;
inline constexpr uint32_t SRV_EVENT_END = 0xFE09;
inline constexpr uint32_t SRV_PARAMS_SET = 0xFE0A;
inline constexpr uint32_t SRV_EVENT_ONLY_SET = 0xFE0B;
inline constexpr uint32_t SRV_IDLE = 0xFE0C;
inline constexpr uint32_t SRV_LOGIN_REQUIRED = 0xFE0D;
inline constexpr uint32_t SRV_LOGIN_RESULT = 0xFE0E;

// A request's length counts its code and payload; a server message's its code, time and payload.
inline constexpr uint32_t kRequestLengthBase = 4;
inline constexpr uint32_t kServerLengthBase = 8;

// The longest server message a viewer takes (length field value), and so the largest payload a
// server may send.
inline constexpr uint32_t kMaxServerMessageLength = 0x100000;
inline constexpr uint32_t kMaxServerPayload = kMaxServerMessageLength - kServerLengthBase;

// A password travels as 1..16 bytes; the server compares REQ_LOGIN of length 5..20 only.
inline constexpr size_t kMaxPasswordBytes = 16;

// The server's port when the station configures none.
inline constexpr uint16_t kDefaultPort = 81;

// The word the server sends in SRV_GREETING. Viewers ignore it.
inline constexpr uint32_t kGreetingWord = 0;

// The fixed payload size of a request code (REQ_LOGIN excepted, whose payload varies); -1 for
// REQ_LOGIN and for codes that are not requests.
constexpr int RequestPayloadSize(uint32_t code) {
  switch (code) {
    case REQ_GET_FORMAT:
    case REQ_START_STREAM:
    case REQ_STOP_STREAM:
    case REQ_KEY_FRAME:
    case REQ_ASK_LOGIN:
      return 0;
    case REQ_SET_PARAMS:
      return 16;
    case REQ_SET_EVENT_ONLY:
    case REQ_UPDATE_EVENT_ONLY:
      return 4;
    default:
      return -1;
  }
}

constexpr bool IsRequestCode(uint32_t code) { return code >= REQ_GET_FORMAT && code <= REQ_LOGIN; }

constexpr bool IsServerCode(uint32_t code) {
  return code == SRV_FORMAT || (code >= SRV_KEY_FRAME && code <= SRV_LOGIN_RESULT);
}

// The code's name for logs ("REQ_LOGIN"); "?" for a code that is neither.
std::string_view CodeName(uint32_t code);

}  // namespace halv::protocol
