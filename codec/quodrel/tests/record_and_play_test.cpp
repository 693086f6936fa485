// The whole road of a recording through the codec elements: live pictures coded by the element the
// station finds by its long-name, written into a clip by our AVI writer, and played back by
// automatic pipeline building, which must pick our decoder.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "codec/quenmire/qv_video_encoder.h"
#include "codec/quodrel/qv_video_decoder.h"
#include "common/avi_writer.h"
#include "common/guid.h"
#include "media/gst_ptr.h"
#include "testing/temp_dir.h"

namespace {

using halv::gst::BusPtr;
using halv::gst::ElementPtr;
using halv::gst::MessagePtr;
using halv::gst::SamplePtr;

// Shared by the recording and the checks after playback, so both sides agree on size and count. At
// 15 pictures per second the clip lasts two seconds.
constexpr int kWidth = 176, kHeight = 144, kPictures = 30;

// A factory without a long-name gives an empty string, since a std::string must not be built from
// null.
std::string LongName(GstElementFactory* factory) {
  const gchar* name = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
  return name != nullptr ? name : "";
}

// The station's way to its encoder: among all video encoders, the one with this long-name.
ElementPtr EncoderByLongName(const std::string& wanted) {
  // GST_RANK_NONE lets in encoders that automatic pipeline building would pass over. The returned
  // list holds references and is freed as a whole after the search.
  GList* factories =
      gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
  GstElement* made = nullptr;
  for (GList* f = factories; f != nullptr && made == nullptr; f = f->next) {
    auto* factory = GST_ELEMENT_FACTORY(f->data);
    if (LongName(factory) == wanted) made = gst_element_factory_create(factory, nullptr);
  }
  gst_plugin_feature_list_free(factories);
  // A new element has a floating reference. Sinking it gives the ElementPtr a reference of its
  // own, so the encoder stays valid after the pipeline takes one too. With no match the result is
  // empty.
  if (made != nullptr) gst_object_ref_sink(made);
  return ElementPtr(made);
}

// All elements enter the pipeline before the first link, because elements can be linked only
// within a common parent. The first failed link ends the chain with false.
bool Link(GstElement* pipeline, std::initializer_list<GstElement*> chain) {
  for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline), e);
  GstElement* previous = nullptr;
  for (GstElement* e : chain) {
    if (previous != nullptr && !gst_element_link(previous, e)) return false;
    previous = e;
  }
  return true;
}

// Codes kPictures moving test pictures and writes them into `path` as the station's recorder does.
int RecordClip(const std::string& path) {
  ElementPtr pipeline(gst_pipeline_new(nullptr));
  gst_object_ref_sink(pipeline.get());
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  g_object_set(source, "num-buffers", kPictures, "pattern", 18 /* ball: it moves */, nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                      G_TYPE_INT, kWidth, "height", G_TYPE_INT, kHeight,
                                      "framerate", GST_TYPE_FRACTION, 15, 1, nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  // The filter's property keeps its own reference to the caps.
  gst_caps_unref(caps);
  ElementPtr encoder = EncoderByLongName("QV Video Encoder");
  EXPECT_TRUE(encoder) << "no video encoder is called \"QV Video Encoder\"";
  // -1 can never equal kPictures, so the calling test stops at its assertion and does not play an
  // empty clip.
  if (!encoder) return -1;
  g_object_set(encoder.get(), "keyframe-interval", 10, nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  EXPECT_TRUE(Link(pipeline.get(), {source, filter, encoder.get(), sink}));

  halv::AviVideoFormat video;
  video.handler = halv::MakeFourCC('Q', 'V', '0', '1');
  video.header.biWidth = kWidth;
  video.header.biHeight = kHeight;
  // I420 averages 12 bits per pixel: 8 of luma and 2 for each chroma plane.
  video.header.biBitCount = 12;
  video.header.biCompression = video.handler;
  halv::AviWriter writer;
  EXPECT_EQ(writer.Open(path, video, nullptr), 1);

  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  int written = 0;
  // Ends at the end of the stream or after five seconds without a coded picture.
  while (SamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)}) {
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) break;
    // Encoders mark the pictures that depend on others, so a buffer without the mark is a key
    // picture.
    const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    // WriteVideo returns 1 for a written picture, so the sum is the number of pictures in the
    // clip.
    written +=
        writer.WriteVideo({map.data, map.size}, key, static_cast<int64_t>(GST_BUFFER_PTS(buffer)));
    gst_buffer_unmap(buffer, &map);
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  EXPECT_EQ(writer.Close(), 1);
  return written;
}

TEST(RecordAndPlay, AClipCodedByTheEncoderPlaysThroughOurDecoderPickedAutomatically) {
  halv::testing::TempDir dir;
  const std::string clip = (dir / "kx1000001000200.avi").string();
  ASSERT_EQ(RecordClip(clip), kPictures);

  ElementPtr pipeline(gst_pipeline_new(nullptr));
  gst_object_ref_sink(pipeline.get());
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  g_object_set(source, "location", clip.c_str(), nullptr);
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline.get()), source, decode, sink, nullptr);
  // decodebin has no source pad until it has examined the stream, so only its input is linked
  // here; the pad-added handler below links the sink.
  ASSERT_TRUE(gst_element_link(source, decode));
  std::string chosen;
  // Records the long-name of any video decoder decodebin adds; if it tries several, the last one
  // remains. The string is read only after the pipeline has stopped, when no callback can still
  // write to it.
  g_signal_connect(decode, "element-added",
                   G_CALLBACK(+[](GstBin*, GstElement* element, gpointer out) {
                     auto* name = static_cast<std::string*>(out);
                     const std::string klass = gst_element_factory_get_metadata(
                         gst_element_get_factory(element), GST_ELEMENT_METADATA_KLASS);
                     if (klass.find("Decoder/Video") != std::string::npos)
                       *name = LongName(gst_element_get_factory(element));
                   }),
                   &chosen);
  g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer to) {
                     GstPad* sinkpad = gst_element_get_static_pad(GST_ELEMENT(to), "sink");
                     // The check leaves any further pad unlinked once the sink is taken.
                     // gst_element_get_static_pad returns a reference, hence the unref.
                     if (!gst_pad_is_linked(sinkpad)) gst_pad_link(pad, sinkpad);
                     gst_object_unref(sinkpad);
                   }),
                   sink);

  // Both handlers must be connected before this, as decodebin may add elements and pads as soon as
  // data flows.
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  int frames = 0;
  int width = 0, height = 0;
  while (SamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)}) {
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
    // The values are overwritten for each picture, so the checks below see the size of the last
    // one.
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    ++frames;
  }
  BusPtr bus(gst_element_get_bus(pipeline.get()));
  // Read before the state goes to NULL, which flushes the pipeline's bus and would lose an error.
  MessagePtr error(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);

  EXPECT_FALSE(error) << "the playback reported an error";
  EXPECT_EQ(chosen, "QV Video Decoder");
  EXPECT_EQ(frames, kPictures);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Both elements are registered in process; the plug-in modules would bring second copies.
  g_unsetenv("GST_PLUGIN_PATH");
  // gst_init loads the registry, so the path has to be set first.
  g_setenv("GST_REGISTRY", HALV_TEST_REGISTRY, TRUE);
  gst_init(nullptr, nullptr);
  // Registration needs an initialised GStreamer. If either element is not there, the program fails
  // at once without running the test.
  if (!halv_quenmire_register_static() || !halv_quodrel_register_static()) return 1;
  return RUN_ALL_TESTS();
}
