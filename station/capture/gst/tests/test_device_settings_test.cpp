// The test devices' starting values from a line of text: each name=value part whose name is one
// of the device's listed properties and whose value is one of that property's own is set; every
// other part is left out with its reason, and the rest of the line still applies.
#include "station/capture/gst/test_device_settings.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/gst_ptr.h"
#include "station/capture/gst/gst_test_pattern.h"

namespace {

using halv::ApplyTestDeviceSettings;

std::string Described(GObject* object) {
  gboolean motion = FALSE;
  guint period = 0;
  g_object_get(object, "motion", &motion, "motion-period", &period, nullptr);
  GValue area = G_VALUE_INIT;
  g_value_init(&area, halv_test_pattern_area_get_type());
  g_object_get_property(object, "area", &area);
  const GEnumValue* nick = g_enum_get_value(
      static_cast<GEnumClass*>(g_type_class_peek(halv_test_pattern_area_get_type())),
      g_value_get_enum(&area));
  return std::string(motion ? "moving" : "still") + " " + nick->value_nick + " " +
         std::to_string(period);
}

TEST(TestDeviceSettingsTest, TestPatternTakesItsOwnNamesAndValuesOnly) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  struct Case {
    const char* text;
    const char* after;  // motion, area, period
    size_t left_out;
  } cases[] = {
      {"", "moving whole 0", 0},
      {"motion-period=8", "moving whole 8", 0},
      {" motion = false , area = left ,, motion-period = 3600 ", "still left 3600", 0},
      {"motion-period=4,bogus=1,area=middle", "moving whole 4", 2},
      {"motion-period=3601", "moving whole 0", 1},  // beyond the range
      {"motion-period=-1", "moving whole 0", 1},
      {"motion-period=8s", "moving whole 0", 1},  // nothing may follow the number
      {"motion-period=", "moving whole 0", 1},
      {"motion-period", "moving whole 0", 1},  // no value
      {"motion=yes", "moving whole 0", 1},     // a boolean is "true" or "false"
      {"motion=FALSE", "moving whole 0", 1},
      {"area=2", "moving whole 0", 1},  // an enumeration by its short name only
      // Settings the element has but the list does not name: the inner picture source's, the
      // framework's.
      {"pattern=snow", "moving whole 0", 1},
      {"name=other,is-live=false", "moving whole 0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    halv::gst::ElementPtr pattern = halv::gst::AdoptElement(halv::MakeTestPatternSource());
    ASSERT_TRUE(pattern);
    const std::vector<std::string> left_out =
        ApplyTestDeviceSettings(G_OBJECT(pattern.get()), c.text, halv::kTestPatternSettingNames);
    EXPECT_EQ(Described(G_OBJECT(pattern.get())), c.after);
    EXPECT_EQ(left_out.size(), c.left_out);
    for (const std::string& why : left_out) EXPECT_FALSE(why.empty());
  }
}

TEST(TestDeviceSettingsTest, TestToneTakesWaveFrequencyAndVolume) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  struct Case {
    const char* text;
    double freq;
    double volume;
    size_t left_out;
  } cases[] = {
      {"wave=silence,freq=440.5,volume=0.25", 440.5, 0.25, 0},
      {"freq=-5,volume=2", 440.0, 0.8, 2},  // beyond their ranges: the defaults stay
      {"freq=nan,volume=0.5x", 440.0, 0.8, 2},
      {"is-live=false,volume=0", 440.0, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    halv::gst::ElementPtr tone =
        halv::gst::AdoptElement(gst_element_factory_make("audiotestsrc", nullptr));
    if (!tone) GTEST_SKIP() << "audiotestsrc is not installed";
    g_object_set(tone.get(), "is-live", TRUE, nullptr);
    EXPECT_EQ(
        ApplyTestDeviceSettings(G_OBJECT(tone.get()), c.text, halv::kTestToneSettingNames).size(),
        c.left_out);
    double freq = 0, volume = 0;
    gboolean live = FALSE;
    g_object_get(tone.get(), "freq", &freq, "volume", &volume, "is-live", &live, nullptr);
    EXPECT_DOUBLE_EQ(freq, c.freq);
    EXPECT_DOUBLE_EQ(volume, c.volume);
    EXPECT_TRUE(live);
  }
}

}  // namespace
