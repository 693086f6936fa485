#include "codec/es_split.h"

namespace halv::codec {

std::size_t FindPictureStart(std::span<const std::uint8_t> data, std::size_t from) {
  const std::size_t n = data.size();
  // Three bytes are needed to see a start code; never look past the last one.
  for (std::size_t i = from; n >= 3 && i <= n - 3; ++i) {
    if (data[i + 2] != 0) {
      if ((data[i + 2] & 0xFC) == 0x80 && data[i] == 0 && data[i + 1] == 0) return i;
      // A nonzero third byte cannot be one of the two leading zeros of a start code at i + 1 or
      // i + 2, so the next candidate is i + 3.
      i += 2;
    }
  }
  return n;
}

int SplitPictures(std::span<const std::uint8_t> stream, std::size_t max_pictures,
                  std::vector<std::span<const std::uint8_t>>& pictures) {
  pictures.clear();
  std::size_t start = FindPictureStart(stream, 0);
  const int clean = start == 0 && !stream.empty() ? 1 : 0;
  while (start < stream.size()) {
    if (pictures.size() == max_pictures) return -1;
    const std::size_t next = FindPictureStart(stream, start + 3);
    pictures.push_back(stream.subspan(start, next - start));
    start = next;
  }
  return clean;
}

}  // namespace halv::codec
