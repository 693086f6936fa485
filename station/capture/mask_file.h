// The motion mask and its file, Mask.Dat: an 8-bit packed DIB without a file header, i.e. the
// 40-byte BITMAPINFOHEADER {40, width, height, 1, 8, 0, stride x height, 0, 0, 256, 0}, a grey
// palette of 256 entries, then the rows bottom-up, each (width + 3) & ~3 bytes. A pixel byte 0
// means "not watched"; any other value means watched (the editor writes 0 and 255).
//
// The file comes from disk and is not trusted: a short, damaged or hostile file is refused as a
// whole, never read past its end, and its sizes are checked before they size anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bitmap_info.h"

namespace halv {

inline constexpr size_t kMaskPaletteBytes = 256 * 4;
inline constexpr size_t kMaskHeadBytes = BitmapInfoHeader::kSize + kMaskPaletteBytes;  // 1064
// The largest side of a video frame the suite accepts; it bounds what a header may size.
inline constexpr int32_t kMaxMaskSide = 16384;

struct MotionMask {
  BitmapInfoHeader header;    // 8 bits, biSizeImage = stride x height
  std::vector<uint8_t> bits;  // biSizeImage bytes of rows, bottom-up

  int32_t Width() const { return header.biWidth; }
  int32_t Height() const { return header.biHeight; }
  size_t Stride() const { return static_cast<size_t>(DibStride(header.biWidth, 8)); }
  // The byte of pixel (x, y), y counted from the bottom row.
  uint8_t At(int32_t x, int32_t y) const {
    return bits[static_cast<size_t>(y) * Stride() + static_cast<size_t>(x)];
  }
  void Set(int32_t x, int32_t y, uint8_t value) {
    bits[static_cast<size_t>(y) * Stride() + static_cast<size_t>(x)] = value;
  }
  friend bool operator==(const MotionMask&, const MotionMask&) = default;
};

// The grey palette of an 8-bit image: entry i is blue i, green i, red i, 0.
void StoreGreyPalette(std::span<uint8_t, kMaskPaletteBytes> palette);

// A mask of that size with every pixel `fill` (padding 0); none for sides outside
// 1..kMaxMaskSide.
std::optional<MotionMask> MakeMotionMask(int32_t width, int32_t height, uint8_t fill = 255);

// The bytes of a whole Mask.Dat. Refused (none) unless: the header is 40 bytes long with
// biSize 40, 8 bits, no compression, sides 1..kMaxMaskSide (bottom-up, so a positive height),
// biSizeImage = stride x height, biClrUsed 0 or 256 (both mean a 1024-byte palette); and the
// bytes are exactly 1064 + biSizeImage long.
std::optional<MotionMask> ParseMaskFile(std::span<const uint8_t> bytes);

// The bytes of Mask.Dat for `mask` (header as above with biClrUsed 256 and its
// biX/YPelsPerMeter, the grey palette, the rows). Empty when the mask is not a sound 8-bit mask.
std::vector<uint8_t> SerializeMaskFile(const MotionMask& mask);

// Reads Mask.Dat when `declared_size` (MaskFileSize of the settings) is the size of a mask file
// and the file holds at least that many bytes; reads no more than `declared_size`. None when the
// file is missing, short, too big or damaged, and then `why` (when given) says which, in words for
// the program log.
std::optional<MotionMask> ReadMaskFile(const std::filesystem::path& path, int64_t declared_size,
                                       std::string* why = nullptr);

// Writes Mask.Dat whole (temporary file, flush, rename). The byte count written, 0 on failure.
size_t WriteMaskFile(const std::filesystem::path& path, const MotionMask& mask);

}  // namespace halv
