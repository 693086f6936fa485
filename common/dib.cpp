#include "common/dib.h"

#include "platform/file_replace.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

using halv::BitmapInfoHeader;

constexpr size_t kFileHeaderSize = 14;
// Largest header we accept: the V5 header. Anything beyond its first 40 bytes (colour masks,
// colour space) means nothing for BI_RGB pictures and is dropped.
constexpr uint32_t kMaxHeaderSize = 124;
constexpr int64_t kMaxSide = CDib::kMaxSide;
constexpr uint32_t kMaxColours = 256;

// Where the parts of a .bmp file lie, once its headers have been checked.
struct BmpLayout {
  BitmapInfoHeader header;  // as read
  size_t paletteBytes = 0;
  uint64_t stride = 0;
  uint64_t rowBytes = 0;   // stride x rows
  uint64_t fileBytes = 0;  // file header + header + palette + rows
  bool topDown = false;
};

bool SupportedDepth(uint16_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Checks the file header and the bitmap header at the start of `file`; every size in 64 bits.
std::optional<BmpLayout> CheckHeaders(std::span<const uint8_t> file) {
  if (file.size() < kFileHeaderSize + BitmapInfoHeader::kSize || file[0] != 'B' || file[1] != 'M')
    return std::nullopt;
  auto header = BitmapInfoHeader::Load(file.subspan(kFileHeaderSize));
  if (!header) return std::nullopt;
  const BitmapInfoHeader& h = *header;
  if (h.biSize < BitmapInfoHeader::kSize || h.biSize > kMaxHeaderSize) return std::nullopt;
  if (h.biCompression != halv::kBiRgb || !SupportedDepth(h.biBitCount)) return std::nullopt;
  const int64_t width = h.biWidth;
  const int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
  if (width <= 0 || width > kMaxSide || height == 0 || height > kMaxSide) return std::nullopt;
  if (h.biBitCount == 8 && h.biClrUsed > kMaxColours) return std::nullopt;

  BmpLayout layout;
  layout.header = h;
  layout.paletteBytes = CDib::PaletteSize(h);
  layout.stride = halv::DibStride(width, h.biBitCount);
  layout.rowBytes = layout.stride * static_cast<uint64_t>(height);
  layout.fileBytes = kFileHeaderSize + h.biSize + layout.paletteBytes + layout.rowBytes;
  layout.topDown = h.biHeight < 0;
  return layout;
}

// Builds the packed block (40-byte header, palette, bottom-up rows) from a checked file image.
std::vector<uint8_t> PackBlock(const BmpLayout& layout, std::span<const uint8_t> file) {
  BitmapInfoHeader h = layout.header;
  const size_t height = static_cast<size_t>(h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight);
  h.biSize = BitmapInfoHeader::kSize;
  h.biHeight = static_cast<int32_t>(height);
  // Some writers leave biSizeImage 0 (legal for BI_RGB) or wrong; the block holds what it says.
  h.biSizeImage = static_cast<uint32_t>(layout.rowBytes);
  if (h.biBitCount != 8) h.biClrUsed = 0;  // a colour table only 8-bit pictures carry here

  const size_t paletteAt = kFileHeaderSize + layout.header.biSize;
  const size_t rowsAt = paletteAt + layout.paletteBytes;
  const size_t stride = static_cast<size_t>(layout.stride);

  std::vector<uint8_t> block(BitmapInfoHeader::kSize + layout.paletteBytes +
                             static_cast<size_t>(layout.rowBytes));
  h.Store(block.data());
  std::copy_n(file.data() + paletteAt, layout.paletteBytes, block.data() + BitmapInfoHeader::kSize);
  uint8_t* rows = block.data() + BitmapInfoHeader::kSize + layout.paletteBytes;
  if (!layout.topDown) {
    std::copy_n(file.data() + rowsAt, static_cast<size_t>(layout.rowBytes), rows);
  } else {
    // Top-down files are turned bottom-up so that every block has one row order.
    for (size_t y = 0; y < height; ++y)
      std::copy_n(file.data() + rowsAt + y * stride, stride, rows + (height - 1 - y) * stride);
  }
  return block;
}

}  // namespace

