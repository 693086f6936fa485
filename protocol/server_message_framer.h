// The viewer's side of the framing: turns the bytes a server sends, split anywhere, into whole
// server messages. A length is compared, unsigned, with the largest message a viewer takes
// (kMaxServerMessageLength) before anything is sized from it, so the buffer never exceeds that.
//
// Resynchronisation:
// - a byte that should be the marker and is not is passed over; a run of such bytes gives one
//   kBadMarker step;
// - a length above the limit gives kTooLong with the marker and the length consumed, and the
//   search for the marker goes on at the next byte;
// - a length below 8 (no room for code and time) is read over and gives kShort;
// - a message of any code is handed on whole; the receiver ignores codes it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/codes.h"

namespace halv::protocol {

struct ServerMessage {
  uint32_t length = 0;
  uint32_t code = 0;
  uint32_t time = 0;
  std::span<const uint8_t> payload;  // length - 8 bytes, valid until the next Feed
};

class ServerMessageFramer {
 public:
  enum class Event {
    kNone,       // the input ended inside a message (or marker search)
    kMessage,    // `message` holds a whole message
    kShort,      // a message of length 0..7 was read over
    kBadMarker,  // bytes that were not the marker were passed over
    kTooLong,    // a length above the limit; the marker and the length were passed over
  };
  struct Step {
    size_t consumed = 0;
    Event event = Event::kNone;
    ServerMessage message;
    uint32_t bad_length = 0;  // with kTooLong and kShort: the length read
  };

  // Takes bytes up to the end of the next step, or all of them. The caller feeds the rest of its
  // input again until it is used up.
  Step Feed(std::span<const uint8_t> bytes);

  bool mid_message() const { return state_ != State::kSeek; }
  // The bytes the message buffer holds room for; never more than kMaxServerMessageLength.
  size_t buffer_capacity() const { return body_.capacity(); }

 private:
  enum class State { kSeek, kLength, kBody };

  State state_ = State::kSeek;
  uint8_t length_bytes_[4] = {};
  size_t have_ = 0;
  uint32_t length_ = 0;
  std::vector<uint8_t> body_;  // code, time and payload of the current message
};

}  // namespace halv::protocol
