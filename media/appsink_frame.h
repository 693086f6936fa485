// Video samples as an app sink hands them over, turned into what the programs keep: a frame
// packed into the layout its VideoFormat describes, or the rows of a BGRx picture to draw. Every
// size is taken from the sample's caps and checked against the mapped memory before a byte is
// read.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <optional>
#include <span>

#include "common/frame_format.h"
#include "media/gst_ptr.h"

namespace halv::gst {

// Packs the sample into `dst` in the layout of `format` (see PackFrame). The sample must be of
// `expected` pixel format and of the header's width and height: a sample of any other format is
// refused (false, `dst` untouched), so consumers only ever see the format they were told.
bool PackSample(GstSample* sample, GstVideoFormat expected, const VideoFormat& format,
                std::span<uint8_t> dst);

// The rows of a BGRx sample: `bytes` runs from the first row to the end of the last (at most
// stride x height bytes), valid only while the callback runs.
struct BgrxRows {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::span<const uint8_t> bytes;
};

// Maps a BGRx sample and hands its rows to `use`; false (and `use` not called) when the sample is
// not BGRx, cannot be mapped or holds fewer bytes than its rows need.
template <typename Use>
bool WithBgrxRows(GstSample* sample, Use&& use);

// A sample's video frame mapped for reading in the layout its caps describe; unmapped when it
// goes away. ok() is false without caps or buffer, or when the buffer cannot be mapped.
class MappedSample {
 public:
  explicit MappedSample(GstSample* sample);
  MappedSample(const MappedSample&) = delete;
  MappedSample& operator=(const MappedSample&) = delete;

  bool ok() const { return map_.has_value() && map_->ok(); }
  const GstVideoInfo& info() const { return info_; }
  // Only when ok().
  const GstVideoFrame& frame() const { return *map_->get(); }
  std::span<const uint8_t> BytesFrom(const void* start) const { return map_->BytesFrom(start); }

 private:
  GstVideoInfo info_{};
  std::optional<VideoFrameMap> map_;
};

std::optional<BgrxRows> BgrxRowsOf(const MappedSample& mapped);

template <typename Use>
bool WithBgrxRows(GstSample* sample, Use&& use) {
  const MappedSample mapped(sample);
  if (!mapped.ok()) return false;
  const std::optional<BgrxRows> rows = BgrxRowsOf(mapped);
  if (!rows) return false;
  use(*rows);
  return true;
}

}  // namespace halv::gst
