// A camera's own controls and inputs, read and set on its device node with the V4L2 calls:
// controls (brightness, exposure, white balance, ...) become settings of the property page, and
// the inputs (composite, S-Video, tuner) the video input chooser's list. The parsing of what the
// driver answers is plain functions over the kernel's structures.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "station/capture/device_properties.h"

namespace halv {

// The settings key of a control: "v4l2:<control id>".
std::string ControlKey(uint32_t id);

// ioctl on a device node, asked again when a signal interrupted it.
int V4l2Ioctl(int fd, unsigned long request, void* arg);
// The control id of a key; none for another key.
std::optional<uint32_t> ControlOfKey(std::string_view key);

// A driver's fixed-size name as text (not always zero-terminated).
std::string DriverName(std::span<const uint8_t> name);

// The setting of one control with its current value and, for a menu, the menu's entries as the
// driver answered them (entries it skipped are missing). None for a control a page cannot set:
// disabled, read-only, inactive classes' headers, buttons, 64-bit and compound controls.
std::optional<DeviceProperty> ControlProperty(const v4l2_queryctrl& control, int32_t value,
                                              std::span<const v4l2_querymenu> menu);

// The names of a device's inputs in index order.
std::vector<std::string> InputNames(std::span<const v4l2_input> inputs);

// The sound input that goes with a video input (the lowest in its audio set); none when the
// input names none.
std::optional<uint32_t> AudioInputFor(const v4l2_input& input);

// A device node opened for its controls and inputs (V4L2 lets a second handle do that while the
// stream runs on another). Every call fails quietly on a node that did not open.
class V4l2Node {
 public:
  explicit V4l2Node(const std::string& path);

  bool IsOpen() const { return fd_.valid(); }
  std::vector<DeviceProperty> Controls() const;
  bool SetControl(uint32_t id, int32_t value) const;
  std::vector<std::string> Inputs() const;
  std::optional<size_t> CurrentInput() const;
  // Only while nothing streams from the device (the driver refuses it then). The sound input
  // that goes with the video input follows it.
  bool SelectInput(size_t index) const;

 private:
  UniqueFd fd_;
};

}  // namespace halv
