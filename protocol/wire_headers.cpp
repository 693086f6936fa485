/*
 * Stores and loads the two message headers and the stream parameters at fixed byte offsets.
 * Loading a header checks only the size and the marker: length and code are returned as received,
 * so the caller must check them. StreamParams has no marker, and its span has a fixed size, so its
 * Load has no failure result.
 */
#include "protocol/wire_headers.h"

#include "common/byte_order.h"
#include "protocol/codes.h"

namespace halv::protocol {

void RequestHeader::Store(std::span<uint8_t, kSize> out) const {
  out[0] = kMarker;
  PutU32(&out[1], length);
  PutU32(&out[5], code);
}

std::optional<RequestHeader> RequestHeader::Load(std::span<const uint8_t> bytes) {
  // The size is tested first, so an empty span is never indexed.
  if (bytes.size() < kSize || bytes[0] != kMarker) return std::nullopt;
  return RequestHeader{GetU32(&bytes[1]), GetU32(&bytes[5])};
}

void ServerMessageHeader::Store(std::span<uint8_t, kSize> out) const {
  out[0] = kMarker;
  PutU32(&out[1], length);
  PutU32(&out[5], code);
  PutU32(&out[9], time);
}

std::optional<ServerMessageHeader> ServerMessageHeader::Load(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize || bytes[0] != kMarker) return std::nullopt;
  return ServerMessageHeader{GetU32(&bytes[1]), GetU32(&bytes[5]), GetU32(&bytes[9])};
}

void StreamParams::Store(std::span<uint8_t, kSize> out) const {
  PutI32(&out[0], nQuality);
  PutI32(&out[4], nVideoSize);
  PutI32(&out[8], nFrameRate);
  PutI32(&out[12], fDisplayEventOnly);
}

StreamParams StreamParams::Load(std::span<const uint8_t, kSize> in) {
  return StreamParams{GetI32(&in[0]), GetI32(&in[4]), GetI32(&in[8]), GetI32(&in[12])};
}

}  // namespace halv::protocol
