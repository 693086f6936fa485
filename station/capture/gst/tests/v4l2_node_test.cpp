// What a V4L2 driver answers, turned into settings and input names: plain functions over the
// kernel's structures as a driver fills them (no camera needed).
#include <gtest/gtest.h>

#include <cstring>

#include "station/capture/gst/v4l2_node.h"

namespace halv {
namespace {

v4l2_queryctrl Control(uint32_t id, uint32_t type, const char* name, int32_t minimum,
                       int32_t maximum, int32_t step = 1, uint32_t flags = 0) {
  v4l2_queryctrl c{};
  c.id = id;
  c.type = type;
  std::strncpy(reinterpret_cast<char*>(c.name), name, sizeof c.name);
  c.minimum = minimum;
  c.maximum = maximum;
  c.step = step;
  c.flags = flags;
  return c;
}
v4l2_querymenu Entry(uint32_t id, uint32_t index, const char* name) {
  v4l2_querymenu m{};
  m.id = id;
  m.index = index;
  std::strncpy(reinterpret_cast<char*>(m.name), name, sizeof m.name);
  return m;
}

TEST(V4l2NodeTest, ControlsBecomeSettingsOfTheirKind) {
  const auto brightness = ControlProperty(
      Control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64), 10, {});
  ASSERT_TRUE(brightness.has_value());
  EXPECT_EQ(brightness->name, ControlKey(V4L2_CID_BRIGHTNESS));
  EXPECT_EQ(brightness->label, "Brightness");
  EXPECT_EQ(brightness->kind, DeviceProperty::Kind::kInteger);
  EXPECT_EQ(brightness->minimum, -64);
  EXPECT_EQ(brightness->maximum, 64);
  EXPECT_EQ(brightness->value, PropertyValue(int64_t{10}));

  const auto autowb = ControlProperty(
      Control(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Auto", 0, 1), 1,
      {});
  ASSERT_TRUE(autowb.has_value());
  EXPECT_EQ(autowb->kind, DeviceProperty::Kind::kBoolean);
  EXPECT_EQ(autowb->value, PropertyValue(true));

  // A menu keeps the entries the driver answered, within the control's bounds, by index.
  const v4l2_querymenu entries[] = {Entry(V4L2_CID_POWER_LINE_FREQUENCY, 0, "Disabled"),
                                    Entry(V4L2_CID_POWER_LINE_FREQUENCY, 2, "60 Hz"),
                                    Entry(V4L2_CID_POWER_LINE_FREQUENCY, 9, "out of bounds"),
                                    Entry(V4L2_CID_HUE, 1, "another control's")};
  const auto power = ControlProperty(
      Control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2), 2,
      entries);
  ASSERT_TRUE(power.has_value());
  EXPECT_EQ(power->kind, DeviceProperty::Kind::kChoice);
  EXPECT_EQ(power->choices, (std::vector<PropertyChoice>{{0, "Disabled"}, {2, "60 Hz"}}));
  EXPECT_EQ(power->value, PropertyValue(int64_t{2}));
}

TEST(V4l2NodeTest, ControlsAPageCannotSetAreLeftOut) {
  const v4l2_queryctrl cases[] = {
      Control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Off", 0, 255, 1,
              V4L2_CTRL_FLAG_DISABLED),
      Control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Read only", 0, 255, 1,
              V4L2_CTRL_FLAG_READ_ONLY),
      Control(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0),
      Control(V4L2_CID_PAN_RESET, V4L2_CTRL_TYPE_BUTTON, "Pan, Reset", 0, 0),
      Control(V4L2_CID_PIXEL_RATE, V4L2_CTRL_TYPE_INTEGER64, "Pixel Rate", 0, 0),
      Control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Upside down", 10, 0),
      Control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Menu without entries", 0, 2),
  };
  for (const v4l2_queryctrl& c : cases) {
    EXPECT_FALSE(ControlProperty(c, 0, {}).has_value()) << reinterpret_cast<const char*>(c.name);
  }
}

TEST(V4l2NodeTest, NamesAndKeysKeepTheirBounds) {
  // A name that fills its field has no terminating zero.
  v4l2_input full{};
  std::memset(full.name, 'x', sizeof full.name);
  v4l2_input composite{};
  std::strncpy(reinterpret_cast<char*>(composite.name), "Composite", sizeof composite.name);
  const v4l2_input inputs[] = {composite, full};
  EXPECT_EQ(InputNames(inputs),
            (std::vector<std::string>{"Composite", std::string(sizeof full.name, 'x')}));

  EXPECT_EQ(ControlOfKey(ControlKey(V4L2_CID_CONTRAST)), V4L2_CID_CONTRAST);
  for (const char* key : {"v4l2:", "v4l2:12x", "contrast", "v4l2:-1", "v4l2:99999999999"}) {
    EXPECT_FALSE(ControlOfKey(key).has_value()) << key;
  }
  // The real device path cannot be reached here: a node that does not open answers nothing.
  V4l2Node none("/nonexistent/video99");
  EXPECT_FALSE(none.IsOpen());
  EXPECT_TRUE(none.Controls().empty());
  EXPECT_TRUE(none.Inputs().empty());
  EXPECT_FALSE(none.SelectInput(1));
}

}  // namespace
}  // namespace halv
