// Clips for the playback engine's tests (written by clip_writer.h, as the station records them),
// at the default 176x144, and reading back which picture is on the screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "playback/gst/tests/clip_writer.h"
#include "playback/playback_engine.h"

namespace halv::playback_test {

inline constexpr int kWidth = kDefaultWidth;
inline constexpr int kHeight = kDefaultHeight;
inline constexpr int kBarRows = kHeight / kBars;

// The index a BGRx picture shows: the bars' middle rows, read through the green channel.
inline int PictureIndex(const PlaybackPicture& picture) {
  if (picture.width != kWidth || picture.height != kHeight ||
      picture.pixels.size() < static_cast<size_t>(picture.stride) * kHeight)
    return -1;
  int index = 0;
  for (int bar = 0; bar < kBars; ++bar) {
    uint64_t sum = 0, count = 0;
    for (int y = bar * kBarRows + 5; y < (bar + 1) * kBarRows - 5; ++y)
      for (int x = 16; x < kWidth - 16; ++x) {
        sum += picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.stride) +
                              4 * static_cast<size_t>(x) + 1];
        ++count;
      }
    if (sum > 128 * count) index |= 1 << bar;
  }
  return index;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The offset of the first `tag` (a list type or chunk id) in the bytes; npos when there is none.
inline size_t Find(const std::vector<uint8_t>& bytes, const char (&tag)[5]) {
  const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
  return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace halv::playback_test
