/*
 * Builds the stream's format header on the sending side and checks a received one before anything
 * is sized from it. DecodeStreamFormat relies on FormatTakeSize for the length check.
 */
#include "protocol/stream_format.h"

namespace halv::protocol {

uint64_t StreamImageSize(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  // Rows are padded to 32 bits: width 10 gives 120 + 31 = 151, rounded down to 128 bits, or 16
  // bytes a row.
  return static_cast<uint64_t>(((12 * width + 31) & ~int64_t{31}) / 8 * height);
}

BitmapInfoHeader MakeStreamFormat(int32_t width, int32_t height) {
  BitmapInfoHeader h;
  h.biSize = BitmapInfoHeader::kSize;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = kStreamBitCount;
  h.biCompression = kStreamFourCC;
  h.biSizeImage = static_cast<uint32_t>(StreamImageSize(width, height));
  return h;
}

uint64_t FormatTakeSize(const BitmapInfoHeader& header) {
  uint64_t size = header.biSize;
  if (header.biBitCount == 4) size += 64;
  if (header.biBitCount == 8)
    size += header.biClrUsed == 0 ? uint64_t{1024} : uint64_t{4} * header.biClrUsed;
  return size;
}

std::optional<BitmapInfoHeader> DecodeStreamFormat(std::span<const uint8_t> payload) {
  auto header = BitmapInfoHeader::Load(payload);
  if (!header) return std::nullopt;
  if (header->biSize < BitmapInfoHeader::kSize || FormatTakeSize(*header) > payload.size())
    return std::nullopt;
  if (header->biCompression != kStreamFourCC || header->biBitCount != kStreamBitCount)
    return std::nullopt;
  // The height limit 2044 is not a multiple of 16, so the tallest picture that passes is 2032.
  const auto fits = [](int32_t v, int32_t max) { return v > 0 && v <= max && v % 16 == 0; };
  if (!fits(header->biWidth, kMaxStreamWidth) || !fits(header->biHeight, kMaxStreamHeight))
    return std::nullopt;
  return header;
}

}  // namespace halv::protocol
