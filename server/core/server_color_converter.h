// CServerColorConverter: the streaming server's additions to the colour converter. It takes the
// station's frames in the subtypes the server accepts, halves them for clients that stream at half
// size, and brings them into the encoder's I420 picture (i420_layout.h) by the Q13 tables of
// common/color_tables.h.
//
// Frames come from another process, so nothing is trusted: every operation first checks the
// header (sides within bounds, the bit count the subtype has, the sizes below), that the frame
// holds exactly the bytes its header says, and that the destination holds the whole result;
// otherwise it returns 0 (last error kErrorBadFrame, or kErrorUnsupportedSubtype for a subtype it
// has no method for) and writes nothing.
//
// Sizes:
// - RGB24, RGB32, RGB555: any width and height. Rows hold (W x bits / 8 + 3) & ~3 bytes; a positive
//   height is a bottom-up DIB (its last stored row is the top of the picture), a negative one a
//   top-down DIB. Y comes from every pixel; U and V from the top-left pixel of each whole 2 x 2
//   block, so a last odd column or row gives Y only.
// - YUY2, UYVY (packed 4:2:2, rows of 2 x W bytes, top row first): W and H even.
// - YVU9, IF09 (planar 4:1:0): at least 4 x 4; each chroma sample fills a 2 x 2 block of the I420
//   chroma planes, and I420 chroma left over by sides that are not multiples of 4 repeats the
//   nearest sample. IF09's extra data after the planes is not part of the frame.
// - I420, IYUV, YV12 (planar 4:2:0): at least 2 x 2; the planes are copied (YV12's V plane first).
// The I420 header handed in must have the source's width and row count.
//
// The I420 rows' padding bytes are written as zeros. Nothing allocates; the tables are read-only,
// so one instance may serve every stream thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/bitmap_info.h"
#include "common/color_converter.h"
#include "common/guid.h"

class CServerColorConverter : public CColorConverter {
 public:
  // The subtypes the server takes as its source format: RGB24, RGB32, RGB555, YUY2, UYVY, YVU9,
  // IF09, I420, IYUV, YV12. Any other (RGB565, ARGB32, YVYU, compressed ones) is refused.
  static bool IsAcceptedSource(const halv::Guid& subtype);

  // The bytes of one frame of an accepted subtype as its header describes it; none when the
  // subtype is not accepted or the header does not describe a frame the server converts (sizes
  // above, bit count, or a biSizeImage other than 0 that is smaller than the frame).
  static std::optional<size_t> SourceFrameBytes(const halv::Guid& subtype,
                                                const halv::BitmapInfoHeader& header);

  // The header of the halved frame (width / 2, height / 2 keeping its sign, biSizeImage of the
  // halved frame); none when the subtype has no half-size method or the halved frame would not
  // be one SourceFrameBytes takes.
  static std::optional<halv::BitmapInfoHeader> HalfSizeHeader(const halv::Guid& subtype,
                                                              const halv::BitmapInfoHeader& header);

  // Keeps every second pixel of every second row, starting with the first; no pixel is averaged.
  // `dst` receives the frame HalfSizeHeader describes. 1 done; 0 for a subtype without a
  // half-size method, an RGB format of fewer than 8 bits, or a frame or buffer of the wrong size.
  int HalfSize(const halv::Guid& subtype, const halv::BitmapInfoHeader& src_header,
               std::span<const uint8_t> src, std::span<uint8_t> dst) const;

  // The three half-size methods on bare sizes (the source in stored row order). Each returns the
  // destination row stride, or 0 when a side is below 2 or a span is too small.
  // Pixel copy: rows of (W x bytes + 3) & ~3 bytes into rows of ((W / 2) x bytes + 3) & ~3.
  static size_t HalfSizeRgb(int32_t width, int32_t height, int bytes_per_pixel,
                            std::span<const uint8_t> src, std::span<uint8_t> dst);
  // Packed 4:2:2 (YUY2, YVYU or UYVY; W a multiple of 4): rows of 2 x W bytes into rows of
  // 2 x (W / 2); of every two 4-byte groups the first is kept whole and the second gives only its
  // first luma byte, in place of the kept group's second.
  static size_t HalfSizeYuv422(const halv::Guid& subtype, int32_t width, int32_t height,
                               std::span<const uint8_t> src, std::span<uint8_t> dst);
  // Planar with chroma divisor 2 or 4: the Y plane and both chroma planes by pixel copy, rows of
  // (samples + 3) & ~3 bytes. Returns the stride of the last plane written.
  static size_t HalfSizePlanar(int32_t width, int32_t height, std::span<const uint8_t> src,
                               std::span<uint8_t> dst, int chroma_divisor);

  // The frame in any accepted subtype into the I420 picture `i420_header` describes. 1 done, 0
  // refused (see above).
  int ToI420(const halv::Guid& subtype, const halv::BitmapInfoHeader& src_header,
             std::span<const uint8_t> src, const halv::BitmapInfoHeader& i420_header,
             std::span<uint8_t> dst) const;

  int Rgb24ToI420(const halv::BitmapInfoHeader& src_header, std::span<const uint8_t> src,
                  const halv::BitmapInfoHeader& i420_header, std::span<uint8_t> dst) const;
  int Rgb32ToI420(const halv::BitmapInfoHeader& src_header, std::span<const uint8_t> src,
                  const halv::BitmapInfoHeader& i420_header, std::span<uint8_t> dst) const;
  int Rgb555ToI420(const halv::BitmapInfoHeader& src_header, std::span<const uint8_t> src,
                   const halv::BitmapInfoHeader& i420_header, std::span<uint8_t> dst) const;
  // Chroma from the upper row of each row pair (the encoder's YUY2 input converter).
  int Yuy2ToI420(const halv::BitmapInfoHeader& src_header, std::span<const uint8_t> src,
                 const halv::BitmapInfoHeader& i420_header, std::span<uint8_t> dst) const;
  // Bytes U, Y0, V, Y1; chroma from the upper row of each row pair.
  int UyvyToI420(const halv::BitmapInfoHeader& src_header, std::span<const uint8_t> src,
                 const halv::BitmapInfoHeader& i420_header, std::span<uint8_t> dst) const;
  // YVU9 and IF09: V plane, then U plane, each (W / 4) x (H / 4).
  int Yvu9ToI420(const halv::BitmapInfoHeader& src_header, std::span<const uint8_t> src,
                 const halv::BitmapInfoHeader& i420_header, std::span<uint8_t> dst) const;
  // I420 and IYUV (U first) or YV12 (V first), copied into the I420 picture.
  int Planar420ToI420(const halv::Guid& subtype, const halv::BitmapInfoHeader& src_header,
                      std::span<const uint8_t> src, const halv::BitmapInfoHeader& i420_header,
                      std::span<uint8_t> dst) const;
};
