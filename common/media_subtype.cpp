/*
 * Turns subtype GUIDs into one agreed form and into text. The naming functions share one constant
 * table, and the display form prints the raw GUID when the table lookup comes back empty.
 */
#include "common/media_subtype.h"

#include <array>
#include <cstdio>
#include <utility>

namespace halv {

Guid NormalizeYuvSubtype(const Guid& subtype, uint32_t biCompression) {
  if (subtype == MEDIASUBTYPE_I420) return MEDIASUBTYPE_IYUV;
  // YV12 with a different compression code, 'YV12' for example, keeps its V-first GUID.
  if (subtype == MEDIASUBTYPE_YV12 && biCompression == MakeFourCC('I', '4', '2', '0'))
    return MEDIASUBTYPE_IYUV;
  return subtype;
}

namespace {

// The size must equal the number of entries: a spare slot would hold a null pointer, which the
// lookup dereferences.
constexpr std::array<std::pair<const Guid*, std::string_view>, 15> kNames{{
    {&MEDIASUBTYPE_YUY2, "YUY2"},
    {&MEDIASUBTYPE_UYVY, "UYVY"},
    {&MEDIASUBTYPE_YVYU, "YVYU"},
    {&MEDIASUBTYPE_I420, "I420"},
    {&MEDIASUBTYPE_IYUV, "IYUV"},
    {&MEDIASUBTYPE_YV12, "YV12"},
    {&MEDIASUBTYPE_YVU9, "YVU9"},
    {&MEDIASUBTYPE_IF09, "IF09"},
    {&MEDIASUBTYPE_MJPG, "MJPG"},
    {&MEDIASUBTYPE_QV01, "QV01"},
    {&MEDIASUBTYPE_RGB565, "RGB565"},
    {&MEDIASUBTYPE_RGB555, "RGB555"},
    {&MEDIASUBTYPE_RGB24, "RGB24"},
    {&MEDIASUBTYPE_RGB32, "RGB32"},
    {&MEDIASUBTYPE_ARGB32, "ARGB32"},
}};

}  // namespace

std::string_view SubtypeName(const Guid& subtype) {
  for (const auto& [guid, name] : kNames) {
    if (*guid == subtype) return name;
  }
  return {};
}

std::string SubtypeDisplayName(const Guid& subtype) {
  if (auto name = SubtypeName(subtype); !name.empty()) return std::string(name);
  const auto& d = subtype.data4;
  // The GUID text has 38 characters (32 digits, 4 hyphens, 2 braces), so it fits with its
  // terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(subtype.data1), static_cast<unsigned>(subtype.data2),
                static_cast<unsigned>(subtype.data3), d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                d[7]);
  return text;
}

}  // namespace halv
