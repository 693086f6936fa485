// Packing with hostile sizes, strides and plane lengths: it must refuse or stay in bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_order.h"
#include "common/media_subtype.h"
#include "media/frame_packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halv;
  // 0: subtype, 1-2: width, 3-4: height (signed), 5-8: biSizeImage, 9-11: stride per plane,
  // 12-14: plane lengths in multiples of 7, 15-16: destination size; then the plane bytes.
  if (size < 17) return 0;
  static const Guid kSubtypes[] = {MEDIASUBTYPE_RGB24,  MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565,
                                   MEDIASUBTYPE_RGB555, MEDIASUBTYPE_YUY2,  MEDIASUBTYPE_UYVY,
                                   MEDIASUBTYPE_IYUV,   MEDIASUBTYPE_YV12,  MEDIASUBTYPE_YVU9,
                                   MEDIASUBTYPE_IF09,   MEDIASUBTYPE_MJPG};
  VideoFormat format;
  format.subtype = kSubtypes[data[0] % std::size(kSubtypes)];
  format.header.biWidth = GetU16(data + 1);
  format.header.biHeight = static_cast<int16_t>(GetU16(data + 3));
  format.header.biSizeImage = GetU32(data + 5);
  const std::span<const uint8_t> rest(data + 17, size - 17);
  std::vector<PlaneView> planes;
  size_t used = 0;
  for (int i = 0; i < 3; ++i) {
    size_t length = static_cast<size_t>(data[12 + i]) * 7;
    if (length > rest.size() - used) length = rest.size() - used;
    planes.push_back({rest.subspan(used, length), static_cast<size_t>(data[9 + i])});
    used += length;
  }
  std::vector<uint8_t> dst(GetU16(data + 15));
  PackFrame(planes, format, dst);
  return 0;
}
