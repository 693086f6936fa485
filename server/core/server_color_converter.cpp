/*
 * Turns one source frame, packed RGB or YUV or planar YUV, into an I420 picture with padded rows.
 * ToI420 picks the method by subtype, and the methods can also be called directly. Each has
 * Prepare check headers and buffers before the first write, fills the Y, U and V planes at the
 * offsets and strides of the resulting I420Layout, and ends with ZeroPadding so that no stray
 * bytes stay between the rows. The last error is the only object state touched; the pixels live in
 * the caller's spans.
 */
#include "server/core/server_color_converter.h"

#include <algorithm>
#include <cstring>

#include "codec/input_convert.h"
#include "codec/qv01.h"
#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "server/core/convert_kernels.h"
#include "server/core/frame_rules.h"
#include "server/core/i420_layout.h"

using halv::BitmapInfoHeader;
using halv::Guid;
using halv::color::FrameLayout;
using halv::color::FrameSize;
using halv::server::I420Layout;

namespace {

// A checked conversion: the source size and the I420 layout it goes into.
struct Job {
  // Carries topDown too, which RgbToI420 needs to find the stored row; the YUV methods read rows
  // in stored order and ignore it.
  FrameSize size;
  I420Layout out;
};

// An empty result means the last error is already set on cc, so a caller only has to return 0. The
// source must have exactly the computed size, while the destination may be larger than the
// picture; bytes past out.bytes are then left alone.
std::optional<Job> Prepare(const CColorConverter& cc, FrameLayout layout,
                           const BitmapInfoHeader& src_header, std::span<const uint8_t> src,
                           const BitmapInfoHeader& i420_header, std::span<uint8_t> dst) {
  const auto size = halv::server::ServerFrameSize(layout, src_header);
  // Widened before the sign is changed, because the lowest 32-bit height has no positive 32-bit
  // counterpart. Only the row count matters here: -480 and 480 both match a source of 480 rows.
  const int64_t i420_rows =
      i420_header.biHeight < 0 ? -int64_t{i420_header.biHeight} : int64_t{i420_header.biHeight};
  // The test of size has to stay first: the later operands dereference it, and the short circuit
  // keeps them from running when it is empty.
  if (!size || src.size() != halv::color::SourceFrameBytes(layout, *size) ||
      i420_header.biWidth != size->width || i420_rows != size->height) {
    cc.SetLastError(CColorConverter::kErrorBadFrame);
    return std::nullopt;
  }
  const I420Layout out = halv::server::I420LayoutOf(size->width, size->height);
  if (dst.size() < out.bytes) {
    cc.SetLastError(CColorConverter::kErrorBadFrame);
    return std::nullopt;
  }
  return Job{*size, out};
}

// Needs stride >= used, as the unsigned difference would otherwise wrap to a huge length. With 6
// bytes used of a stride of 8, bytes 6 and 7 of each row are cleared.
void ZeroRowPadding(uint8_t* plane, size_t rows, size_t used, size_t stride) {
  if (stride == used) return;
  for (size_t r = 0; r < rows; ++r) std::memset(plane + r * stride + used, 0, stride - used);
}

void ZeroPadding(const I420Layout& l, uint8_t* dst) {
  ZeroRowPadding(dst, static_cast<size_t>(l.height), static_cast<size_t>(l.width), l.y_stride);
  ZeroRowPadding(dst + l.u_offset, l.chroma_height, l.chroma_width, l.chroma_stride);
  ZeroRowPadding(dst + l.v_offset, l.chroma_height, l.chroma_width, l.chroma_stride);
}

// Moves planes written densely (Y rows of W bytes, then U and V rows of W / 2) to the strides and
// offsets of the layout. Every row moves towards the end of the buffer, so walking from the last
// row of V to the first of Y never overwrites a row before it has moved.
void SpreadDensePlanes(const I420Layout& l, uint8_t* dst) {
  const auto w = static_cast<size_t>(l.width);
  const auto h = static_cast<size_t>(l.height);
  const size_t cw = l.chroma_width;
  const size_t ch = l.chroma_height;
  // Both strides have to be dense for the shortcut, since a width that fills its Y rows can still
  // leave chroma rows padded: 4 luma samples may fill a row of 4 while their 2 chroma samples do
  // not.
  if (l.y_stride == w && l.chroma_stride == cw) return;
  const size_t dense_u = w * h;
  const size_t dense_v = dense_u + cw * ch;
  for (size_t r = ch; r-- > 0;)
    std::memmove(dst + l.v_offset + r * l.chroma_stride, dst + dense_v + r * cw, cw);
  for (size_t r = ch; r-- > 0;)
    std::memmove(dst + l.u_offset + r * l.chroma_stride, dst + dense_u + r * cw, cw);
  // Source and target of a row can overlap, hence memmove. With w 6 and a stride of 8, row 1 goes
  // from bytes 6-11 to bytes 8-13, after row 2 has already left byte 12.
  for (size_t r = h; r-- > 0;) std::memmove(dst + r * l.y_stride, dst + r * w, w);
}

// Packed RGB rows, walked so that the picture comes out top row first.
int RgbToI420(const CColorConverter& cc, FrameLayout layout, halv::server::RgbRowFn row,
              const BitmapInfoHeader& src_header, std::span<const uint8_t> src,
              const BitmapInfoHeader& i420_header, std::span<uint8_t> dst) {
  const auto job = Prepare(cc, layout, src_header, src, i420_header, dst);
  if (!job) return 0;
  const I420Layout& o = job->out;
  const size_t stride = halv::color::SourceStride(layout, job->size.width);
  const int32_t h = job->size.height;
  uint8_t* const out = dst.data();
  for (int32_t k = 0; k < h; ++k) {
    // k counts picture rows from the top. In a bottom-up frame of 5 rows, k 0 reads stored row 4
    // and k 4 reads stored row 0.
    const int32_t stored = job->size.topDown ? k : h - 1 - k;
    const uint8_t* s = src.data() + static_cast<size_t>(stored) * stride;
    uint8_t* y = out + static_cast<size_t>(k) * o.y_stride;
    // Chroma comes from even picture rows, counted after the flip, so the choice is the same for
    // both row orders. With 5 rows and a chroma_height of 2, k 0 and 2 write chroma rows 0 and 1;
    // k 4 would be chroma row 2, past the plane, so it passes null pointers and gives luma only.
    const bool chroma = k % 2 == 0 && static_cast<size_t>(k / 2) < o.chroma_height;
    const size_t c = static_cast<size_t>(k / 2) * o.chroma_stride;
    row(s, job->size.width, y, chroma ? out + o.u_offset + c : nullptr,
        chroma ? out + o.v_offset + c : nullptr);
  }
  ZeroPadding(o, out);
  return 1;
}

}  // namespace

