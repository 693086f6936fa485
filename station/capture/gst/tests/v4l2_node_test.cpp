// What a V4L2 driver answers, turned into settings, input names and tuner pages: plain functions
// over the kernel's structures as a driver fills them (no camera needed).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "station/capture/gst/v4l2_node.h"
#include "station/capture/gst/v4l2_tuner.h"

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

v4l2_input Input(const char* name, uint32_t type, uint32_t audioset = 0, uint32_t tuner = 0) {
  v4l2_input i{};
  std::strncpy(reinterpret_cast<char*>(i.name), name, sizeof i.name);
  i.type = type;
  i.audioset = audioset;
  i.tuner = tuner;
  return i;
}
v4l2_standard Standard(uint32_t index, v4l2_std_id id, const char* name) {
  v4l2_standard s{};
  s.index = index;
  s.id = id;
  std::strncpy(reinterpret_cast<char*>(s.name), name, sizeof s.name);
  return s;
}
v4l2_audio Audio(uint32_t index, const char* name) {
  v4l2_audio a{};
  a.index = index;
  std::strncpy(reinterpret_cast<char*>(a.name), name, sizeof a.name);
  return a;
}
v4l2_tuner Tuner(uint32_t capability, uint32_t low, uint32_t high, uint32_t audmode) {
  v4l2_tuner t{};
  t.type = V4L2_TUNER_ANALOG_TV;
  t.capability = capability;
  t.rangelow = low;
  t.rangehigh = high;
  t.audmode = audmode;
  return t;
}

// The sound input that follows a video input, and the tuner behind a card's inputs.
TEST(V4l2TunerTest, SoundFollowsTheVideoInputAndTheTunerIsFoundByItsInput) {
  struct Case {
    uint32_t audioset;
    std::optional<uint32_t> audio;
  };
  for (const Case c : {Case{0, std::nullopt}, Case{0b1, 0u}, Case{0b100, 2u}, Case{0b110, 1u},
                       Case{0x80000000u, 31u}}) {
    EXPECT_EQ(AudioInputFor(Input("x", V4L2_INPUT_TYPE_CAMERA, c.audioset)), c.audio) << c.audioset;
  }
  const v4l2_input card[] = {Input("Composite", V4L2_INPUT_TYPE_CAMERA),
                             Input("Television", V4L2_INPUT_TYPE_TUNER, 1, 2),
                             Input("S-Video", V4L2_INPUT_TYPE_CAMERA)};
  EXPECT_EQ(TunerIndexOf(card), 2u);
  const v4l2_input camera[] = {Input("Camera 1", V4L2_INPUT_TYPE_CAMERA)};
  EXPECT_FALSE(TunerIndexOf(camera).has_value());
  EXPECT_FALSE(TunerIndexOf({}).has_value());
}

// The tuner page: the frequency within the tuner's range in its unit, the standard among the
// card's with the one in use chosen.
TEST(V4l2TunerTest, TunerPageHoldsFrequencyAndStandard) {
  const v4l2_standard standards[] = {Standard(0, V4L2_STD_PAL, "PAL"),
                                     Standard(1, V4L2_STD_NTSC_M, "NTSC-M"),
                                     Standard(2, V4L2_STD_SECAM, "SECAM")};
  const auto page = TunerSettings(Tuner(0, 700, 14000, 0), 3000, standards, V4L2_STD_NTSC_M);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].name, kTunerFrequencyKey);
  EXPECT_EQ(page[0].label, "Frequency (x 62.5 kHz)");
  EXPECT_EQ(page[0].kind, DeviceProperty::Kind::kInteger);
  EXPECT_EQ(page[0].minimum, 700);
  EXPECT_EQ(page[0].maximum, 14000);
  EXPECT_EQ(page[0].value, PropertyValue(int64_t{3000}));
  EXPECT_EQ(page[1].name, kTunerStandardKey);
  EXPECT_EQ(page[1].choices,
            (std::vector<PropertyChoice>{{0, "PAL"}, {1, "NTSC-M"}, {2, "SECAM"}}));
  EXPECT_EQ(page[1].value, PropertyValue(int64_t{1}));

  // A standard set inside a listed one picks that one; a frequency out of range is clamped; a
  // low-frequency tuner says its unit; no standards, no standard choice.
  const auto pal_b =
      TunerSettings(Tuner(V4L2_TUNER_CAP_LOW, 700, 14000, 0), 90000, standards, V4L2_STD_PAL_B);
  EXPECT_EQ(pal_b[0].label, "Frequency (x 62.5 Hz)");
  EXPECT_EQ(pal_b[0].value, PropertyValue(int64_t{14000}));
  EXPECT_EQ(pal_b[1].value, PropertyValue(int64_t{0}));
  EXPECT_EQ(TunerSettings(Tuner(0, 700, 14000, 0), 800, {}, 0).size(), 1u);
  // A range the driver got backwards gives no frequency setting.
  EXPECT_TRUE(TunerSettings(Tuner(0, 14000, 700, 0), 800, {}, 0).empty());
}

// The TV audio page: the modes the tuner's capabilities name, and the sound input when the card
// has several; a mono tuner with one input has nothing to set.
TEST(V4l2TunerTest, TvAudioPageOffersTheModesTheTunerCanDecode) {
  struct Case {
    uint32_t capability;
    uint32_t audmode;
    std::vector<int64_t> modes;  // empty: no mode setting
    int64_t value;
  };
  const Case cases[] = {
      {0, V4L2_TUNER_MODE_MONO, {}, 0},
      {V4L2_TUNER_CAP_STEREO, V4L2_TUNER_MODE_STEREO, {0, 1}, 1},
      {V4L2_TUNER_CAP_LANG2, V4L2_TUNER_MODE_LANG2, {0, 2}, 2},
      {V4L2_TUNER_CAP_STEREO | V4L2_TUNER_CAP_LANG1 | V4L2_TUNER_CAP_LANG2,
       V4L2_TUNER_MODE_LANG1_LANG2,
       {0, 1, 3, 2, 4},
       4},
      // A mode the tuner does not list shows as mono.
      {V4L2_TUNER_CAP_STEREO, V4L2_TUNER_MODE_LANG2, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability);
    const auto page = TvAudioSettings(Tuner(c.capability, 0, 1, c.audmode), {}, std::nullopt);
    if (c.modes.empty()) {
      EXPECT_TRUE(page.empty());
      continue;
    }
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].name, kTvAudioModeKey);
    std::vector<int64_t> modes;
    for (const PropertyChoice& choice : page[0].choices) modes.push_back(choice.value);
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(page[0].value, PropertyValue(c.value));
  }
  const v4l2_audio inputs[] = {Audio(0, "Tuner"), Audio(1, "Line In")};
  const auto page = TvAudioSettings(Tuner(0, 0, 1, 0), inputs, 1u);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].name, kTvAudioInputKey);
  EXPECT_EQ(page[0].choices, (std::vector<PropertyChoice>{{0, "Tuner"}, {1, "Line In"}}));
  EXPECT_EQ(page[0].value, PropertyValue(int64_t{1}));
  const v4l2_audio one[] = {Audio(0, "Tuner")};
  EXPECT_TRUE(TvAudioSettings(Tuner(0, 0, 1, 0), one, 0u).empty());

  // A node that does not open offers neither page.
  V4l2TvProperties none("/nonexistent/video99", TvPage::kTuner);
  EXPECT_FALSE(none.Offered());
  EXPECT_FALSE(none.Set(kTunerFrequencyKey, int64_t{1000}));
}

}  // namespace
}  // namespace halv
