// The two message headers and StreamParams, read and written field by field (little-endian, at
// whatever offset they sit; never by copying a struct).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace halv::protocol {

// In front of every request: "R", length (4 + payload bytes), code.
struct RequestHeader {
  static constexpr size_t kSize = 9;

  uint32_t length = 0;
  uint32_t code = 0;

  friend bool operator==(const RequestHeader&, const RequestHeader&) = default;

  void Store(std::span<uint8_t, kSize> out) const;
  // The header at the start of `bytes`; none when fewer than 9 bytes are given or the first is
  // not the marker.
  static std::optional<RequestHeader> Load(std::span<const uint8_t> bytes);
};

// In front of every server message: "R", length (8 + payload bytes), code, time (seconds).
struct ServerMessageHeader {
  static constexpr size_t kSize = 13;

  uint32_t length = 0;
  uint32_t code = 0;
  uint32_t time = 0;

  friend bool operator==(const ServerMessageHeader&, const ServerMessageHeader&) = default;

  void Store(std::span<uint8_t, kSize> out) const;
  static std::optional<ServerMessageHeader> Load(std::span<const uint8_t> bytes);
};

// The payload of REQ_SET_PARAMS, as the viewer chose it. The server clamps the values.
struct StreamParams {
  static constexpr size_t kSize = 16;

  int32_t nQuality = 0;           // 1..12, 1 the best
  int32_t nVideoSize = 0;         // 0 full size, any other value half size
  int32_t nFrameRate = 0;         // pictures per second
  int32_t fDisplayEventOnly = 0;  // carried, not used by the server

  friend bool operator==(const StreamParams&, const StreamParams&) = default;

  bool HalfSize() const { return nVideoSize != 0; }

  void Store(std::span<uint8_t, kSize> out) const;
  static StreamParams Load(std::span<const uint8_t, kSize> in);
};

}  // namespace halv::protocol
