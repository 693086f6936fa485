/*
 * Cuts a byte span into header, colour table and pixels. The table and pixels are views, not
 * copies, so they live only as long as the caller's bytes.
 */
#include "common/packed_dib.h"

namespace halv {

namespace {

constexpr uint32_t kMaxColours = 256;
constexpr size_t kColourMasksBytes = 12;

}  // namespace

std::optional<size_t> PackedDibTableBytes(const BitmapInfoHeader& header) {
  switch (header.biBitCount) {
    case 4:
      // 16 entries of 4 bytes, whatever biClrUsed says.
      return 64;
    case 8:
      if (header.biClrUsed > kMaxColours) return std::nullopt;
      // A biClrUsed of 16 gives 64 bytes; 0 stands for the full 256 colours.
      return size_t{header.biClrUsed == 0 ? kMaxColours : header.biClrUsed} * 4;
    case 16:
    case 32:
      // A larger header carries the masks inside itself.
      if (header.biCompression == kBiBitfields && header.biSize == BitmapInfoHeader::kSize)
        return kColourMasksBytes;
      return 0;
    default:
      return 0;
  }
}

std::optional<PackedDibView> ReadPackedDib(std::span<const uint8_t> dib) {
  const auto header = BitmapInfoHeader::Load(dib);
  if (!header || header->biSize < BitmapInfoHeader::kSize ||
      header->biSize > kMaxPackedDibHeaderSize)
    return std::nullopt;
  const auto table = PackedDibTableBytes(*header);
  // Both terms are bounded (124 and 1024), so the sum cannot wrap.
  if (!table || dib.size() < header->biSize + *table) return std::nullopt;
  // Skips biSize bytes, not just the 40 parsed, so the table is found behind a longer header too.
  const auto rest = dib.subspan(header->biSize);
  return PackedDibView{*header, rest.first(*table), rest.subspan(*table)};
}

}  // namespace halv