bool CServerColorConverter::IsAcceptedSource(const Guid& subtype) {
  using namespace halv;
  return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 ||
         subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_YUY2 ||
         subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_YVU9 ||
         subtype == MEDIASUBTYPE_IF09 || subtype == MEDIASUBTYPE_I420 ||
         subtype == MEDIASUBTYPE_IYUV || subtype == MEDIASUBTYPE_YV12;
}

std::optional<size_t> CServerColorConverter::SourceFrameBytes(const Guid& subtype,
                                                              const BitmapInfoHeader& header) {
  if (!IsAcceptedSource(subtype)) return std::nullopt;
  const auto layout = halv::color::LayoutOfSubtype(subtype);
  if (!layout) return std::nullopt;
  const auto size = halv::server::ServerFrameSize(*layout, header);
  if (!size) return std::nullopt;
  const size_t bytes = halv::color::SourceFrameBytes(*layout, *size);
  // A biSizeImage of 0 counts as not stated. A larger one is accepted, but the computed size is
  // returned, and that is the length Prepare demands of the source span.
  if (header.biSizeImage != 0 && header.biSizeImage < bytes) return std::nullopt;
  return bytes;
}

int CServerColorConverter::ToI420(const Guid& subtype, const BitmapInfoHeader& src_header,
                                  std::span<const uint8_t> src, const BitmapInfoHeader& i420_header,
                                  std::span<uint8_t> dst) const {
  using namespace halv;
  if (subtype == MEDIASUBTYPE_RGB24) return Rgb24ToI420(src_header, src, i420_header, dst);
  if (subtype == MEDIASUBTYPE_RGB32) return Rgb32ToI420(src_header, src, i420_header, dst);
  if (subtype == MEDIASUBTYPE_RGB555) return Rgb555ToI420(src_header, src, i420_header, dst);
  if (subtype == MEDIASUBTYPE_YUY2) return Yuy2ToI420(src_header, src, i420_header, dst);
  if (subtype == MEDIASUBTYPE_UYVY) return UyvyToI420(src_header, src, i420_header, dst);
  if (subtype == MEDIASUBTYPE_YVU9 || subtype == MEDIASUBTYPE_IF09)
    return Yvu9ToI420(src_header, src, i420_header, dst);
  // The subtype is passed on because these three share one layout and differ only in which chroma
  // plane comes first.
  if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV || subtype == MEDIASUBTYPE_YV12)
    return Planar420ToI420(subtype, src_header, src, i420_header, dst);
  SetLastError(kErrorUnsupportedSubtype);
  return 0;
}

