// From a camera format (GStreamer caps, fixed) to the description every frame consumer shares:
// the DIB header and the media subtype. RGB frames are described bottom-up (positive height) and
// YUV frames top-down, as the colour converters, the motion detector and the streaming server
// expect them; the graph packs every sample into exactly this layout.
#pragma once

#include <optional>
#include <string_view>

#include "common/frame_format.h"
#include "common/guid.h"
#include "station/capture/capture_device.h"

namespace halv {

// The subtype of a camera format: FOURCC subtypes for YUV and JPEG, the RGB GUIDs for BGR
// (RGB24), RGB15 (RGB555), RGB16 (RGB565) and BGRx (RGB32). None for a format the station has no
// subtype for (NV12, GRAY8, ...). Not normalised: I420 stays I420.
std::optional<Guid> SubtypeOfCaps(const CaptureCaps& caps);

// The GStreamer raw format name for a subtype (the reverse of SubtypeOfCaps for raw formats; IYUV
// gives "I420"); empty for JPEG and unknown subtypes.
std::string_view RawFormatOfSubtype(const Guid& subtype);

// The format the grabber announces for frames of these caps: header (biSizeImage the packed frame
// size) and the normalised subtype. None for unknown formats, JPEG, or sizes the layouts refuse.
std::optional<VideoFormat> VideoFormatFromCaps(const CaptureCaps& caps);

}  // namespace halv
