// BITMAPINFOHEADER: the 40-byte description of a device-independent bitmap that bitmap files, the
// video format of a capture stream and the shared format block all carry. Kept as plain values
// and (de)serialised field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/byte_order.h"

namespace halv {

constexpr uint32_t kBiRgb = 0;        // biCompression: uncompressed
constexpr uint32_t kBiBitfields = 3;  // biCompression: RGB with colour masks

struct BitmapInfoHeader {
  static constexpr size_t kSize = 40;

  uint32_t biSize = kSize;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = kBiRgb;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;

  friend bool operator==(const BitmapInfoHeader&, const BitmapInfoHeader&) = default;

  // Writes the 40 bytes at p.
  void Store(uint8_t* p) const {
    PutU32(p + 0, biSize);
    PutI32(p + 4, biWidth);
    PutI32(p + 8, biHeight);
    PutU16(p + 12, biPlanes);
    PutU16(p + 14, biBitCount);
    PutU32(p + 16, biCompression);
    PutU32(p + 20, biSizeImage);
    PutI32(p + 24, biXPelsPerMeter);
    PutI32(p + 28, biYPelsPerMeter);
    PutU32(p + 32, biClrUsed);
    PutU32(p + 36, biClrImportant);
  }
  // Reads the 40 bytes at the start of `bytes`; none when fewer are there.
  static std::optional<BitmapInfoHeader> Load(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    const uint8_t* p = bytes.data();
    BitmapInfoHeader h;
    h.biSize = GetU32(p + 0);
    h.biWidth = GetI32(p + 4);
    h.biHeight = GetI32(p + 8);
    h.biPlanes = GetU16(p + 12);
    h.biBitCount = GetU16(p + 14);
    h.biCompression = GetU32(p + 16);
    h.biSizeImage = GetU32(p + 20);
    h.biXPelsPerMeter = GetI32(p + 24);
    h.biYPelsPerMeter = GetI32(p + 28);
    h.biClrUsed = GetU32(p + 32);
    h.biClrImportant = GetU32(p + 36);
    return h;
  }
};

// Bytes of one DIB row: width x bits per pixel, padded to a multiple of 4 bytes. 64-bit so that a
// hostile header cannot overflow it; callers bound the result before sizing anything.
constexpr uint64_t DibStride(int64_t width, int64_t bitCount) {
  return static_cast<uint64_t>((width * bitCount / 8 + 3) & ~int64_t{3});
}

}  // namespace halv