int CServerColorConverter::Rgb24ToI420(const BitmapInfoHeader& src_header,
                                       std::span<const uint8_t> src,
                                       const BitmapInfoHeader& i420_header,
                                       std::span<uint8_t> dst) const {
  return RgbToI420(*this, FrameLayout::kRgb24, halv::server::ActiveConvertKernels().rgb24_row,
                   src_header, src, i420_header, dst);
}

int CServerColorConverter::Rgb32ToI420(const BitmapInfoHeader& src_header,
                                       std::span<const uint8_t> src,
                                       const BitmapInfoHeader& i420_header,
                                       std::span<uint8_t> dst) const {
  return RgbToI420(*this, FrameLayout::kRgb32, halv::server::ActiveConvertKernels().rgb32_row,
                   src_header, src, i420_header, dst);
}

int CServerColorConverter::Rgb555ToI420(const BitmapInfoHeader& src_header,
                                        std::span<const uint8_t> src,
                                        const BitmapInfoHeader& i420_header,
                                        std::span<uint8_t> dst) const {
  // kRgb16 only settles the row size and the header check; that the pixels are 5-5-5 is known
  // solely through the row function chosen here.
  return RgbToI420(*this, FrameLayout::kRgb16, halv::server::ActiveConvertKernels().rgb555_row,
                   src_header, src, i420_header, dst);
}

int CServerColorConverter::Yuy2ToI420(const BitmapInfoHeader& src_header,
                                      std::span<const uint8_t> src,
                                      const BitmapInfoHeader& i420_header,
                                      std::span<uint8_t> dst) const {
  const auto job = Prepare(*this, FrameLayout::kPacked422, src_header, src, i420_header, dst);
  if (!job) return 0;
  const I420Layout& o = job->out;
  const auto w = static_cast<size_t>(o.width);
  const auto h = static_cast<size_t>(o.height);
  // The encoder's converter writes dense planes; they are moved to the layout's strides after.
  PlanarFrame planes;
  planes.y = dst.data();
  // For 6 x 4 the dense U plane starts at byte 24 and V at byte 30. Dense rows are no longer than
  // the layout's, so the planes fit in the o.bytes that Prepare has checked.
  planes.u = dst.data() + w * h;
  planes.v = planes.u + o.chroma_width * o.chroma_height;
  // Here 0 means success, the reverse of the methods in this class.
  if (halv::codec::ConvertYuy2ToPlanar(src, &planes, o.width, o.height, 2 * o.width) != 0) {
    SetLastError(kErrorBadFrame);
    return 0;
  }
  SpreadDensePlanes(o, dst.data());
  // Has to follow the spreading, which leaves old samples behind: with w 6 and a stride of 8,
  // bytes 6 and 7 still hold the start of dense row 1 after that row has moved to byte 8.
  ZeroPadding(o, dst.data());
  return 1;
}

int CServerColorConverter::UyvyToI420(const BitmapInfoHeader& src_header,
                                      std::span<const uint8_t> src,
                                      const BitmapInfoHeader& i420_header,
                                      std::span<uint8_t> dst) const {
  const auto job = Prepare(*this, FrameLayout::kPacked422, src_header, src, i420_header, dst);
  if (!job) return 0;
  const I420Layout& o = job->out;
  const auto w = static_cast<size_t>(o.width);
  uint8_t* const out = dst.data();
  for (size_t k = 0; k < static_cast<size_t>(o.height); ++k) {
    // Packed source rows have no padding, so row k starts at exactly k * 2 * w.
    const uint8_t* row = src.data() + k * 2 * w;
    uint8_t* y = out + k * o.y_stride;
    // Luma sits at the odd bytes: pixels 0 and 1 come from bytes 1 and 3.
    for (size_t x = 0; x < w; ++x) y[x] = row[2 * x + 1];
    if (k % 2 != 0) continue;
    uint8_t* u = out + o.u_offset + (k / 2) * o.chroma_stride;
    uint8_t* v = out + o.v_offset + (k / 2) * o.chroma_stride;
    // Each 4-byte group covers two pixels and gives one U and one V; group 1 has them at bytes 4
    // and 6.
    for (size_t i = 0; i < o.chroma_width; ++i) {
      u[i] = row[4 * i];
      v[i] = row[4 * i + 2];
    }
  }
  ZeroPadding(o, out);
  return 1;
}

