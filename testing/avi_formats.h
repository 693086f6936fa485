// The AVI stream format of the station's QV01 pictures, for tests that write clips.
#pragma once

#include <cstdint>

#include "common/avi_writer.h"
#include "common/riff.h"

namespace halv::testing {

inline AviVideoFormat Qv01Format(int width = 176, int height = 144) {
  AviVideoFormat v;
  v.handler = FourCC("QV01");
  v.header.biWidth = width;
  v.header.biHeight = height;
  v.header.biBitCount = 12;
  v.header.biCompression = FourCC("QV01");
  v.header.biSizeImage = static_cast<uint32_t>(width * height * 3 / 2);
  return v;
}

}  // namespace halv::testing
