// The blocks the station hands to the streaming server through the shared frame buffer: the
// 12-byte header in front of every block, the video format block and the password block. All are
// little-endian and (de)serialised field by field; every decoder checks each length against the
// bytes it was given before it uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bitmap_info.h"
#include "common/guid.h"

// In front of every block: the frame stamp (capture second, number within it; 0 and 0 for the
// other blocks) and the payload length.
struct SharedBlockHeader {
  static constexpr size_t kSize = 12;

  uint32_t dwStamp1 = 0;
  uint32_t dwStamp2 = 0;
  uint32_t dwLength = 0;

  friend bool operator==(const SharedBlockHeader&, const SharedBlockHeader&) = default;

  void Store(std::span<uint8_t, kSize> out) const;
  static SharedBlockHeader Load(std::span<const uint8_t, kSize> in);
  // The header at the start of `bytes`; none when fewer than 12 bytes are given.
  static std::optional<SharedBlockHeader> Parse(std::span<const uint8_t> bytes);
};

// The video format: the BITMAPINFOHEADER as negotiated with the device (biSize bytes, so a longer
// header keeps its tail), then the 16-byte media subtype GUID at offset biSize.
struct FormatBlock {
  halv::BitmapInfoHeader header;
  std::vector<uint8_t> headerTail;  // bytes 40..biSize of a header longer than 40 bytes
  halv::Guid subtype;

  // The biSize + 16 bytes of the block. `headerTail` must hold exactly biSize - 40 bytes; none
  // when biSize is below 40 or does not match the tail.
  static std::optional<std::vector<uint8_t>> Encode(const halv::BitmapInfoHeader& header,
                                                    const halv::Guid& subtype,
                                                    std::span<const uint8_t> headerTail = {});
  std::optional<std::vector<uint8_t>> Encode() const { return Encode(header, subtype, headerTail); }

  // Reads a block: biSize must be at least 40 and the GUID must fit after it. Bytes after the
  // GUID are ignored, as the reader finds the GUID by biSize alone.
  static std::optional<FormatBlock> Decode(std::span<const uint8_t> block);
};

// The access password: int32 n, the n characters (no terminator), two zero bytes.
struct PasswordBlock {
  static constexpr size_t kOverhead = 6;  // the count and the two zero bytes
  // The server takes blocks of 4 to 22 bytes: a bare count up to a 16-character password.
  static constexpr size_t kMinDecodeSize = 4;
  static constexpr size_t kMaxDecodeSize = 22;

  // The n + 6 bytes of the block; none for a text too long for the int32 count. The caller
  // should wipe the result (halv::WipeBytes) once it has been written.
  static std::optional<std::vector<uint8_t>> Encode(std::string_view password);
  // The text from offset 4 up to the first zero byte (or the block's end); none for a block
  // outside 4..22 bytes.
  static std::optional<std::string> Decode(std::span<const uint8_t> block);
};

namespace halv {

// Overwrites bytes that held a secret in a way the compiler may not drop.
void WipeBytes(std::span<uint8_t> bytes);
void WipeString(std::string& text);

}  // namespace halv
