// Pictures of brightness values in the raw formats a camera delivers, and a detector on them with
// its timers recorded: the fixtures of the motion detector's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "station/capture/motion_detector.h"

namespace halv::motion_test {

using Bytes = std::vector<uint8_t>;

// A picture of brightness values, top row first, as the eye sees it.
struct Picture {
  int32_t w, h;
  std::vector<uint8_t> y;
  uint8_t& at(int32_t x, int32_t row) { return y[static_cast<size_t>(row * w + x)]; }
};

inline Picture Flat(int32_t w, int32_t h, uint8_t value) {
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), value)};
}

// The raw frame formats a camera delivers, each with its header and layout.
struct Format {
  const char* name;
  Guid subtype;
  BitmapInfoHeader (*header)(int32_t w, int32_t h);
  Bytes (*frame)(const Picture& p);
};

inline BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression) {
  BitmapInfoHeader bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  return bih;
}

inline const Format kYuy2{
    "YUY2", MEDIASUBTYPE_YUY2,
    [](int32_t w, int32_t h) { return Header(w, h, 16, MakeFourCC('Y', 'U', 'Y', '2')); },
    [](const Picture& p) {
      const size_t stride = color::PackedStride(p.w);
      Bytes f(stride * static_cast<size_t>(p.h), 128);
      for (int32_t r = 0; r < p.h; ++r)
        for (int32_t x = 0; x < p.w; ++x)
          f[static_cast<size_t>(r) * stride + 2 * static_cast<size_t>(x)] =
              p.y[static_cast<size_t>(r * p.w + x)];
      return f;
    }};

inline const Format kI420{
    "I420", MEDIASUBTYPE_IYUV,
    [](int32_t w, int32_t h) { return Header(w, h, 12, MakeFourCC('I', '4', '2', '0')); },
    [](const Picture& p) {
      const size_t stride = color::PlaneStride(p.w);
      const size_t chroma = color::PlaneStride(p.w / 2) * static_cast<size_t>(p.h / 2);
      Bytes f(stride * static_cast<size_t>(p.h) + 2 * chroma, 128);
      for (int32_t r = 0; r < p.h; ++r)
        for (int32_t x = 0; x < p.w; ++x)
          f[static_cast<size_t>(r) * stride + static_cast<size_t>(x)] =
              p.y[static_cast<size_t>(r * p.w + x)];
      return f;
    }};

// Bottom-up grey pixels.
inline const Format kRgb24{
    "RGB24", MEDIASUBTYPE_RGB24, [](int32_t w, int32_t h) { return Header(w, h, 24, kBiRgb); },
    [](const Picture& p) {
      const size_t stride = color::Rgb24Stride(p.w);
      Bytes f(stride * static_cast<size_t>(p.h), 0);
      for (int32_t r = 0; r < p.h; ++r)
        for (int32_t x = 0; x < p.w; ++x) {
          uint8_t* px = &f[static_cast<size_t>(p.h - 1 - r) * stride + 3 * static_cast<size_t>(x)];
          px[0] = px[1] = px[2] = p.y[static_cast<size_t>(r * p.w + x)];
        }
      return f;
    }};

// A detector on a video of `w` x `h` in `format`, with its timers recorded.
class Detector {
 public:
  Detector(const Format& format, int32_t w, int32_t h) : format_(format) {
    det.SetTimers({[this](int id, int ms) {
                     timers.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
                   },
                   [this](int id) { timers.push_back("kill " + std::to_string(id)); }});
    EXPECT_EQ(det.SetVideoFormat(format.header(w, h), format.subtype), 1);
  }
  int Detect(const Picture& p, int channel = 0) { return det.Detect(channel, format_.frame(p)); }

  std::vector<std::string> timers;  // outlives the detector, whose destructor kills timers
  CMotionDetector det;

 private:
  const Format& format_;
};

}  // namespace halv::motion_test
