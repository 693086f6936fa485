// The camera's pictures as the alarms take them (the event mail's and the FTP upload's): a port
// the program fills from the capture side, and the one way both write a picture file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/bitmap_info.h"

namespace halv {

// One frame of the camera: a bottom-up 24-bit picture and the capture second it was taken in.
struct AlarmPicture {
  BitmapInfoHeader header;
  std::vector<uint8_t> bits;
  uint32_t second = 0;
};

class IAlarmPictureSource {
 public:
  virtual ~IAlarmPictureSource() = default;
  // The newest frame of a capture second later than `after_second` (0: any), waiting at most
  // `wait` for one; none when no such frame came (no camera, the capture stopped). Called from
  // the alarms' own threads.
  virtual std::optional<AlarmPicture> TakePicture(uint32_t after_second,
                                                  std::chrono::milliseconds wait) = 0;
};

struct AlarmPictureSize {
  int width = 320;
  int height = 240;
};
// The size the alarm settings choose by index (EmailnSize, FtpSize): 1 320 x 240, 2 160 x 120,
// 3 80 x 60; 0 (and any other) the picture's own size.
AlarmPictureSize AlarmPictureSizeFor(int size_index, const AlarmPicture& picture);

// Resizes `picture` to `size` and writes it as a JPEG at `path`, replaced whole (a reader never
// sees half a picture). False when the picture cannot be used or the file cannot be written.
bool SaveAlarmPicture(const AlarmPicture& picture, AlarmPictureSize size,
                      const std::filesystem::path& path);

}  // namespace halv