int CServerColorConverter::Yvu9ToI420(const BitmapInfoHeader& src_header,
                                      std::span<const uint8_t> src,
                                      const BitmapInfoHeader& i420_header,
                                      std::span<uint8_t> dst) const {
  const auto job = Prepare(*this, FrameLayout::kPlanar410, src_header, src, i420_header, dst);
  if (!job) return 0;
  const I420Layout& o = job->out;
  const auto w = static_cast<size_t>(o.width);
  const auto h = static_cast<size_t>(o.height);
  const size_t y_stride = halv::color::PlaneStride(o.width);
  uint8_t* const out = dst.data();
  // Source rows are padded too, so the read steps by y_stride but copies only w bytes.
  for (size_t r = 0; r < h; ++r) std::memcpy(out + r * o.y_stride, src.data() + r * y_stride, w);
  const auto sw = static_cast<size_t>(o.width / 4);
  const auto sh = static_cast<size_t>(o.height / 4);
  const size_t s_stride = halv::color::PlaneStride(o.width / 4);
  const uint8_t* v_plane = src.data() + y_stride * h;  // V first, then U
  const uint8_t* u_plane = v_plane + s_stride * sh;
  for (size_t r = 0; r < o.chroma_height; ++r) {
    // Each source chroma row serves two output rows, and the minimum repeats the last one for rows
    // left over. This relies on the minimum frame of 4 x 4: with sh at 0, sh - 1 would wrap and
    // the limit would be lost.
    const size_t sr = std::min(r / 2, sh - 1);
    uint8_t* u = out + o.u_offset + r * o.chroma_stride;
    uint8_t* v = out + o.v_offset + r * o.chroma_stride;
    for (size_t x = 0; x < o.chroma_width; ++x) {
      // At a width of 10 there are 2 source samples for 5 output ones: x 0 to 3 take samples 0, 0,
      // 1, 1, and x 4 would ask for sample 2, so it repeats sample 1.
      const size_t sx = std::min(x / 2, sw - 1);
      u[x] = u_plane[sr * s_stride + sx];
      v[x] = v_plane[sr * s_stride + sx];
    }
  }
  ZeroPadding(o, out);
  return 1;
}

int CServerColorConverter::Planar420ToI420(const Guid& subtype, const BitmapInfoHeader& src_header,
                                           std::span<const uint8_t> src,
                                           const BitmapInfoHeader& i420_header,
                                           std::span<uint8_t> dst) const {
  const bool v_first = subtype == halv::MEDIASUBTYPE_YV12;
  // Checked here as well as in ToI420, because a direct caller can pass any subtype and an unknown
  // one would otherwise be read as U first.
  if (!v_first && subtype != halv::MEDIASUBTYPE_I420 && subtype != halv::MEDIASUBTYPE_IYUV) {
    SetLastError(kErrorUnsupportedSubtype);
    return 0;
  }
  const auto job = Prepare(*this, FrameLayout::kPlanar420, src_header, src, i420_header, dst);
  if (!job) return 0;
  const I420Layout& o = job->out;
  // The source planes have the layout's strides (frame_layout.h); only the order may differ.
  const uint8_t* first = src.data() + o.u_offset;
  const uint8_t* second = src.data() + o.v_offset;
  uint8_t* const out = dst.data();
  // Whole planes are copied, row padding included, which works only because both sides share
  // strides and offsets. The differences between the offsets are the plane sizes. For YV12, first
  // points at V, so the two chroma sources trade places and the output still has U before V.
  std::memcpy(out, src.data(), o.u_offset);
  std::memcpy(out + o.u_offset, v_first ? second : first, o.v_offset - o.u_offset);
  std::memcpy(out + o.v_offset, v_first ? first : second, o.bytes - o.v_offset);
  // The copy brought the source's padding bytes along; this replaces them with zeros.
  ZeroPadding(o, out);
  return 1;
}
