// The camera's tuner is asked about once per device choice: the kept answer serves every graph
// rebuilt around the same camera, and another camera (or one without a node) drops it. The
// driver is a scripted one that answers with the kernel's structures and counts its rounds.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/v4l2_tuner.h"

namespace halv {
namespace {

v4l2_input Input(const char* name, uint32_t type, uint32_t tuner = 0) {
  v4l2_input in{};
  std::strncpy(reinterpret_cast<char*>(in.name), name, sizeof in.name - 1);
  in.type = type;
  in.tuner = tuner;
  return in;
}

// What one device node's driver answers, as the kernel's structures.
struct ScriptedNode {
  std::vector<v4l2_input> inputs;
  v4l2_tuner tuner{};
  std::vector<v4l2_audio> audio_inputs;
};

ScriptedNode TvCard() {
  ScriptedNode card;
  card.inputs = {Input("Composite", V4L2_INPUT_TYPE_CAMERA),
                 Input("Television", V4L2_INPUT_TYPE_TUNER)};
  card.tuner.type = V4L2_TUNER_ANALOG_TV;
  card.tuner.capability = V4L2_TUNER_CAP_STEREO;
  card.tuner.rangelow = 44 * 16;
  card.tuner.rangehigh = 958 * 16;
  return card;
}

ScriptedNode Webcam() {
  ScriptedNode cam;
  cam.inputs = {Input("Camera 1", V4L2_INPUT_TYPE_CAMERA)};
  return cam;
}

// A probe over scripted nodes that counts the rounds it makes on each.
class ScriptedDriver {
 public:
  std::map<std::string, ScriptedNode> nodes;
  std::map<std::string, int> rounds;

  TunerOffer Probe(const std::string& node) {
    ++rounds[node];
    const auto it = nodes.find(node);
    if (it == nodes.end() || !TunerIndexOf(it->second.inputs)) return {};
    TunerOffer offer;
    offer.tuner = !TunerSettings(it->second.tuner, it->second.tuner.rangelow, {}, 0).empty();
    offer.tv_audio = !TvAudioSettings(it->second.tuner, it->second.audio_inputs, 0u).empty();
    return offer;
  }
  int Rounds() const {
    int n = 0;
    for (const auto& [node, count] : rounds) n += count;
    return n;
  }
};

TEST(TunerOfferCacheTest, ProbesOncePerChosenNode) {
  ScriptedDriver driver;
  driver.nodes = {{"/dev/video0", TvCard()}, {"/dev/video1", Webcam()}};
  TunerOfferCache cache([&driver](const std::string& node) { return driver.Probe(node); });

  const TunerOffer card{true, true};
  EXPECT_EQ(cache.For("/dev/video0"), card);
  EXPECT_EQ(cache.For("/dev/video0"), card);
  EXPECT_EQ(driver.Rounds(), 1) << "the same camera is not asked again";

  // Another camera drops the kept answer; coming back asks again (it may have changed).
  EXPECT_EQ(cache.For("/dev/video1"), TunerOffer{});
  EXPECT_EQ(cache.For("/dev/video0"), card);
  EXPECT_EQ(driver.rounds["/dev/video0"], 2);
  EXPECT_EQ(driver.rounds["/dev/video1"], 1);

  // A source without a node offers nothing and asks nothing, and drops the answer too.
  EXPECT_EQ(cache.For(""), TunerOffer{});
  EXPECT_EQ(driver.Rounds(), 3);
  EXPECT_EQ(cache.For("/dev/video0"), card);
  EXPECT_EQ(driver.rounds["/dev/video0"], 3);

  // A new probe (as tests set one) drops the kept answer too.
  cache.SetProbe([&driver](const std::string& node) { return driver.Probe(node); });
  EXPECT_EQ(cache.For("/dev/video0"), card);
  EXPECT_EQ(driver.rounds["/dev/video0"], 4);
}

TEST(TunerOfferCacheTest, ANodeThatDoesNotOpenOffersNothing) {
  EXPECT_EQ(ProbeTunerOffer("/nonexistent/halv-video99"), TunerOffer{});
  EXPECT_EQ(ProbeTunerOffer(""), TunerOffer{});
}

// The capture graphs share one cache: a graph is made anew for each device choice and each
// rebuild, so the graph's own questions show whether the driver is asked again.
class GraphTunerTest : public ::testing::Test {
 protected:
  GraphTunerTest() {
    driver_.nodes = {{"/dev/halv-tv0", TvCard()}, {"/dev/halv-cam1", Webcam()}};
    SharedTunerOffers().SetProbe([this](const std::string& node) { return driver_.Probe(node); });
  }
  ~GraphTunerTest() override { SharedTunerOffers().SetProbe(ProbeTunerOffer); }

  static GstElement* MakeSource(const CaptureDevice& device) {
    if (device.id.rfind("v4l2:", 0) == 0) {
      // Made but never started: nothing here opens the node.
      GstElement* src = gst_element_factory_make("v4l2src", nullptr);
      if (src != nullptr) g_object_set(src, "device", device.id.substr(5).c_str(), nullptr);
      return src;
    }
    return gst_element_factory_make("videotestsrc", nullptr);
  }

  // A new graph around `id`, as GraphCreate makes one, and the pages its options menu asks for.
  struct Offered {
    bool tuner = false, tv_audio = false;
  };
  Offered BuildAndAsk(const std::string& id) {
    auto graph = CCaptureGraphBuilderEx::Create(&GraphTunerTest::MakeSource, {});
    EXPECT_NE(graph, nullptr);
    if (!graph) return {};
    EXPECT_EQ(graph->SetFiltergraph(), GraphResult::kOk);
    const CaptureCaps caps{"video/x-raw", "YUY2", 320, 240, 30, 1};
    EXPECT_EQ(graph->AddVideoSource({DeviceKind::kVideo, id, id, {caps}}), GraphResult::kOk);
    Offered offered;
    offered.tuner = graph->TvProperties(TvPage::kTuner) != nullptr;
    offered.tv_audio = graph->TvProperties(TvPage::kAudio) != nullptr;
    graph->Release();
    return offered;
  }

  ScriptedDriver driver_;
};

TEST_F(GraphTunerTest, ARebuildAroundTheSameCameraDoesNotProbeAgain) {
  gst::ElementPtr v4l2 = gst::MakeElement("v4l2src", nullptr);
  if (!v4l2) GTEST_SKIP() << "no v4l2src here";

  // Chosen: asked once. The preview/capture switches and option pages rebuild: not again.
  for (int rebuild = 0; rebuild < 3; ++rebuild) {
    const Offered offered = BuildAndAsk("v4l2:/dev/halv-tv0");
    EXPECT_TRUE(offered.tuner);
    EXPECT_TRUE(offered.tv_audio);
  }
  EXPECT_EQ(driver_.rounds["/dev/halv-tv0"], 1);

  // Another camera: its own answer, once.
  for (int rebuild = 0; rebuild < 2; ++rebuild) {
    const Offered offered = BuildAndAsk("v4l2:/dev/halv-cam1");
    EXPECT_FALSE(offered.tuner);
    EXPECT_FALSE(offered.tv_audio);
  }
  EXPECT_EQ(driver_.rounds["/dev/halv-cam1"], 1);

  // The test pattern has no node: nothing asked; the card chosen again is asked again.
  EXPECT_FALSE(BuildAndAsk("pattern").tuner);
  EXPECT_EQ(driver_.Rounds(), 2);
  EXPECT_TRUE(BuildAndAsk("v4l2:/dev/halv-tv0").tuner);
  EXPECT_EQ(driver_.rounds["/dev/halv-tv0"], 2);
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
