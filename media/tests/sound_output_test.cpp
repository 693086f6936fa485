// The system's sound output is taken only when it is real: a bin whose sinks are all fake sinks
// (what autoaudiosink becomes without a sound server) is no output.
#include "media/sound_output.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"

namespace halv::gst {
namespace {

// A bin holding elements of these factories, one bin deeper for the names after "|".
ElementPtr BinOf(const std::vector<std::string>& factories) {
  ElementPtr bin = AdoptElement(gst_bin_new(nullptr));
  GstBin* current = GST_BIN(bin.get());
  for (const std::string& factory : factories) {
    if (factory == "|") {
      GstElement* inner = gst_bin_new(nullptr);
      gst_bin_add(current, inner);
      current = GST_BIN(inner);
      continue;
    }
    GstElement* element = gst_element_factory_make(factory.c_str(), nullptr);
    EXPECT_NE(element, nullptr) << factory;
    if (element != nullptr) gst_bin_add(current, element);
  }
  return bin;
}

TEST(SoundOutput, OnlyFakeSinksIsNoOutput) {
  struct Case {
    std::vector<std::string> factories;
    bool only_fake;
  };
  const Case cases[] = {
      {{"fakesink"}, true},      {{"identity", "fakesink"}, true},
      {{"|", "fakesink"}, true}, {{"fakesink", "appsink"}, false},
      {{"|", "appsink"}, false}, {{}, true},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& f : c.factories) name += f + " ";
    SCOPED_TRACE(name);
    const ElementPtr bin = BinOf(c.factories);
    EXPECT_EQ(OnlyFakeSinks(GST_BIN(bin.get())), c.only_fake);
  }
}

// Whatever this machine has, what SystemSoundOutput gives is a real output or nothing.
TEST(SoundOutput, TheSystemsOutputIsRealOrNone) {
  const ElementPtr output = SystemSoundOutput("Sound Output");
  if (!output) GTEST_SKIP() << "this machine has no sound output";
  EXPECT_STREQ(GST_OBJECT_NAME(output.get()), "Sound Output");
  ASSERT_NE(gst_element_set_state(output.get(), GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
  EXPECT_FALSE(OnlyFakeSinks(GST_BIN(output.get())));
  gst_element_set_state(output.get(), GST_STATE_NULL);
}

}  // namespace
}  // namespace halv::gst

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
