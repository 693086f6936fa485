// The audio capture pin's page on the real graph: the source is asked only for a format it can
// give, so a format a device lost (a held one from an earlier start) is refused at once instead
// of stopping the sound when the graph runs.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"
#include "station/capture/audio_pin_format.h"
#include "station/capture/capture_graph_builder.h"

namespace halv {
namespace {

GstPadQueryFunction g_ghost_query = nullptr;

// As alsasrc and pulsesrc do: generic formats until the device is open, its own once it is.
gboolean AnswerAsADevice(GstPad* pad, GstObject* parent, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS && parent != nullptr) {
    GST_OBJECT_LOCK(parent);
    const bool closed = GST_STATE(GST_ELEMENT(parent)) < GST_STATE_READY;
    GST_OBJECT_UNLOCK(parent);
    if (closed) {
      gst::CapsPtr generic(gst_caps_from_string("audio/x-raw"));
      gst_query_set_caps_result(query, generic.get());
      return TRUE;
    }
  }
  return g_ghost_query(pad, parent, query);
}

// "tone": a tone in any format; "tone8k": a device that gives 8000 Hz mono only; "mic8k": the
// same, telling so only while open.
GstElement* MakeSource(const CaptureDevice& device) {
  if (device.kind == DeviceKind::kVideo) {
    GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
    g_object_set(src, "is-live", TRUE, nullptr);
    return src;
  }
  GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
  g_object_set(tone, "is-live", TRUE, "volume", 0.0, nullptr);
  if (device.id == "tone") return tone;
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  gst::CapsPtr caps(gst_caps_from_string("audio/x-raw, rate=(int)8000, channels=(int)1"));
  g_object_set(filter, "caps", caps.get(), nullptr);
  gst_bin_add_many(GST_BIN(bin), tone, filter, nullptr);
  gst_element_link(tone, filter);
  gst::PadPtr pad(gst_element_get_static_pad(filter, "src"));
  GstPad* ghost = gst_ghost_pad_new("src", pad.get());
  if (device.id == "mic8k") {
    g_ghost_query = GST_PAD_QUERYFUNC(ghost);
    gst_pad_set_query_function(ghost, &AnswerAsADevice);
  }
  gst_element_add_pad(bin, ghost);
  return bin;
}

std::unique_ptr<CCaptureGraphBuilderEx> GraphWith(const std::string& audio_id) {
  auto graph = CCaptureGraphBuilderEx::Create(&MakeSource, {});
  if (!graph || graph->SetFiltergraph() != GraphResult::kOk) return nullptr;
  const CaptureCaps caps{"video/x-raw", "I420", 320, 240, 30, 1};
  if (graph->AddVideoSource({DeviceKind::kVideo, "Test Pattern", "pattern", {caps}}) !=
          GraphResult::kOk ||
      graph->AddAudioSource({DeviceKind::kAudio, audio_id, audio_id, {}}) != GraphResult::kOk)
    return nullptr;
  return graph;
}

// The graph with `audio_id` as its sound source and that source's audio pin page; the graph is
// released at the end of the test or when the next one is opened.
class AudioPinGstTest : public ::testing::Test {
 protected:
  ~AudioPinGstTest() override { Close(); }

  void Open(const std::string& audio_id) {
    Close();
    graph_ = GraphWith(audio_id);
    ASSERT_NE(graph_, nullptr);
    page_ = graph_->AudioPinProperties();
    ASSERT_NE(page_, nullptr);
  }

  void Close() {
    if (graph_) graph_->Release();
    page_.reset();
    graph_.reset();
  }

  // `format`, taken by the page, runs.
  void ExpectRunsWith(AudioPinFormat format) {
    ASSERT_TRUE(ApplyAudioPinFormat(*page_, format));
    ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
    EXPECT_EQ(graph_->Run(), GraphResult::kOk);
    EXPECT_TRUE(graph_->IsRunning());
    EXPECT_EQ(graph_->Stop(), GraphResult::kOk);
  }

  std::unique_ptr<CCaptureGraphBuilderEx> graph_;
  std::unique_ptr<IDeviceProperties> page_;
};

TEST_F(AudioPinGstTest, TheSourceIsAskedOnlyForFormatsItGives) {
  struct Case {
    const char* device;
    AudioPinFormat format;
    bool taken;
  };
  const Case cases[] = {
      {"tone", {16000, 2}, true},    {"tone", {48000, 1}, true},    {"tone8k", {8000, 1}, true},
      {"tone8k", {8000, 0}, true},   {"tone8k", {16000, 1}, false}, {"tone8k", {8000, 2}, false},
      {"tone8k", {44100, 0}, false}, {"mic8k", {8000, 1}, true},    {"mic8k", {16000, 1}, false},
      {"mic8k", {8000, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + AudioPinCapsText(c.format));
    ASSERT_NO_FATAL_FAILURE(Open(c.device));
    EXPECT_EQ(ApplyAudioPinFormat(*page_, c.format), c.taken);
    // Refused whole: the page is back at the device's own format.
    EXPECT_EQ(AudioPinFormatOf(page_->Describe()), c.taken ? c.format : AudioPinFormat{});
  }
}

// A device that names its formats only while open is asked while open, and left closed.
TEST_F(AudioPinGstTest, ADeviceIsAskedWhileOpen) {
  ASSERT_NO_FATAL_FAILURE(Open("mic8k"));
  EXPECT_FALSE(ApplyAudioPinFormat(*page_, {16000, 1}));
  GstElement* pipeline = graph_->GetFiltergraph();
  ASSERT_NE(pipeline, nullptr);
  gst::ElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline), "mic8k"));
  ASSERT_TRUE(source);
  GstState state = GST_STATE_VOID_PENDING;
  gst_element_get_state(source.get(), &state, nullptr, 0);
  EXPECT_EQ(state, GST_STATE_NULL) << "closed again after the question";
  // The format it gives runs.
  ExpectRunsWith({8000, 1});
}

TEST_F(AudioPinGstTest, TheGraphRunsWithTheFormatTaken) {
  ASSERT_NO_FATAL_FAILURE(Open("tone8k"));
  ExpectRunsWith({8000, 1});
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
