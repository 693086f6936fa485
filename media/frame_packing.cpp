#include "media/frame_packing.h"

#include <array>
#include <cstring>
#include <optional>

#include "common/frame_layout.h"
#include "common/media_subtype.h"

namespace halv {

namespace {

using color::FrameLayout;

// One plane to copy: `rows` rows of `row_bytes`, written `dst_stride` apart from `dst_offset`.
struct PlaneJob {
  int source_plane = 0;
  size_t row_bytes = 0;
  size_t rows = 0;
  size_t dst_offset = 0;
  size_t dst_stride = 0;
  bool flip = false;
};

// True when `rows` rows of `row_bytes`, `stride` apart, lie inside `available` bytes.
bool RowsFit(size_t available, size_t stride, size_t rows, size_t row_bytes) {
  if (rows == 0) return true;
  if (stride < row_bytes || row_bytes > available) return false;
  const size_t rest = available - row_bytes;  // room for the starts of rows 2..n
  return rows - 1 <= (stride == 0 ? rows - 1 : rest / stride);
}

size_t PixelBytes(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kRgb16:
      return 2;
    case FrameLayout::kRgb24:
      return 3;
    case FrameLayout::kRgb32:
      return 4;
    default:
      return 1;
  }
}

struct PlaneJobs {
  std::array<PlaneJob, 3> jobs{};
  int count = 0;
};

// The planes to copy for a layout, in the DIB's order. None for layouts the grabber never carries.
std::optional<PlaneJobs> PlanJobs(FrameLayout layout, const Guid& subtype,
                                  const color::FrameSize& size, bool bottom_up) {
  const size_t w = static_cast<size_t>(size.width);
  const size_t h = static_cast<size_t>(size.height);
  PlaneJobs plan;
  auto& jobs = plan.jobs;
  switch (layout) {
    case FrameLayout::kRgb16:
    case FrameLayout::kRgb24:
    case FrameLayout::kRgb32:
      jobs[0] = {0,        w * PixelBytes(layout), h, 0, color::SourceStride(layout, size.width),
                 bottom_up};
      plan.count = 1;
      return plan;
    case FrameLayout::kPacked422:
      // A last odd pixel still comes as a whole pixel pair, which the padded row has room for.
      jobs[0] = {0, color::PackedStride(size.width), h, 0, color::PackedStride(size.width), false};
      plan.count = 1;
      return plan;
    case FrameLayout::kPlanar420:
    case FrameLayout::kPlanar410: {
      if (subtype == MEDIASUBTYPE_IF09) return std::nullopt;  // carries extra data we never make
      const size_t block = layout == FrameLayout::kPlanar420 ? 2 : 4;
      const size_t y_stride = color::PlaneStride(size.width);
      const size_t cw = w / block;
      const size_t ch = h / block;
      const size_t c_stride = color::PlaneStride(static_cast<int64_t>(cw));
      const size_t first = y_stride * h;
      const size_t second = first + c_stride * ch;
      // IYUV/I420 keep U first; YV12 and YVU9 keep V first.
      const bool v_first = subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_YVU9;
      jobs[0] = {0, w, h, 0, y_stride, false};
      jobs[1] = {1, cw, ch, v_first ? second : first, c_stride, false};
      jobs[2] = {2, cw, ch, v_first ? first : second, c_stride, false};
      plan.count = 3;
      return plan;
    }
    case FrameLayout::kPlane8:
      break;
  }
  return std::nullopt;
}

}  // namespace

bool PackFrame(std::span<const PlaneView> planes, const VideoFormat& format,
               std::span<uint8_t> dst) {
  const auto layout = color::LayoutOfSubtype(format.subtype);
  if (!layout) return false;
  const auto size = color::CheckFrameSize(*layout, format.header);
  if (!size) return false;
  const size_t frame_bytes = color::SourceFrameBytes(*layout, *size);
  if (format.header.biSizeImage != frame_bytes || dst.size() < frame_bytes) return false;

  const auto plan = PlanJobs(*layout, format.subtype, *size, !size->topDown);
  if (!plan || planes.size() < static_cast<size_t>(plan->count)) return false;
  const std::span<const PlaneJob> jobs = std::span(plan->jobs).first(plan->count);

  // Every check before the first byte is written, so a refused frame leaves dst as it was.
  for (const PlaneJob& job : jobs) {
    const PlaneView& plane = planes[job.source_plane];
    if (!RowsFit(plane.bytes.size(), plane.stride, job.rows, job.row_bytes)) return false;
  }

  for (const PlaneJob& job : jobs) {
    const PlaneView& plane = planes[job.source_plane];
    const size_t pad = job.dst_stride - job.row_bytes;
    for (size_t r = 0; r < job.rows; ++r) {
      const size_t dst_row = job.flip ? job.rows - 1 - r : r;
      uint8_t* out = dst.data() + job.dst_offset + dst_row * job.dst_stride;
      std::memcpy(out, plane.bytes.data() + r * plane.stride, job.row_bytes);
      if (pad != 0) std::memset(out + job.row_bytes, 0, pad);
    }
  }
  return true;
}

}  // namespace halv
