// The settings of the capture sources read from their elements and set back on them while they
// run: the Test Pattern's own and its picture source's, the Test Tone's, what is left out, what is
// refused, and a changed pattern reaching the grabber's pictures on the running graph.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/capture/gst/gst_source_properties.h"
#include "station/capture/gst/gst_test_pattern.h"
#include "station/capture/gst/tests/live_test_pattern.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

// Runs `match` over the list in order and gives the first hit. The result is a copy, so callers
// can pass the temporary list from Describe() and keep the property after that list is gone.
std::optional<DeviceProperty> Find(const std::vector<DeviceProperty>& list,
                                   const std::function<bool(const DeviceProperty&)>& match) {
  const auto it = std::find_if(list.begin(), list.end(), match);
  if (it == list.end()) return std::nullopt;
  return *it;
}
// Compares the whole name, so a contained element's "x::motion" is not found by asking for
// "motion".
std::optional<DeviceProperty> Named(const std::vector<DeviceProperty>& list,
                                    const std::string& name) {
  return Find(list, [&](const DeviceProperty& p) { return p.name == name; });
}
// A contained element's property "<element>::<name>".
std::optional<DeviceProperty> Inner(const std::vector<DeviceProperty>& list,
                                    const std::string& name) {
  return Find(list, [&](const DeviceProperty& p) {
    // The size check comes first because the subtraction below is unsigned and would wrap on a
    // short name. For "src::pattern" and "pattern", 12 > 9 holds and the comparison starts at 12 -
    // 7 - 2 = 3, where "::pattern" begins. The strict > also demands something before the "::".
    return p.name.size() > name.size() + 2 &&
           p.name.compare(p.name.size() - name.size() - 2, std::string::npos, "::" + name) == 0;
  });
}
// Looks a choice up by its label, so the tests need not know the numbers behind the labels. An
// unknown label fails the test but does not stop it, and the caller goes on with -1.
int64_t ChoiceValue(const DeviceProperty& p, const std::string& label) {
  for (const PropertyChoice& c : p.choices) {
    if (c.label == label) return c.value;
  }
  ADD_FAILURE() << p.name << " has no choice " << label;
  return -1;
}

TEST(GstSourcePropertiesTest, TheTestPatternListsItsOwnAndItsPictureSourcesSettings) {
  gst::ElementPtr source = gst::AdoptElement(MakeTestPatternSource());
  ASSERT_TRUE(source);
  // Declared after `source`, so it is destroyed first and the element outlives it.
  GstSourceProperties properties(source.get());
  const auto list = properties.Describe();

  const auto motion = Named(list, "motion");
  ASSERT_TRUE(motion.has_value());
  EXPECT_EQ(motion->kind, DeviceProperty::Kind::kBoolean);
  EXPECT_EQ(motion->value, PropertyValue(true));

  const auto pattern = Inner(list, "pattern");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->kind, DeviceProperty::Kind::kChoice);
  EXPECT_FALSE(pattern->label.empty());
  EXPECT_EQ(pattern->value, PropertyValue(ChoiceValue(*pattern, "ball")));
  // Called only for its check: the result is dropped, but a missing "white" fails the test.
  ChoiceValue(*pattern, "white");

  const auto speed = Inner(list, "horizontal-speed");
  ASSERT_TRUE(speed.has_value());
  EXPECT_EQ(speed->kind, DeviceProperty::Kind::kInteger);
  // The range must reach both sides of zero, so that the speed can be negative as well as
  // positive.
  EXPECT_LT(speed->minimum, 0);
  EXPECT_GT(speed->maximum, 0);

  // Left out: the framework's own (name, async handling, block size), what fixes the stream's
  // timing (live mode, time offset, buffer count), and the picture source's "motion", which the
  // source's own hides.
  for (const char* left_out : {"name", "parent", "async-handling", "message-forward", "blocksize",
                               "is-live", "timestamp-offset", "num-buffers", "do-timestamp"}) {
    // Each name is looked for both bare and behind an element's prefix, since a setting could slip
    // into the list in either form.
    EXPECT_FALSE(Named(list, left_out).has_value()) << left_out;
    EXPECT_FALSE(Inner(list, left_out).has_value()) << left_out;
  }
  EXPECT_FALSE(Inner(list, "motion").has_value());
}

