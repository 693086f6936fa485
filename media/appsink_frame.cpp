/*
 * Maps a GStreamer video sample and describes its memory as spans that are limited to the mapped
 * bytes. PackSample checks the format and size, collects the planes and leaves the copying to
 * PackFrame, while BgrxRowsOf gives a view of the rows without copying. Both rely on a
 * MappedSample that stays alive while the spans are in use.
 */
#include "media/appsink_frame.h"

#include <algorithm>
#include <array>

#include "media/frame_packing.h"

namespace halv::gst {

MappedSample::MappedSample(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  // An early return leaves map_ empty, which is how ok() reports the failure.
  if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info_, caps)) return;
  map_.emplace(&info_, buffer, GST_MAP_READ);
}

bool PackSample(GstSample* sample, GstVideoFormat expected, const VideoFormat& format,
                std::span<uint8_t> dst) {
  const MappedSample mapped(sample);
  if (!mapped.ok()) return false;
  const GstVideoInfo& info = mapped.info();
  const BitmapInfoHeader& header = format.header;
  // A top-down header has a negative height: -480 matches a sample of 480 rows.
  const int rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (GST_VIDEO_INFO_FORMAT(&info) != expected || GST_VIDEO_INFO_WIDTH(&info) != header.biWidth ||
      GST_VIDEO_INFO_HEIGHT(&info) != rows)
    return false;
  const GstVideoFrame& frame = mapped.frame();

  std::array<PlaneView, 3> planes{};
  const int count =
      GST_VIDEO_INFO_N_COMPONENTS(&info) >= 3 && GST_VIDEO_INFO_N_PLANES(&info) >= 3 ? 3 : 1;
  for (int c = 0; c < count; ++c) {
    // Planar frames by component (Y, U, V), whatever order they sit in memory; packed ones by
    // their single plane.
    const int stride = count == 3 ? GST_VIDEO_FRAME_COMP_STRIDE(&frame, c)
                                  : GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const void* data =
        count == 3 ? GST_VIDEO_FRAME_COMP_DATA(&frame, c) : GST_VIDEO_FRAME_PLANE_DATA(&frame, 0);
    // A negative stride would turn into a huge number in the size_t cast below.
    if (stride <= 0 || data == nullptr) return false;
    planes[static_cast<size_t>(c)] = {mapped.BytesFrom(data), static_cast<size_t>(stride)};
  }
  return PackFrame(std::span(planes).first(static_cast<size_t>(count)), format, dst);
}

// Call it only when mapped.ok(), since frame() reads the map.
std::optional<BgrxRows> BgrxRowsOf(const MappedSample& mapped) {
  if (GST_VIDEO_INFO_FORMAT(&mapped.info()) != GST_VIDEO_FORMAT_BGRx) return std::nullopt;
  const GstVideoFrame& frame = mapped.frame();
  const int width = GST_VIDEO_FRAME_WIDTH(&frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  if (width <= 0 || height <= 0 || stride < 4 * width) return std::nullopt;
  std::span<const uint8_t> bytes = mapped.BytesFrom(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  // The last row may lack its padding: 10 x 2 pixels with stride 48 need 48 + 40 = 88 bytes, and
  // at most 96 are handed out.
  const size_t needed = static_cast<size_t>(stride) * static_cast<size_t>(height - 1) +
                        4 * static_cast<size_t>(width);
  if (bytes.size() < needed) return std::nullopt;
  const size_t whole = static_cast<size_t>(stride) * static_cast<size_t>(height);
  return BgrxRows{width, height, stride, bytes.first(std::min(bytes.size(), whole))};
}

}  // namespace halv::gst
