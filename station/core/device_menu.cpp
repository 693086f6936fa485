/*
 * Turns device lists into menu items, and command ids or stored ids back into positions in those
 * lists. A command id is a fixed first id plus the device's index, so menu and command lookup
 * agree as long as both refer to the same list.
 */
#include "station/core/device_menu.h"

#include <algorithm>

#include "station/core/station_ids.h"

namespace halv {

using namespace ostravane;

namespace {

void AppendItems(std::vector<DeviceMenuItem>& items, std::span<const CaptureDevice> devices,
                 int first_id, std::string_view chosen_id, bool recording) {
  // The limit counts nameless devices too: with one among the first ten, nine items appear and the
  // eleventh device does not move up.
  const size_t n = std::min(devices.size(), kMaxMenuDevices);
  for (size_t i = 0; i < n; ++i) {
    const CaptureDevice& d = devices[i];
    if (d.name.empty()) continue;  // no item; its id stays unused
    // The third video device gets 16 + 2 = 18. An empty chosen id checks nothing, even a device
    // whose own id is empty.
    items.push_back(DeviceMenuItem{first_id + static_cast<int>(i), d.name,
                                   !chosen_id.empty() && d.id == chosen_id, !recording});
  }
}

}  // namespace

std::vector<DeviceMenuItem> BuildDeviceMenuItems(std::span<const CaptureDevice> video,
                                                 std::span<const CaptureDevice> audio,
                                                 std::string_view chosen_video_id,
                                                 std::string_view chosen_audio_id, bool recording) {
  std::vector<DeviceMenuItem> items;
  AppendItems(items, video, ID_VIDEO_DEVICE_FIRST, chosen_video_id, recording);
  items.push_back(DeviceMenuItem{});  // separator
  AppendItems(items, audio, ID_AUDIO_DEVICE_FIRST, chosen_audio_id, recording);
  return items;
}

// The index is not compared with a device list, so the caller has to do that; 28 gives audio index
// 2.
std::optional<DeviceCommand> DeviceOfCommand(int command_id) {
  if (command_id >= ID_VIDEO_DEVICE_FIRST && command_id <= ID_VIDEO_DEVICE_LAST)
    return DeviceCommand{DeviceKind::kVideo,
                         static_cast<size_t>(command_id - ID_VIDEO_DEVICE_FIRST)};
  if (command_id >= ID_AUDIO_DEVICE_FIRST && command_id <= ID_AUDIO_DEVICE_LAST)
    return DeviceCommand{DeviceKind::kAudio,
                         static_cast<size_t>(command_id - ID_AUDIO_DEVICE_FIRST)};
  return std::nullopt;
}

std::optional<size_t> ChooseDeviceById(std::span<const CaptureDevice> devices,
                                       std::string_view id) {
  // Only the devices the menu lists can be chosen, and only named ones are listed.
  const size_t n = std::min(devices.size(), kMaxMenuDevices);
  std::optional<size_t> first_named;
  for (size_t i = 0; i < n; ++i) {
    if (devices[i].name.empty()) continue;
    // A match wins even after a fallback was noted; with equal ids the first is taken.
    if (!id.empty() && devices[i].id == id) return i;
    if (!first_named) first_named = i;
  }
  return first_named;
}

}  // namespace halv
