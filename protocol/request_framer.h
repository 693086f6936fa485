// The server's side of the framing: turns the bytes a viewer sends, split anywhere, into whole
// requests. Nothing is sized from a peer's length: a request's payload is fixed by its code
// (REQ_SET_PARAMS 16 bytes, the event-only flags 4, the rest none), and REQ_LOGIN's is at most
// 16 bytes, all held in fixed buffers.
//
// The length field counts only for REQ_LOGIN. For every other request the code alone says how
// many payload bytes follow, whatever the length field holds: viewers in the field fill it
// loosely, and a REQ_ASK_LOGIN with length 0xFFFFFFFF is still a REQ_ASK_LOGIN. The length is
// handed on as it came, for logs.
//
// Resynchronisation: before each request the framer passes over bytes until it finds the marker
// "R". A request with an unknown code is dropped right after its code, and the bytes after it
// are searched for the marker like any other; so is the payload of a REQ_LOGIN whose length is
// outside 5..20, which is still handed on (unread) so that the server answers it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/codes.h"
#include "protocol/wire_headers.h"

namespace halv::protocol {

struct Request {
  uint32_t code = 0;
  uint32_t length = 0;
  StreamParams params;  // REQ_SET_PARAMS
  int32_t flag = 0;     // REQ_SET_EVENT_ONLY, REQ_UPDATE_EVENT_ONLY

  // REQ_LOGIN: the password bytes, when the length was 5..20 and they were read.
  std::optional<std::span<const uint8_t>> typed() const {
    if (!login_read) return std::nullopt;
    return std::span<const uint8_t>(login_bytes.data(), login_size);
  }
  // Overwrites the password bytes; the holder of a REQ_LOGIN calls it once it has been checked.
  void WipeLogin();

  bool login_read = false;
  uint8_t login_size = 0;
  std::array<uint8_t, kMaxPasswordBytes> login_bytes{};
};

class RequestFramer {
 public:
  struct Step {
    size_t consumed = 0;             // bytes taken from the input
    std::optional<Request> request;  // a whole request, when one ended within them
  };

  RequestFramer() = default;
  RequestFramer(const RequestFramer&) = delete;
  RequestFramer& operator=(const RequestFramer&) = delete;
  ~RequestFramer();

  // Takes bytes up to the end of the next whole request, or all of them. The caller feeds the
  // rest of its input again until it is used up.
  Step Feed(std::span<const uint8_t> bytes);

  // Bytes passed over while searching for the marker.
  uint64_t skipped_bytes() const { return skipped_bytes_; }
  // Requests dropped for an unknown code.
  uint64_t dropped_requests() const { return dropped_requests_; }
  // Whether the bytes so far end inside a request.
  bool mid_request() const { return state_ != State::kSeek; }

 private:
  enum class State { kSeek, kHeader, kPayload };

  std::optional<Request> HeaderDone();
  Request PayloadDone();

  State state_ = State::kSeek;
  std::array<uint8_t, 8> header_{};  // length and code
  std::array<uint8_t, StreamParams::kSize> payload_{};
  size_t have_ = 0;  // bytes of the current field group
  size_t need_ = 0;  // payload bytes expected
  uint32_t length_ = 0;
  uint32_t code_ = 0;
  uint64_t skipped_bytes_ = 0;
  uint64_t dropped_requests_ = 0;
};

}  // namespace halv::protocol
