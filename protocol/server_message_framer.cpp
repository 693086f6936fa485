/*
 * Walks the input through marker, length and body, keeping partial fields between calls, and
 * returns at each event with the count of bytes taken. Completed messages are views into one
 * buffer that is reused for the next body.
 */
#include "protocol/server_message_framer.h"

#include <algorithm>

#include "common/byte_order.h"

namespace halv::protocol {

ServerMessageFramer::Step ServerMessageFramer::Feed(std::span<const uint8_t> bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto rest = bytes.subspan(pos);
    switch (state_) {
      case State::kSeek: {
        if (rest[0] == kMarker) {
          ++pos;
          state_ = State::kLength;
          have_ = 0;
          break;
        }
        // rest[0] is not the marker, so at least one byte is consumed. The marker found is left
        // for the next call.
        const auto end = std::find(rest.begin(), rest.end(), kMarker);
        return {pos + static_cast<size_t>(end - rest.begin()), Event::kBadMarker, {}, 0};
      }
      case State::kLength: {
        const size_t n = std::min(rest.size(), sizeof(length_bytes_) - have_);
        std::copy_n(rest.data(), n, length_bytes_ + have_);
        have_ += n;
        pos += n;
        if (have_ < sizeof(length_bytes_)) break;
        length_ = GetU32(length_bytes_);
        have_ = 0;
        if (length_ > kMaxServerMessageLength) {
          state_ = State::kSeek;
          return {pos, Event::kTooLong, {}, length_};
        }
        body_.resize(length_);
        state_ = State::kBody;
        // Without this return an empty body would be reported only when a further byte arrived,
        // since the loop needs input to run.
        if (length_ == 0) {
          state_ = State::kSeek;
          return {pos, Event::kShort, {}, 0};
        }
        break;
      }
      case State::kBody: {
        const size_t n = std::min(rest.size(), size_t{length_} - have_);
        std::copy_n(rest.data(), n, body_.data() + have_);
        have_ += n;
        pos += n;
        if (have_ < length_) break;
        state_ = State::kSeek;
        have_ = 0;
        if (length_ < kServerLengthBase) return {pos, Event::kShort, {}, length_};
        ServerMessage message;
        message.length = length_;
        message.code = GetU32(body_.data());
        message.time = GetU32(body_.data() + 4);
        // Points into body_, which the next resize may move and the next body overwrites. A length
        // of exactly 8 gives an empty payload.
        message.payload = std::span<const uint8_t>(body_).subspan(kServerLengthBase);
        return {pos, Event::kMessage, message, 0};
      }
    }
  }
  return {pos, Event::kNone, {}, 0};
}

}  // namespace halv::protocol
