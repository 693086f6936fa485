/*
 * Narrows a device's formats by name, then size, then rate, down to the one entry the three
 * choices pick. Every step scans the full span again and keeps no state; names are compared as
 * FormatName gives them, so JPEG entries are found under "MJPG". Nothing matching gives an empty
 * list or nullopt.
 */
#include "station/capture/capture_format_lists.h"

#include <algorithm>
#include <cstdio>

namespace halv {

namespace {

template <typename T>
void AddOnce(std::vector<T>& list, const T& item) {
  // The linear search keeps first-seen order, which sorting would lose.
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

std::string FormatName(const CaptureCaps& caps) {
  return caps.media == "image/jpeg" ? std::string("MJPG") : caps.format;
}

std::vector<std::string> FormatNames(std::span<const CaptureCaps> formats) {
  std::vector<std::string> out;
  for (const CaptureCaps& c : formats) AddOnce(out, FormatName(c));
  return out;
}

std::vector<SizePair> SizesOf(std::span<const CaptureCaps> formats, const std::string& name) {
  std::vector<SizePair> out;
  for (const CaptureCaps& c : formats) {
    if (FormatName(c) == name) AddOnce(out, SizePair{c.width, c.height});
  }
  return out;
}

std::vector<RatePair> RatesOf(std::span<const CaptureCaps> formats, const std::string& name,
                              SizePair size) {
  std::vector<RatePair> out;
  for (const CaptureCaps& c : formats) {
    if (FormatName(c) == name && SizePair{c.width, c.height} == size) {
      // Rates are compared as pairs, not quotients: 30/1 and 60/2 stay separate entries.
      AddOnce(out, RatePair{c.fps_num, c.fps_den});
    }
  }
  return out;
}

std::optional<CaptureCaps> FindFormat(std::span<const CaptureCaps> formats, const std::string& name,
                                      SizePair size, RatePair rate) {
  for (const CaptureCaps& c : formats) {
    if (FormatName(c) == name && SizePair{c.width, c.height} == size &&
        RatePair{c.fps_num, c.fps_den} == rate) {
      return c;
    }
  }
  return std::nullopt;
}

std::string RateLabel(RatePair rate) {
  // Must come before the remainder below, which would divide by zero.
  if (rate.second <= 0) return "?";
  char text[32];
  if (rate.first % rate.second == 0) {
    std::snprintf(text, sizeof text, "%d fps", rate.first / rate.second);
  } else {
    // Four significant digits: 30000/1001 reads "29.97 fps".
    std::snprintf(text, sizeof text, "%.4g fps",
                  static_cast<double>(rate.first) / static_cast<double>(rate.second));
  }
  return text;
}

}  // namespace halv
