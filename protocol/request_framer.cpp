/*
 * Runs a three-state machine over the input: find the marker, collect the eight bytes of length
 * and code, collect the payload. State and partial fields live in the object between calls, so a
 * request may arrive in any number of pieces. HeaderDone chooses the next state from the code, and
 * PayloadDone fills the request and returns to the search.
 */
#include "protocol/request_framer.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/shared_blocks.h"
#include "protocol/login.h"

namespace halv::protocol {

static_assert(kMaxPasswordBytes <= StreamParams::kSize, "the payload buffer holds a password");

// login_read stays true, so typed() then gives an empty span, not nullopt.
void Request::WipeLogin() {
  halv::WipeBytes(login_bytes);
  login_size = 0;
}

// A connection can end in the middle of a REQ_LOGIN, with part of a password still in payload_.
RequestFramer::~RequestFramer() { halv::WipeBytes(payload_); }

RequestFramer::Step RequestFramer::Feed(std::span<const uint8_t> bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto rest = bytes.subspan(pos);
    switch (state_) {
      case State::kSeek: {
        const auto* found =
            static_cast<const uint8_t*>(std::memchr(rest.data(), kMarker, rest.size()));
        const size_t skip = found ? static_cast<size_t>(found - rest.data()) : rest.size();
        skipped_bytes_ += skip;
        pos += skip;
        if (found) {
          ++pos;
          state_ = State::kHeader;
          have_ = 0;
        }
        break;
      }
      case State::kHeader: {
        // With 3 of the 8 bytes held and 10 arriving, n is 5; the other 5 belong to what follows.
        const size_t n = std::min(rest.size(), header_.size() - have_);
        std::copy_n(rest.data(), n, header_.data() + have_);
        have_ += n;
        pos += n;
        if (have_ == header_.size()) {
          if (auto request = HeaderDone()) return {pos, std::move(request)};
        }
        break;
      }
      case State::kPayload: {
        const size_t n = std::min(rest.size(), need_ - have_);
        std::copy_n(rest.data(), n, payload_.data() + have_);
        have_ += n;
        pos += n;
        if (have_ == need_) return {pos, PayloadDone()};
        break;
      }
    }
  }
  return {pos, std::nullopt};
}

// The length and code are in; decides how much payload the code takes.
std::optional<Request> RequestFramer::HeaderDone() {
  length_ = GetU32(header_.data());
  code_ = GetU32(header_.data() + 4);
  // Set before the branches, so that each return without a payload leaves the framer searching.
  state_ = State::kSeek;
  have_ = 0;
  if (code_ == REQ_LOGIN) {
    if (auto size = LoginPayloadSize(length_)) {
      need_ = *size;
      state_ = State::kPayload;
      return std::nullopt;
    }
    Request request;  // answered without reading its payload
    request.code = code_;
    request.length = length_;
    return request;
  }
  // The code fixes the payload; the length field is not consulted (see the header).
  const int fixed = RequestPayloadSize(code_);
  if (fixed < 0) {
    ++dropped_requests_;
    return std::nullopt;
  }
  // Must finish here: Feed acts only while input remains, so a payload state needing 0 bytes would
  // hold the request back until another byte came.
  if (fixed == 0) {
    Request request;
    request.code = code_;
    request.length = length_;
    return request;
  }
  need_ = static_cast<size_t>(fixed);
  state_ = State::kPayload;
  return std::nullopt;
}

Request RequestFramer::PayloadDone() {
  Request request;
  request.code = code_;
  request.length = length_;
  if (code_ == REQ_SET_PARAMS) {
    request.params = StreamParams::Load(std::span<const uint8_t, StreamParams::kSize>(payload_));
  } else if (code_ == REQ_LOGIN) {
    request.login_read = true;
    request.login_size = static_cast<uint8_t>(need_);
    std::copy_n(payload_.data(), need_, request.login_bytes.data());
  } else {
    request.flag = GetI32(payload_.data());
  }
  // The request has its own copy by now, which its holder wipes.
  halv::WipeBytes(payload_);
  state_ = State::kSeek;
  have_ = 0;
  need_ = 0;
  return request;
}

}  // namespace halv::protocol
