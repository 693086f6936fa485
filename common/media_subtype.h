// The media subtypes the suite meets: the FOURCC ones of cameras and of our own codec, and the
// uncompressed RGB ones. They travel in the shared format block, so every program uses these
// values. Also the normalisation of the I420 aliases that every format hand-over applies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/guid.h"

namespace halv {

// FOURCC subtypes: {FOURCC-0000-0010-8000-00AA00389B71}.
inline constexpr Guid MEDIASUBTYPE_YUY2 = FourCCGuid(MakeFourCC('Y', 'U', 'Y', '2'));
inline constexpr Guid MEDIASUBTYPE_UYVY = FourCCGuid(MakeFourCC('U', 'Y', 'V', 'Y'));
inline constexpr Guid MEDIASUBTYPE_YVYU = FourCCGuid(MakeFourCC('Y', 'V', 'Y', 'U'));
inline constexpr Guid MEDIASUBTYPE_I420 = FourCCGuid(MakeFourCC('I', '4', '2', '0'));
inline constexpr Guid MEDIASUBTYPE_IYUV = FourCCGuid(MakeFourCC('I', 'Y', 'U', 'V'));
inline constexpr Guid MEDIASUBTYPE_YV12 = FourCCGuid(MakeFourCC('Y', 'V', '1', '2'));
inline constexpr Guid MEDIASUBTYPE_YVU9 = FourCCGuid(MakeFourCC('Y', 'V', 'U', '9'));
inline constexpr Guid MEDIASUBTYPE_IF09 = FourCCGuid(MakeFourCC('I', 'F', '0', '9'));
inline constexpr Guid MEDIASUBTYPE_MJPG = FourCCGuid(MakeFourCC('M', 'J', 'P', 'G'));
inline constexpr Guid MEDIASUBTYPE_QV01 = FourCCGuid(MakeFourCC('Q', 'V', '0', '1'));

// Uncompressed RGB subtypes. All but ARGB32 share the tail 524f-11ce-9f53-0020af0ba770.
inline constexpr Guid MEDIASUBTYPE_RGB565{
    0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_RGB555{
    0xe436eb7c, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_RGB24{
    0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_RGB32{
    0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_ARGB32{
    0x773c9ac0, 0x3274, 0x11d0, {0xb7, 0x24, 0x00, 0xaa, 0x00, 0x6c, 0x1a, 0x01}};

// I420 always, and YV12 whose compression code says 'I420', become IYUV (both are the U-first
// planar layout); everything else is returned as it came.
Guid NormalizeYuvSubtype(const Guid& subtype, uint32_t biCompression);

// A short name for logs: "YUY2", "RGB24", ... for the subtypes above, "" for any other.
std::string_view SubtypeName(const Guid& subtype);

// The name for a known subtype, else the GUID in its registry form
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (upper-case hex).
std::string SubtypeDisplayName(const Guid& subtype);

}  // namespace halv
