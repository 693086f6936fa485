// CDib: a packed device-independent bitmap in one owned block: the BITMAPINFOHEADER (biSize
// bytes), the palette (64 bytes at 4 bits, biClrUsed x 4 or 1024 at 8 bits, none otherwise), then
// the bottom-up pixel rows, each padded to a multiple of 4 bytes. Skins, the splash picture,
// snapshots, caption bitmaps and the motion mask pass through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "common/bitmap_info.h"

class CDib {
 public:
  CDib() = default;
  // A bitmap made from a header and biSizeImage bytes of pixel rows (copied; stride x height when
  // biSizeImage is 0; missing bytes are black). A top-down header is stored bottom-up. An 8-bit
  // header gets a grey-ramp palette, since none is given.
  CDib(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits);
  virtual ~CDib() = default;

  CDib(const CDib&) = default;
  CDib& operator=(const CDib&) = default;
  CDib(CDib&&) noexcept = default;
  CDib& operator=(CDib&&) noexcept = default;

  // Loads an uncompressed .bmp of 8 (with palette), 16, 24 or 32 bits, at most 16384 pixels a
  // side; top-down files are turned bottom-up and the block always has a 40-byte header. 1 done,
  // 0 failed; on failure width and height become 0 and the old block stays.
  int Load(const std::filesystem::path& path);
  // Parses a whole .bmp file image into a packed DIB block; none when it is not one we load.
  // Every size is checked against the bytes given before anything is allocated.
  static std::optional<std::vector<uint8_t>> ParseBmp(std::span<const uint8_t> file);

  // Writes a .bmp (file header, header, the palette of an 8-bit picture, biSizeImage bytes of
  // rows). The file is replaced, not overwritten in place. 1 done, 0 failed.
  int Save(const std::filesystem::path& path) const;
  // The .bmp file image Save writes; empty without a block.
  std::vector<uint8_t> ToBmp() const;

  bool IsValid() const { return !block_.empty(); }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // The header of the block; none without a block.
  std::optional<halv::BitmapInfoHeader> Header() const;
  std::span<const uint8_t> Palette() const;
  std::span<const uint8_t> Bits() const;
  std::span<uint8_t> Bits();
  // The whole packed block (header, palette, rows).
  std::span<const uint8_t> Block() const { return block_; }

  // Palette bytes that follow a header of this depth (0 for 16, 24, 32 bits).
  static size_t PaletteSize(const halv::BitmapInfoHeader& header);
  // The largest width and height a bitmap may have.
  static constexpr int64_t kMaxSide = 16384;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> block_;
};
