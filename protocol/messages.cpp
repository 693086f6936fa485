/*
 * Puts protocol messages together as byte vectors ready to send. The public builders pass a code
 * and payload to Request or Server, which write the header and copy the payload behind it.
 * Builders whose payload size the caller chooses check it first and may return none; those with a
 * fixed payload cannot fail.
 */
#include "protocol/messages.h"

#include <limits>

#include "common/byte_order.h"
#include "protocol/codes.h"

namespace halv::protocol {

namespace {

// The length field leaves out the marker and itself: a 3-byte login has length 4 + 3 = 7 and takes
// 12 bytes in all. The size is not checked here, so callers must keep it within 32 bits.
Message Request(uint32_t code, std::span<const uint8_t> payload = {}) {
  Message out(RequestHeader::kSize + payload.size());
  RequestHeader{static_cast<uint32_t>(kRequestLengthBase + payload.size()), code}.Store(
      std::span<uint8_t, RequestHeader::kSize>(out.data(), RequestHeader::kSize));
  std::copy(payload.begin(), payload.end(), out.begin() + RequestHeader::kSize);
  return out;
}

// A payload of one little-endian uint32. Passed as a temporary, it lives until the call that
// copies it has returned.
Message Word(uint32_t value) {
  Message out(4);
  PutU32(out.data(), value);
  return out;
}

// Does not check the payload size: the direct callers pass 0, 4 or 40 bytes, and
// BuildServerMessage checks before calling.
Message Server(uint32_t code, uint32_t time, std::span<const uint8_t> payload = {}) {
  Message out(ServerMessageHeader::kSize + payload.size());
  const auto header = ServerHeaderBytes(code, static_cast<uint32_t>(payload.size()), time);
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + ServerMessageHeader::kSize);
  return out;
}

}  // namespace

std::optional<Message> BuildRequest(uint32_t code, std::span<const uint8_t> payload) {
  // The limit is lowered by 4 because the code is counted too; a larger payload would wrap the
  // length field.
  if (payload.size() > std::numeric_limits<uint32_t>::max() - kRequestLengthBase)
    return std::nullopt;
  return Request(code, payload);
}

Message BuildGetFormat() { return Request(REQ_GET_FORMAT); }
Message BuildStartStream() { return Request(REQ_START_STREAM); }
Message BuildStopStream() { return Request(REQ_STOP_STREAM); }
Message BuildKeyFrameRequest() { return Request(REQ_KEY_FRAME); }
Message BuildAskLogin() { return Request(REQ_ASK_LOGIN); }

Message BuildSetParams(const StreamParams& params) {
  std::array<uint8_t, StreamParams::kSize> payload{};
  params.Store(payload);
  return Request(REQ_SET_PARAMS, payload);
}

Message BuildSetEventOnly(int32_t event_only) {
  // The cast keeps the bits, so the flag is sent as given and not reduced to 0 or 1: -1 travels as
  // 0xFFFFFFFF.
  return Request(REQ_SET_EVENT_ONLY, Word(static_cast<uint32_t>(event_only)));
}

Message BuildUpdateEventOnly(int32_t event_only) {
  return Request(REQ_UPDATE_EVENT_ONLY, Word(static_cast<uint32_t>(event_only)));
}

std::optional<Message> BuildLogin(std::string_view password) {
  // An empty password gives a bare header with length 4, which the server answers without reading
  // a password.
  return BuildRequest(REQ_LOGIN,
                      {reinterpret_cast<const uint8_t*>(password.data()), password.size()});
}

std::array<uint8_t, ServerMessageHeader::kSize> ServerHeaderBytes(uint32_t code,
                                                                  uint32_t payload_size,
                                                                  uint32_t time) {
  std::array<uint8_t, ServerMessageHeader::kSize> out{};
  // The sum is not checked for overflow, so the limit on payload_size is the caller's to keep. 100
  // payload bytes give length 108.
  ServerMessageHeader{kServerLengthBase + payload_size, code, time}.Store(out);
  return out;
}

std::optional<Message> BuildServerMessage(uint32_t code, uint32_t time,
                                          std::span<const uint8_t> payload) {
  // The limit is 0x100000 - 8 = 1048568 bytes, as the code and time count towards the length.
  if (payload.size() > kMaxServerPayload) return std::nullopt;
  return Server(code, time, payload);
}

Message BuildFormat(const BitmapInfoHeader& format, uint32_t time) {
  std::array<uint8_t, BitmapInfoHeader::kSize> payload{};
  format.Store(payload.data());
  return Server(SRV_FORMAT, time, payload);
}

std::optional<Message> BuildPicture(bool key, std::span<const uint8_t> picture, uint32_t time) {
  // Tested here because BuildServerMessage would accept an empty payload and build a header alone.
  if (picture.empty()) return std::nullopt;
  return BuildServerMessage(key ? SRV_KEY_FRAME : SRV_DELTA_FRAME, time, picture);
}

Message BuildGreeting(uint32_t time, uint32_t word) {
  return Server(SRV_GREETING, time, Word(word));
}
Message BuildEventStart(uint32_t time) { return Server(SRV_EVENT_START, time); }
Message BuildEventEnd(uint32_t time) { return Server(SRV_EVENT_END, time); }
Message BuildParamsSet(uint32_t time) { return Server(SRV_PARAMS_SET, time); }
Message BuildEventOnlySet(uint32_t time) { return Server(SRV_EVENT_ONLY_SET, time); }
Message BuildIdle(uint32_t time) { return Server(SRV_IDLE, time); }

Message BuildLoginRequired(bool required, uint32_t time) {
  // The flag travels as a whole 4-byte word, which makes the length 12 and the message 17 bytes.
  return Server(SRV_LOGIN_REQUIRED, time, Word(required ? 1 : 0));
}

Message BuildLoginResult(bool accepted, uint32_t time) {
  return Server(SRV_LOGIN_RESULT, time, Word(accepted ? 1 : 0));
}

}  // namespace halv::protocol
