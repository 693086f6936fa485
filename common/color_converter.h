// CColorConverter: turns one captured video frame, described by its media subtype and its
// BITMAPINFOHEADER, into a bottom-up RGB24 picture (snapshots, mail, web, display) or into a
// bottom-up 8-bit brightness picture (motion detection), by the BT.601 fixed-point tables.
//
// Frames may come from another process, so the headers are not trusted: every converter first
// checks that the header is sane (see frame_layout.h) and that the source and destination spans
// hold the whole frame; otherwise it returns 0 and writes nothing.
//
// Output rows: RGB24 rows take (3 x W + 3) & ~3 bytes and brightness rows (W + 3) & ~3 bytes for
// every source (so the brightness picture lines up with the motion mask at any width); the
// padding is written as zeros. YUV sources are top-down whatever the sign of their height and are
// flipped; RGB sources with a positive height are bottom-up and keep their row order, while a
// negative height (a top-down DIB) is flipped too, so the output is bottom-up in every case.
//
// Odd sizes: a packed 4:2:2 row of odd width ends in a pixel pair of which only the first pixel is
// shown; it is converted too. In planar frames the last column or row that has no chroma sample
// of its own (odd widths, heights not a multiple of 2 or 4) takes the nearest one.
//
// The tables are read-only after construction and the last-error value is atomic, so one
// instance may serve several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "common/bitmap_info.h"
#include "common/color_tables.h"
#include "common/frame_layout.h"
#include "common/guid.h"

class CColorConverter {
 public:
  // Last-error values. Nothing in the converter reads them; they say why a call returned 0.
  static constexpr int32_t kErrorNoMemory = 1;            // set by callers that allocate
  static constexpr int32_t kErrorUnsupportedSubtype = 2;  // a subtype without a converter
  static constexpr int32_t kErrorBadFrame = 87;           // absurd header or too small a buffer

  enum class ChromaOrder { kUFirst, kVFirst };

  struct Bgr {
    uint8_t b = 0, g = 0, r = 0;
    friend bool operator==(const Bgr&, const Bgr&) = default;
  };

  CColorConverter();
  virtual ~CColorConverter();
  CColorConverter(const CColorConverter& other);
  CColorConverter& operator=(const CColorConverter& other);

  // The frame in any supported subtype to bottom-up RGB24. `subtype` is first normalised with the
  // source's biCompression (I420 and YV12 marked 'I420' are IYUV). The destination header must
  // have the source's width; dst must hold ((3 x width + 3) & ~3) x |height| bytes.
  // 1 converted; 0 with last error 2 for a subtype without converter (RGB24 included), 0 with
  // last error 87 for a bad header or buffer. On 0 dst is untouched.
  int ToRGB24(halv::Guid subtype, const halv::BitmapInfoHeader& srcHeader,
              std::span<const uint8_t> src, const halv::BitmapInfoHeader& dstHeader,
              std::span<uint8_t> dst) const;

  // The frame to bottom-up 8-bit brightness, rows of (width + 3) & ~3 bytes. The subtype is used
  // as given. Planar sources need only their Y plane. Results as ToRGB24.
  int ToLuma(halv::Guid subtype, const halv::BitmapInfoHeader& srcHeader,
             std::span<const uint8_t> src, std::span<uint8_t> dst) const;

  // A new packed RGB24 DIB for a picture of the size `src_header` describes: a 40-byte header
  // (biWidth and |biHeight| of the source, 24 bits, BI_RGB, biSizeImage ((3 x W + 3) & ~3) x
  // |H|, the source's resolution), no colour table, then the zeroed bottom-up rows from byte 40.
  // None with last error 87 for a size out of bounds, 1 when the memory cannot be had.
  std::optional<std::vector<uint8_t>> MakeRgb24Dib(const halv::BitmapInfoHeader& src_header) const;

  // A whole packed DIB (header, colour table, pixels) of the given subtype as a new packed RGB24
  // DIB, by ToRGB24; `src_dib` is only read. None with last error 2 for a subtype without
  // converter (RGB24 and 8-bit ones included), 87 when the header is damaged or the bytes do not
  // hold the whole picture (checked before anything is allocated), 1 without memory.
  std::optional<std::vector<uint8_t>> ToRGB24Dib(halv::Guid subtype,
                                                 std::span<const uint8_t> src_dib) const;