TEST(GstSourcePropertiesTest, OnlyListedSettingsWithFittingValuesAreSet) {
  gst::ElementPtr source = gst::AdoptElement(MakeTestPatternSource());
  ASSERT_TRUE(source);
  GstSourceProperties properties(source.get());
  const auto pattern = Inner(properties.Describe(), "pattern");
  const auto speed = Inner(properties.Describe(), "horizontal-speed");
  ASSERT_TRUE(pattern && speed);
  // Keeps the prefix with its "::", so "src::pattern" gives "src::", to build names of settings
  // the list leaves out.
  const std::string inner = pattern->name.substr(0, pattern->name.find("::") + 2);
  struct Case {
    std::string name;
    PropertyValue value;
    bool set;
  };
  // The rows run in order on one element, accepted values first, so a refused row that still wrote
  // something would show in the values read afterwards. The out-of-bounds row makes the bound an
  // int64_t before adding one, so its kind fits and only its size can be refused.
  const Case cases[] = {
      {"motion", false, true},
      {pattern->name, ChoiceValue(*pattern, "white"), true},
      {speed->name, int64_t{3}, true},
      {"motion", int64_t{1}, false},                                   // wrong kind
      {pattern->name, int64_t{100000}, false},                         // no such choice
      {speed->name, static_cast<int64_t>(speed->maximum) + 1, false},  // out of bounds
      {inner + "is-live", false, false},                               // fixed
      {inner + "num-buffers", int64_t{1}, false},                      // fixed
      {"name", std::string("renamed"), false},                         // the framework's
      {"no-such-setting", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(properties.Set(c.name, c.value), c.set);
  }
  // Read afresh, because `pattern` and `speed` are copies from before the changes.
  const auto after = properties.Describe();
  EXPECT_EQ(Named(after, "motion")->value, PropertyValue(false));
  EXPECT_EQ(Inner(after, "pattern")->value, PropertyValue(ChoiceValue(*pattern, "white")));
  EXPECT_EQ(Inner(after, "horizontal-speed")->value, PropertyValue(int64_t{3}));
  // The name comes back as a new string that the caller must free, which CharPtr does.
  gst::CharPtr name(gst_object_get_name(GST_OBJECT(source.get())));
  EXPECT_STRNE(name.get(), "renamed");
}

TEST(GstSourcePropertiesTest, TheTestToneSetsItsVolume) {
  GstDeviceSource devices;
  gst::ElementPtr tone = gst::AdoptElement(devices.CreateElement(TestToneDevice()));
  ASSERT_TRUE(tone);
  GstSourceProperties properties(tone.get());
  const auto volume = Named(properties.Describe(), "volume");
  ASSERT_TRUE(volume.has_value());
  EXPECT_EQ(volume->kind, DeviceProperty::Kind::kDouble);
  EXPECT_EQ(volume->minimum, 0.0);
  EXPECT_GE(volume->maximum, 1.0);
  // 0.25 is exact in binary floating point, so the value read back can be compared for equality.
  EXPECT_TRUE(properties.Set("volume", 0.25));
  EXPECT_EQ(Named(properties.Describe(), "volume")->value, PropertyValue(0.25));
  EXPECT_FALSE(Named(properties.Describe(), "is-live").has_value());
}

TEST(GstSourcePropertiesTest, AChangedPatternReachesTheGrabbersPictures) {
  testing::LiveTestPattern live;
  ASSERT_TRUE(live.Start());
  // The ball on black: a dark picture.
  EXPECT_LT(live.WaitForLumaMean([](double m) { return m >= 0; }), 100.0);

  const auto properties = live.graph().SourceProperties(DeviceKind::kVideo);
  ASSERT_NE(properties, nullptr);
  const auto pattern = Inner(properties->Describe(), "pattern");
  ASSERT_TRUE(pattern.has_value());
  // The setting is changed while the graph runs, with no restart in between.
  ASSERT_TRUE(properties->Set(pattern->name, ChoiceValue(*pattern, "white")));
  // The limit of 200 lies far above the 100 the first picture had to stay under, so a picture of
  // the old pattern cannot pass for the white one.
  EXPECT_GT(live.WaitForLumaMean([](double m) { return m > 200; }), 200.0)
      << "the picture turned white";
  EXPECT_TRUE(live.graph().IsRunning());
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
