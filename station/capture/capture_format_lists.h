// The capture format chooser's lists over a device's fixed formats: its colour spaces, the sizes
// of one colour space, the frame rates of one size, and the format the three choices designate.
// Pure, in the device's order; the Qt chooser only shows them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "station/capture/capture_device.h"

namespace halv {

// "MJPG" for JPEG, the raw format's name otherwise.
std::string FormatName(const CaptureCaps& caps);

using SizePair = std::pair<int, int>;  // width, height
using RatePair = std::pair<int, int>;  // frames, per seconds

std::vector<std::string> FormatNames(std::span<const CaptureCaps> formats);
std::vector<SizePair> SizesOf(std::span<const CaptureCaps> formats, const std::string& name);
std::vector<RatePair> RatesOf(std::span<const CaptureCaps> formats, const std::string& name,
                              SizePair size);
std::optional<CaptureCaps> FindFormat(std::span<const CaptureCaps> formats, const std::string& name,
                                      SizePair size, RatePair rate);

// "30 fps", "7.5 fps".
std::string RateLabel(RatePair rate);

}  // namespace halv