  // The converters the dispatchers call; each checks its own buffers. 1 done, 0 bad frame.
  int Rgb555ToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                    const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const;
  int Rgb565ToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                    const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const;
  int Rgb32ToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                   const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const;
  int UyvyToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                  const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const;
  int YvyuToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                  const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const;
  int Yuy2ToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                  const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const;
  int Planar420ToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                       const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst,
                       ChromaOrder order) const;
  // YVU9 and IF09: V plane, then U plane.
  int Planar410ToRgb24(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                       const halv::BitmapInfoHeader& dstHeader, std::span<uint8_t> dst) const;

  int Rgb24ToLuma(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                  std::span<uint8_t> dst) const;
  int Rgb555ToLuma(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                   std::span<uint8_t> dst) const;
  int Rgb565ToLuma(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                   std::span<uint8_t> dst) const;
  int Rgb32ToLuma(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                  std::span<uint8_t> dst) const;
  int UyvyToLuma(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                 std::span<uint8_t> dst) const;
  // YUY2 and YVYU (Y in bytes 0 and 2 of every 4).
  int Yuy2ToLuma(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                 std::span<uint8_t> dst) const;
  // Every planar subtype: the Y plane copied.
  int PlanarToLuma(const halv::BitmapInfoHeader& srcHeader, std::span<const uint8_t> src,
                   std::span<uint8_t> dst) const;

  // 16-bit RGB pixels (little-endian words) expanded to 8 bits per component; the low bits stay 0.
  static constexpr Bgr Rgb555Pixel(uint16_t v) {
    return {static_cast<uint8_t>((v << 3) & 0xF8), static_cast<uint8_t>((v >> 2) & 0xF8),
            static_cast<uint8_t>((v >> 7) & 0xF8)};
  }
  static constexpr Bgr Rgb565Pixel(uint16_t v) {
    return {static_cast<uint8_t>((v << 3) & 0xF8), static_cast<uint8_t>((v >> 3) & 0xFC),
            static_cast<uint8_t>((v >> 8) & 0xF8)};
  }

  // The fourteen Q13 tables (index with halv::color::TableIndex), for conversions built on them.
  const halv::color::ColorTables& Tables() const { return tables_; }

  int32_t LastError() const { return last_error_.load(std::memory_order_relaxed); }
  void SetLastError(int32_t error) const { last_error_.store(error, std::memory_order_relaxed); }

 private:
  // A checked conversion: sizes, row steps and where each source row lands.
  struct FrameJob {
    halv::color::FrameSize size;
    const uint8_t* src = nullptr;  // the first source row in memory
    size_t srcStride = 0;
    uint8_t* dst = nullptr;
    size_t dstStride = 0;
    bool flip = false;  // source row i goes to output row H - 1 - i

    uint8_t* DstRow(int32_t i) const {
      const int32_t row = flip ? size.height - 1 - i : i;
      return dst + static_cast<size_t>(row) * dstStride;
    }
    const uint8_t* SrcRow(int32_t i) const { return src + static_cast<size_t>(i) * srcStride; }

    // Runs `kernel(i, sourceRow, outputRow)` for every source row in memory order, then zeroes
    // the output row's padding after its `bytesPerPixel` x width used bytes. Returns 1.
    template <typename Kernel>
    int EachRow(size_t bytesPerPixel, Kernel kernel) const {
      const size_t used = bytesPerPixel * static_cast<size_t>(size.width);
      for (int32_t i = 0; i < size.height; ++i) {
        uint8_t* d = DstRow(i);
        kernel(i, SrcRow(i), d);
        if (dstStride > used) std::memset(d + used, 0, dstStride - used);
      }
      return 1;
    }
  };

  // Fill `job` when the header is sane and both spans hold the whole frame; otherwise set the
  // last error to kErrorBadFrame and return false. YUV layouts always flip; RGB ones only when
  // the source is top-down.
  bool PrepareRgb24(halv::color::FrameLayout layout, const halv::BitmapInfoHeader& srcHeader,
                    std::span<const uint8_t> src, const halv::BitmapInfoHeader& dstHeader,
                    std::span<uint8_t> dst, FrameJob& job) const;
  bool PrepareLuma(halv::color::FrameLayout layout, const halv::BitmapInfoHeader& srcHeader,
                   std::span<const uint8_t> src, std::span<uint8_t> dst, FrameJob& job) const;

  halv::color::ColorTables tables_;
  mutable std::atomic<int32_t> last_error_{0};
};
