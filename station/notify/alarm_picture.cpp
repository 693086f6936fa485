/*
 * Turns a camera frame into a JPEG file. A size index is first mapped to pixel dimensions, which
 * the caller passes on to the save; there the frame is resized into a packed DIB, encoded, and put
 * at the path. A failure before that last step leaves the path untouched.
 */
#include "station/notify/alarm_picture.h"

#include "common/dib_resize.h"
#include "common/jpeg_writer.h"
#include "platform/file_replace.h"

namespace halv {

AlarmPictureSize AlarmPictureSizeFor(int size_index, const AlarmPicture& picture) {
  switch (size_index) {
    case 1:
      return {320, 240};
    case 2:
      return {160, 120};
    case 3:
      return {80, 60};
    default:
      // A top-down DIB has a negative height, so -480 counts as 480 rows.
      return {picture.header.biWidth,
              picture.header.biHeight < 0 ? -picture.header.biHeight : picture.header.biHeight};
  }
}

bool SaveAlarmPicture(const AlarmPicture& picture, AlarmPictureSize size,
                      const std::filesystem::path& path) {
  std::vector<uint8_t> resized;
  if (ResizeDibInto(picture.header, picture.bits, size.width, size.height, resized) != 1)
    return false;
  // A packed DIB: its 40-byte header, then (for 24 bits, no palette) the rows.
  const std::optional<BitmapInfoHeader> header = BitmapInfoHeader::Load(resized);
  if (!header || header->biBitCount != 24) return false;
  const std::span<const uint8_t> bits =
      std::span<const uint8_t>(resized).subspan(BitmapInfoHeader::kSize);
  const std::optional<std::vector<uint8_t>> jpeg = EncodeJpeg(*header, bits);
  if (!jpeg) return false;
  return ReplaceFileContents(path, *jpeg);
}

}  // namespace halv
