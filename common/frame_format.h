// The two descriptions every frame consumer shares with the capture side: the video format of
// the connected camera and the stamp that tells one captured frame from the next.
#pragma once

#include <cstdint>

#include "common/bitmap_info.h"
#include "common/guid.h"

namespace halv {

// The format as the capture pipeline negotiated it. The subtype has already been through
// NormalizeYuvSubtype, so I420 aliases arrive as IYUV.
struct VideoFormat {
  BitmapInfoHeader header;
  Guid subtype;

  friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// When a frame was captured: the wall-clock second it arrived in and its place within that
// second (0 for the first). (0, 0) means no frame has arrived since the last reset. The shared
// frame buffer carries these two values as stamp1 and stamp2.
struct FrameStamp {
  uint32_t second = 0;
  uint32_t sequence = 0;

  friend bool operator==(const FrameStamp&, const FrameStamp&) = default;
};

}  // namespace halv
