// The compressors a recording can use: GStreamer encoder factories whose output the station's AVI
// clip writer can carry, found by their long-names (the names the user chooses in the settings),
// and the AVI stream formats their output caps map to.
//
// Video: the output caps must map to a FOURCC (QV01 from "QV Video Encoder", MJPG from a JPEG
// encoder). Audio: the output must map to a wave format tag (Microsoft GSM 6.10); "PCM" is the
// choice without a compressor and is always offered.
#pragma once

#include <gst/gst.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/avi_writer.h"
#include "media/gst_ptr.h"

namespace halv::gst {

enum class CompressorKind { kVideo, kAudio };

// The audio choice without a compressor.
inline constexpr std::string_view kPcmCompressor = "PCM";

// The long-names of the installed encoders of that kind the writer can carry, each once, in
// the registry's rank order (audio: "PCM" first). Names are never longer than 259 bytes.
std::vector<std::string> ListCompressors(CompressorKind kind);

// A new encoder element whose factory has exactly this long-name and whose output the writer
// can carry; none when no such encoder is installed. `element_name` names the element.
ElementPtr MakeCompressor(CompressorKind kind, std::string_view long_name,
                          const char* element_name);

// The AVI stream formats for a stream with these (fixed) caps; none for caps the writer cannot
// carry, or whose sizes or rates are missing or out of range.
std::optional<AviVideoFormat> AviVideoFormatForCaps(const GstCaps* caps);
std::optional<AviAudioFormat> AviAudioFormatForCaps(const GstCaps* caps);

}  // namespace halv::gst
