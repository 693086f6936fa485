// The camera's pictures as the notify tests make them: one grey, bottom-up 24-bit picture.
#pragma once

#include <cstdint>

#include "common/bitmap_info.h"
#include "station/notify/alarm_picture.h"

namespace halv::testing {

inline AlarmPicture GreyPicture(int width, int height, uint8_t grey, uint32_t second) {
  AlarmPicture p;
  p.header.biWidth = width;
  p.header.biHeight = height;
  p.header.biBitCount = 24;
  p.header.biSizeImage = static_cast<uint32_t>(DibStride(width, 24) * height);
  p.bits.assign(p.header.biSizeImage, grey);
  p.second = second;
  return p;
}

}  // namespace halv::testing