CDib::CDib(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits) {
  halv::BitmapInfoHeader h = header;
  h.biSize = halv::BitmapInfoHeader::kSize;
  const int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
  const bool computable = h.biCompression == halv::kBiRgb && h.biBitCount != 0 && h.biWidth > 0 &&
                          h.biWidth <= kMaxSide && height > 0 && height <= kMaxSide;
  const uint64_t stride = computable ? halv::DibStride(h.biWidth, h.biBitCount) : 0;
  // The rows the header describes; biSizeImage may be 0 for uncompressed pictures.
  uint64_t rowBytes = computable ? stride * static_cast<uint64_t>(height) : h.biSizeImage;
  if (rowBytes == 0) rowBytes = bits.size();
  if (rowBytes > kMaxSide * halv::DibStride(kMaxSide, 32)) return;
  h.biSizeImage = static_cast<uint32_t>(rowBytes);
  if (h.biBitCount == 8 && h.biClrUsed > kMaxColours) h.biClrUsed = 0;
  const size_t palette = PaletteSize(h);

  block_.assign(halv::BitmapInfoHeader::kSize + palette + static_cast<size_t>(rowBytes), 0);
  // A top-down header (as a video frame may carry) is stored bottom-up like every block.
  const bool flip = computable && h.biHeight < 0;
  h.biHeight = static_cast<int32_t>(height);
  h.Store(block_.data());
  // No colour table is given: an 8-bit picture (a mask, a grey frame) gets a grey ramp.
  const size_t colours = palette / 4;
  for (size_t i = 0; i < colours; ++i) {
    const auto level = static_cast<uint8_t>(i * 255 / std::max<size_t>(1, colours - 1));
    std::fill_n(block_.data() + halv::BitmapInfoHeader::kSize + i * 4, 3, level);
  }
  uint8_t* rows = block_.data() + halv::BitmapInfoHeader::kSize + palette;
  const size_t n = std::min<size_t>(bits.size(), static_cast<size_t>(rowBytes));
  if (!flip) {
    std::copy_n(bits.data(), n, rows);
  } else {
    const size_t s = static_cast<size_t>(stride);
    for (size_t y = 0; y < static_cast<size_t>(height) && (y + 1) * s <= n; ++y)
      std::copy_n(bits.data() + y * s, s, rows + (static_cast<size_t>(height) - 1 - y) * s);
  }
  width_ = h.biWidth;
  height_ = h.biHeight;
}

size_t CDib::PaletteSize(const halv::BitmapInfoHeader& header) {
  if (header.biBitCount == 4) return 64;
  if (header.biBitCount == 8)
    return header.biClrUsed == 0 ? 1024 : std::min<size_t>(header.biClrUsed, kMaxColours) * 4;
  return 0;
}

std::optional<std::vector<uint8_t>> CDib::ParseBmp(std::span<const uint8_t> file) {
  auto layout = CheckHeaders(file);
  if (!layout || file.size() < layout->fileBytes) return std::nullopt;
  return PackBlock(*layout, file);
}

int CDib::Load(const std::filesystem::path& path) {
  auto fail = [this] {
    width_ = 0;
    height_ = 0;
    return 0;
  };
  halv::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail();

  // Read the headers first, and only then as many bytes as they promise, once the file is known
  // to hold them: a hostile header never sizes an allocation larger than the file.
  std::vector<uint8_t> file(kFileHeaderSize + kMaxHeaderSize);
  file.resize(halv::ReadUpTo(fd.get(), file));
  auto layout = CheckHeaders(file);
  if (!layout || static_cast<uint64_t>(st.st_size) < layout->fileBytes) return fail();
  const size_t have = file.size();
  const size_t need = static_cast<size_t>(layout->fileBytes);
  if (need > have) {
    file.resize(need);
    if (halv::ReadUpTo(fd.get(), std::span(file).subspan(have, need - have)) != need - have)
      return fail();
  }
  auto block = ParseBmp(file);
  if (!block) return fail();
  block_ = std::move(*block);
  auto h = Header();
  width_ = h->biWidth;
  height_ = h->biHeight;
  return 1;
}

std::vector<uint8_t> CDib::ToBmp() const {
  auto h = Header();
  if (!h) return {};
  // The palette is written too, so 8-bit pictures keep their colours; the file header's offsets
  // count it. For 16, 24 and 32 bits there is none and the sizes are the classic ones.
  const auto palette = Palette();
  const auto bits = Bits();
  const size_t rows = std::min<size_t>(h->biSizeImage, bits.size());
  const size_t offBits = kFileHeaderSize + halv::BitmapInfoHeader::kSize + palette.size();
  halv::ByteWriter w;
  w.U8('B');
  w.U8('M');
  w.U32(static_cast<uint32_t>(offBits + rows));
  w.U16(0);
  w.U16(0);
  w.U32(static_cast<uint32_t>(offBits));
  w.Bytes(Block().first(halv::BitmapInfoHeader::kSize));
  w.Bytes(palette);
  w.Bytes(bits.first(rows));
  return w.take();
}

int CDib::Save(const std::filesystem::path& path) const {
  if (!IsValid()) return 0;
  return halv::ReplaceFileContents(path, ToBmp()) ? 1 : 0;
}

std::optional<halv::BitmapInfoHeader> CDib::Header() const {
  return halv::BitmapInfoHeader::Load(block_);
}

std::span<const uint8_t> CDib::Palette() const {
  auto h = Header();
  if (!h) return {};
  std::span<const uint8_t> all(block_);
  const size_t n = std::min(PaletteSize(*h), all.size() - halv::BitmapInfoHeader::kSize);
  return all.subspan(halv::BitmapInfoHeader::kSize, n);
}

std::span<const uint8_t> CDib::Bits() const {
  auto h = Header();
  if (!h) return {};
  std::span<const uint8_t> all(block_);
  const size_t at = std::min(halv::BitmapInfoHeader::kSize + PaletteSize(*h), all.size());
  return all.subspan(at);
}

std::span<uint8_t> CDib::Bits() {
  auto h = Header();
  if (!h) return {};
  std::span<uint8_t> all(block_);
  const size_t at = std::min(halv::BitmapInfoHeader::kSize + PaletteSize(*h), all.size());
  return all.subspan(at);
}
