// Writing a picture to disk as a snapshot: a .bmp through CDib, or a JPEG at quality 80. Names
// made from the picture's time are "%Y%m%d-%H%M%S" in local time plus ".bmp" or ".jpg".
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bitmap_info.h"
#include "common/dib_resize.h"
#include "common/mask_overlay.h"

// Saves the picture (`header`, bottom-up `bits` of 16, 24 or 32 bits; 8 bits are taken as grey
// levels) as folder + name. With `timestamp` the name is made from `time` (required then) and
// given back in `name`; without it `name` is the file name to use. 1 done; 0 when anything is
// missing or the file could not be written completely (nothing partial is left).
int SaveDibAsBmp(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits,
                 std::optional<std::time_t> time, std::string_view folder, std::string& name,
                 bool timestamp);

// The same as a JPEG (quality 80, 4:2:0), encoded in process. 1 only when the whole file is on
// disk under its final name; 0 otherwise, with no partial file left behind.
int SaveDibAsJpeg(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits,
                  std::time_t time, std::string_view folder, std::string& name, bool timestamp);

namespace halv {

// "%Y%m%d-%H%M%S" of `time` in local time followed by `extension`; empty when the time cannot be
// converted.
std::string SnapshotName(std::time_t time, std::string_view extension);

}  // namespace halv
