// The Devices popup of the main menu and the choice of a device by its stored id. Pure: the
// capture manager fills the real menu from these items.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "station/capture/capture_device.h"

namespace halv {

// At most this many devices of each kind get a menu item (command ids 16..25 and 26..35).
inline constexpr size_t kMaxMenuDevices = 10;

struct DeviceMenuItem {
  int id = 0;  // 0: separator
  std::string text;
  bool checked = false;
  bool enabled = true;

  friend bool operator==(const DeviceMenuItem&, const DeviceMenuItem&) = default;
};

// The Devices popup: video ids 16.. (at most 10), a separator, audio ids 26.. (at most 10). The
// chosen devices are checked; every device item is greyed while a recording runs. A device
// without a name gets no item, and its id stays unused.
std::vector<DeviceMenuItem> BuildDeviceMenuItems(std::span<const CaptureDevice> video,
                                                 std::span<const CaptureDevice> audio,
                                                 std::string_view chosen_video_id,
                                                 std::string_view chosen_audio_id, bool recording);

// The device of a Devices command (16..25 video, 26..35 audio): its kind and index in the list
// given to BuildDeviceMenuItems; none for another id.
struct DeviceCommand {
  DeviceKind kind = DeviceKind::kVideo;
  size_t index = 0;
};
std::optional<DeviceCommand> DeviceOfCommand(int command_id);

// Choose by stored id with fallback to the first named device among the listed ten; none when
// there is none.
std::optional<size_t> ChooseDeviceById(std::span<const CaptureDevice> devices, std::string_view id);

}  // namespace halv
