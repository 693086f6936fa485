// The windows the capture side opens over the main window, as the capture manager asks for them:
// a source's property page, the capture format chooser, the video input chooser, the error box of
// a failed graph step, and the repaint of the main window once a graph stopped. The Qt face
// implements it; tests script it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "station/capture/capture_device.h"
#include "station/capture/device_properties.h"

namespace halv {

class IDeviceOptionsUi {
 public:
  virtual ~IDeviceOptionsUi() = default;

  // The property page of a source under `caption`, modal. What the user applies is set on the
  // source through `properties`; Cancel sets back what Apply had set.
  virtual void ShowPropertyPage(std::string_view caption, IDeviceProperties& properties) = 0;

  // The capture format chooser over the device's formats, starting at `current`; the format
  // picked, none on Cancel.
  virtual std::optional<CaptureCaps> ChooseFormat(std::string_view caption,
                                                  std::span<const CaptureCaps> formats,
                                                  const std::optional<CaptureCaps>& current) = 0;

  // The video input chooser over the device's inputs by name, starting at `current`; the index
  // picked, none on Cancel.
  virtual std::optional<size_t> ChooseInput(std::string_view caption,
                                            std::span<const std::string> inputs,
                                            size_t current) = 0;

  // A box titled "Error" with the information icon and the system's (or the graph's) text of a
  // failure, waiting for the user.
  virtual void ShowErrorBox(std::string_view /*text*/) {}
  // The main window drawn anew (a stopped graph leaves no picture behind).
  virtual void RepaintOwner() {}
};

}  // namespace halv
