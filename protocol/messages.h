// Builders of every message of the streaming protocol, each the exact bytes one side sends as one
// unit: requests ("R", length, code, payload) and server messages ("R", length, code, time,
// payload).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/bitmap_info.h"
#include "protocol/wire_headers.h"

namespace halv::protocol {

using Message = std::vector<uint8_t>;

// ---- Requests (viewer to server)

// A request with any code and payload; none when the payload does not fit the length field.
std::optional<Message> BuildRequest(uint32_t code, std::span<const uint8_t> payload = {});

Message BuildGetFormat();
Message BuildStartStream();
Message BuildStopStream();
Message BuildKeyFrameRequest();
Message BuildSetParams(const StreamParams& params);
Message BuildSetEventOnly(int32_t event_only);
Message BuildUpdateEventOnly(int32_t event_only);
Message BuildAskLogin();
// The typed password's bytes, no terminator. Any length is sent as typed (the server refuses
// more than 16 bytes); none only when it does not fit the length field. The caller should wipe
// the result once it has been sent.
std::optional<Message> BuildLogin(std::string_view password);

// ---- Server messages (server to viewer); `time` is in seconds

// The 13 header bytes of a server message with `payload_size` bytes after them, for a sender
// that writes a large payload from its own buffer. The payload must not exceed
// kMaxServerPayload.
std::array<uint8_t, ServerMessageHeader::kSize> ServerHeaderBytes(uint32_t code,
                                                                  uint32_t payload_size,
                                                                  uint32_t time);

// A server message with any code and payload; none when the payload is longer than a viewer
// takes (kMaxServerPayload).
std::optional<Message> BuildServerMessage(uint32_t code, uint32_t time,
                                          std::span<const uint8_t> payload = {});

// SRV_FORMAT with the 40-byte header (a stream format has no palette).
Message BuildFormat(const BitmapInfoHeader& format, uint32_t time);
// SRV_KEY_FRAME or SRV_DELTA_FRAME with one compressed picture and its capture second; none for
// an empty picture or one longer than a viewer takes: such a picture is not sent.
std::optional<Message> BuildPicture(bool key, std::span<const uint8_t> picture, uint32_t time);
Message BuildGreeting(uint32_t time, uint32_t word = 0);
Message BuildEventStart(uint32_t time);
Message BuildEventEnd(uint32_t time);
Message BuildParamsSet(uint32_t time);
Message BuildEventOnlySet(uint32_t time);
Message BuildIdle(uint32_t time);
Message BuildLoginRequired(bool required, uint32_t time);
Message BuildLoginResult(bool accepted, uint32_t time);

}  // namespace halv::protocol
