/*
 * Checks the device menu's item list, the choice of a device by its id and the mapping from
 * command ids back to device slots. Devices() builds lists whose names and ids end in the index,
 * so each expectation can be worked out from the position alone. The cases share one numbering
 * that must stay in step: video slots start at 16, audio slots at 26, with ten of each.
 */
#include "station/core/device_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using halv::CaptureDevice;
using halv::DeviceKind;
using halv::DeviceMenuItem;

std::vector<CaptureDevice> Devices(DeviceKind kind, int n, const std::string& prefix) {
  std::vector<CaptureDevice> out;
  for (int i = 0; i < n; ++i)
    out.push_back({kind, prefix + " " + std::to_string(i), prefix + ":" + std::to_string(i), {}});
  return out;
}

TEST(DeviceMenuTest, VideoThenSeparatorThenAudioWithChecks) {
  const auto video = Devices(DeviceKind::kVideo, 2, "cam");
  const auto audio = Devices(DeviceKind::kAudio, 1, "mic");
  // The fields are id, text, checked and enabled. "cam:1" is at index 1, so id 16 + 1 = 17 carries
  // the check.
  const std::vector<DeviceMenuItem> expected = {{16, "cam 0", false, true},
                                                {17, "cam 1", true, true},
                                                {0, "", false, true},
                                                {26, "mic 0", true, true}};
  EXPECT_EQ(halv::BuildDeviceMenuItems(video, audio, "cam:1", "mic:0", false), expected);
}

TEST(DeviceMenuTest, EdgeCases) {
  // Twelve cameras: the first ten, ids 16..25; no audio: the separator is last.
  const auto twelve = Devices(DeviceKind::kVideo, 12, "cam");
  auto items = halv::BuildDeviceMenuItems(twelve, {}, "", "", false);
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[9].id, 25);
  EXPECT_EQ(items[9].text, "cam 9");
  EXPECT_EQ(items.back(), DeviceMenuItem{});

  // While recording every device item is greyed; nothing is checked for an empty choice.
  items = halv::BuildDeviceMenuItems(Devices(DeviceKind::kVideo, 1, "cam"),
                                     Devices(DeviceKind::kAudio, 1, "mic"), "", "", true);
  for (const DeviceMenuItem& item : items) {
    // The separator has id 0 and stays enabled, so it is left out.
    if (item.id == 0) continue;
    EXPECT_FALSE(item.enabled) << item.text;
    EXPECT_FALSE(item.checked) << item.text;
  }

  // A device without a name gets no item, and its id stays unused.
  auto video = Devices(DeviceKind::kVideo, 3, "cam");
  video[1].name.clear();
  items = halv::BuildDeviceMenuItems(video, {}, "", "", false);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, 16);
  // "cam 2" keeps 16 + 2 = 18: ids follow the device list, not the menu row, so a command still
  // leads back to its device.
  EXPECT_EQ(items[1].id, 18);
}

TEST(DeviceMenuTest, ChooseById) {
  auto devices = Devices(DeviceKind::kVideo, 12, "cam");
  struct Case {
    const char* id;
    std::optional<size_t> chosen;
  };
  const Case cases[] = {
      {"cam:3", 3}, {"cam:0", 0},  {"gone", 0},
      {"", 0},      {"cam:11", 0},  // beyond the ten the menu lists: as if gone
  };
  for (const Case& c : cases) EXPECT_EQ(halv::ChooseDeviceById(devices, c.id), c.chosen) << c.id;
  EXPECT_EQ(halv::ChooseDeviceById({}, "cam:0"), std::nullopt);
  devices[0].name.clear();  // the first listed device is the fallback
  // With slot 0 nameless the fallback moves to index 1, even when the nameless device's own id is
  // asked for.
  EXPECT_EQ(halv::ChooseDeviceById(devices, "gone"), 1u);
  EXPECT_EQ(halv::ChooseDeviceById(devices, "cam:0"), 1u);
}

TEST(DeviceMenuTest, CommandsMapToSlots) {
  using halv::DeviceOfCommand;
  // 15 and 36 lie just outside the range; 25 and 26 are the two sides of the video/audio border.
  EXPECT_FALSE(DeviceOfCommand(15));
  EXPECT_FALSE(DeviceOfCommand(36));
  const auto v = DeviceOfCommand(25);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, DeviceKind::kVideo);
  EXPECT_EQ(v->index, 9u);
  const auto a = DeviceOfCommand(26);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, DeviceKind::kAudio);
  EXPECT_EQ(a->index, 0u);
}

}  // namespace
