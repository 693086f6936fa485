/*
 * Builds, checks, reads and writes the 8-bit motion mask. CheckedImageBytes is the one gate for
 * headers: parsing, reading and serializing all rely on it to tie the sides to the image size.
 * ReadMaskFile checks the settings' size, the file and the header before it allocates, then hands
 * the whole buffer to ParseMaskFile. WriteMaskFile goes the other way through SerializeMaskFile.
 * Failures, including lack of memory for the pixels, come back as an empty result or 0.
 */
#include "station/capture/mask_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/unique_fd.h"

namespace halv {

namespace {

// This bound also keeps the arithmetic in range: the largest image is 16384 x 16384 = 268435456
// bytes, which fits the 32-bit biSizeImage.
bool SidesInRange(int32_t width, int32_t height) {
  return width >= 1 && width <= kMaxMaskSide && height >= 1 && height <= kMaxMaskSide;
}

// The image bytes the header stands for, when it is a header a mask file may carry.
std::optional<size_t> CheckedImageBytes(const BitmapInfoHeader& h) {
  if (h.biSize != BitmapInfoHeader::kSize || h.biBitCount != 8 || h.biCompression != kBiRgb ||
      !SidesInRange(h.biWidth, h.biHeight) || (h.biClrUsed != 0 && h.biClrUsed != 256))
    return std::nullopt;
  // Reached only with checked sides, so neither factor is negative. A mask 5 wide and 3 high has a
  // stride of 8 and 24 image bytes.
  const uint64_t bytes = DibStride(h.biWidth, 8) * static_cast<uint64_t>(h.biHeight);
  if (h.biSizeImage != bytes) return std::nullopt;
  return static_cast<size_t>(bytes);
}

// Callers can change header and bits separately, so their agreement is tested again before a mask
// is written.
bool IsSoundMask(const MotionMask& mask) {
  const auto bytes = CheckedImageBytes(mask.header);
  return bytes && mask.bits.size() == *bytes;
}

}  // namespace

void StoreGreyPalette(std::span<uint8_t, kMaskPaletteBytes> palette) {
  for (size_t i = 0; i < 256; ++i) {
    palette[4 * i + 0] = static_cast<uint8_t>(i);
    palette[4 * i + 1] = static_cast<uint8_t>(i);
    palette[4 * i + 2] = static_cast<uint8_t>(i);
    palette[4 * i + 3] = 0;
  }
}

std::optional<MotionMask> MakeMotionMask(int32_t width, int32_t height, uint8_t fill) {
  if (!SidesInRange(width, height)) return std::nullopt;
  MotionMask mask;
  mask.header.biWidth = width;
  mask.header.biHeight = height;
  mask.header.biBitCount = 8;
  mask.header.biClrUsed = 256;
  const size_t stride = static_cast<size_t>(DibStride(width, 8));
  mask.header.biSizeImage = static_cast<uint32_t>(stride * static_cast<size_t>(height));
  try {
    // Everything is zeroed first and the loop below fills only `width` bytes of each row, so
    // padding stays 0. Masks are compared byte for byte, padding included.
    mask.bits.assign(mask.header.biSizeImage, 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (int32_t y = 0; y < height; ++y)
    std::fill_n(mask.bits.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * stride), width,
                fill);
  return mask;
}

std::optional<MotionMask> ParseMaskFile(std::span<const uint8_t> bytes) {
  const auto header = BitmapInfoHeader::Load(bytes);
  if (!header) return std::nullopt;
  const auto image = CheckedImageBytes(*header);
  // The length must match exactly: the 5 x 3 mask needs 1064 + 24 = 1088 bytes, and one more or
  // less is refused. The palette's content is not looked at; SerializeMaskFile writes a fresh one.
  if (!image || bytes.size() != kMaskHeadBytes + *image) return std::nullopt;
  MotionMask mask;
  mask.header = *header;
  // Fields the mask does not use are kept as the writer writes them, so a mask reads back as
  // it was written. biClrUsed 0 means the same full palette for 8 bits.
  mask.header.biPlanes = 1;
  mask.header.biClrUsed = 256;
  mask.header.biClrImportant = 0;
  const auto rows = bytes.subspan(kMaskHeadBytes);
  try {
    mask.bits.assign(rows.begin(), rows.end());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return mask;
}

std::vector<uint8_t> SerializeMaskFile(const MotionMask& mask) {
  std::vector<uint8_t> out;
  if (!IsSoundMask(mask)) return out;
  // The fixed fields are set on a copy, to the same values ParseMaskFile gives them, so the
  // caller's mask stays as it is.
  BitmapInfoHeader h = mask.header;
  h.biPlanes = 1;
  h.biClrUsed = 256;
  h.biClrImportant = 0;
  try {
    out.resize(kMaskHeadBytes + mask.bits.size());
  } catch (const std::bad_alloc&) {
    return {};
  }
  h.Store(out.data());
  StoreGreyPalette(std::span(out).subspan<BitmapInfoHeader::kSize, kMaskPaletteBytes>());
  std::copy(mask.bits.begin(), mask.bits.end(), out.begin() + kMaskHeadBytes);
  return out;
}

std::optional<MotionMask> ReadMaskFile(const std::filesystem::path& path, int64_t declared_size,
                                       std::string* why) {
  const auto refuse = [why](std::string reason) -> std::optional<MotionMask> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  const std::string declared = std::to_string(declared_size);
  // Also turns away zero and negative sizes, which makes the later casts to unsigned types valid.
  if (declared_size <= static_cast<int64_t>(kMaskHeadBytes))
    return refuse("its size in the settings (" + declared + ") is too small for a mask");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid())
    return refuse("it cannot be opened (" + std::generic_category().message(errno) + ")");
  struct stat st {};
  // The check runs on the open descriptor, so it concerns the very object that is read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("it is not a file");
  // A longer file is accepted; the bytes past the declared size are simply not read.
  if (st.st_size < declared_size)
    return refuse("it holds " + std::to_string(st.st_size) + " bytes, the settings say " +
                  declared);
  // The header alone says how big the file must be; only a size that agrees with it, with the
  // settings and with the file on disk sizes the buffer.
  uint8_t head[BitmapInfoHeader::kSize];
  if (ReadUpTo(fd.get(), head) != sizeof head) return refuse("its header cannot be read");
  const auto header = BitmapInfoHeader::Load(head);
  const auto image = header ? CheckedImageBytes(*header) : std::nullopt;
  if (!image) return refuse("its header is not that of an 8-bit mask");
  // For a 5 x 3 header only a declared size of 1088 passes. After this the allocation is bounded
  // by kMaxMaskSide as well as by the file's real length.
  if (static_cast<uint64_t>(declared_size) != kMaskHeadBytes + *image)
    return refuse("its header makes it " + std::to_string(kMaskHeadBytes + *image) +
                  " bytes, the settings say " + declared);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(declared_size));
  } catch (const std::bad_alloc&) {
    return refuse("no memory for " + declared + " bytes");
  }
  // The descriptor already stands behind the header, so those bytes come from `head` and reading
  // goes on at offset 40.
  std::copy(std::begin(head), std::end(head), bytes.begin());
  const auto rest = std::span(bytes).subspan(sizeof head);
  // The file can shrink after fstat, so the count is checked again here.
  if (ReadUpTo(fd.get(), rest) != rest.size()) return refuse("it cannot be read whole");
  auto mask = ParseMaskFile(bytes);
  if (!mask) return refuse("it is damaged");
  return mask;
}

size_t WriteMaskFile(const std::filesystem::path& path, const MotionMask& mask) {
  const std::vector<uint8_t> bytes = SerializeMaskFile(mask);
  // 0 covers both a mask that cannot be serialized and a failed replacement. Otherwise the count
  // returned is the declared_size ReadMaskFile will accept for this file.
  if (bytes.empty() || !ReplaceFileContents(path, bytes)) return 0;
  return bytes.size();
}

}  // namespace halv
