/*
 * Translates between camera format names, media subtypes and bitmap headers through one table of
 * raw formats. Names are looked up in it for both the bare subtype and the full description, and
 * subtypes are looked up the other way round. An unknown format gives an empty result, not an
 * error.
 */
#include "station/capture/video_caps_format.h"

#include <array>

#include "common/frame_layout.h"
#include "common/media_subtype.h"

namespace halv {

namespace {

struct RawFormat {
  std::string_view name;
  Guid subtype;
  uint16_t bits;
  uint32_t compression;  // biCompression: BI_RGB, BI_BITFIELDS or the FOURCC
};

// A 16-bit BI_RGB bitmap means 5-5-5 pixels, so RGB15 can use it while RGB16 has to say
// BI_BITFIELDS.
constexpr std::array<RawFormat, 11> kRawFormats{{
    {"I420", MEDIASUBTYPE_I420, 12, MakeFourCC('I', '4', '2', '0')},
    {"YV12", MEDIASUBTYPE_YV12, 12, MakeFourCC('Y', 'V', '1', '2')},
    {"YUY2", MEDIASUBTYPE_YUY2, 16, MakeFourCC('Y', 'U', 'Y', '2')},
    {"UYVY", MEDIASUBTYPE_UYVY, 16, MakeFourCC('U', 'Y', 'V', 'Y')},
    {"YVYU", MEDIASUBTYPE_YVYU, 16, MakeFourCC('Y', 'V', 'Y', 'U')},
    {"YVU9", MEDIASUBTYPE_YVU9, 9, MakeFourCC('Y', 'V', 'U', '9')},
    {"BGR", MEDIASUBTYPE_RGB24, 24, kBiRgb},
    {"RGB15", MEDIASUBTYPE_RGB555, 16, kBiRgb},
    {"RGB16", MEDIASUBTYPE_RGB565, 16, kBiBitfields},
    {"BGRx", MEDIASUBTYPE_RGB32, 32, kBiRgb},
    {"IYUV", MEDIASUBTYPE_IYUV, 12, MakeFourCC('I', 'Y', 'U', 'V')},  // never from GStreamer
}};

const RawFormat* FindRaw(std::string_view name) {
  for (const RawFormat& f : kRawFormats) {
    if (f.name == name && f.name != "IYUV") return &f;
  }
  return nullptr;
}

}  // namespace

std::optional<Guid> SubtypeOfCaps(const CaptureCaps& caps) {
  if (caps.media == "image/jpeg") return MEDIASUBTYPE_MJPG;
  if (caps.media != "video/x-raw") return std::nullopt;
  if (const RawFormat* f = FindRaw(caps.format)) return f->subtype;
  return std::nullopt;
}

std::string_view RawFormatOfSubtype(const Guid& subtype) {
  // Answered before the table search, which would otherwise return the name IYUV, one that FindRaw
  // does not accept.
  if (subtype == MEDIASUBTYPE_IYUV) return "I420";
  for (const RawFormat& f : kRawFormats) {
    if (f.subtype == subtype) return f.name;
  }
  return {};
}

std::optional<VideoFormat> VideoFormatFromCaps(const CaptureCaps& caps) {
  if (caps.media != "video/x-raw") return std::nullopt;
  const RawFormat* f = FindRaw(caps.format);
  if (f == nullptr || caps.width <= 0 || caps.height <= 0) return std::nullopt;
  BitmapInfoHeader h;
  h.biWidth = caps.width;
  h.biHeight = caps.height;  // RGB bottom-up, YUV top-down: both with a positive height
  h.biBitCount = f->bits;
  h.biCompression = f->compression;
  // The frame size is worked out from the header, so the fields above must be filled in first.
  const auto bytes = color::SubtypeFrameBytes(f->subtype, h);
  if (!bytes || *bytes > UINT32_MAX) return std::nullopt;
  h.biSizeImage = static_cast<uint32_t>(*bytes);
  // For I420 the header keeps the FOURCC I420 while the subtype becomes IYUV.
  return VideoFormat{h, NormalizeYuvSubtype(f->subtype, h.biCompression)};
}

}  // namespace halv
