// The capture graph on real pipelines: live test sources in the formats cameras deliver, the
// grabber's DIB layout checked pixel by pixel against the picture branch, JPEG cameras, the
// tear-down that keeps the sources, live sound, and the reports of a failing device.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "media/gst_ptr.h"
#include "media/tests/gst_test_main.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_capture_graph.h"
#include "station/capture/video_caps_format.h"

namespace halv {
namespace {

using namespace std::chrono_literals;

// The tests use this both for the list a device offers and for the format they choose from it.
// SetFormat refuses what the device did not list, so the two values must agree. The rate is fixed
// at 30/1.
CaptureCaps Raw(const char* format, int width = 320, int height = 240) {
  return {"video/x-raw", format, width, height, 30, 1};
}
const CaptureCaps kJpeg{"image/jpeg", "", 320, 240, 30, 1};

// Device ids of the test factory: "pattern:<videotestsrc pattern>", "jpeg:<pattern>" (a bin
// that encodes the pattern, as an MJPG camera delivers it), "tone", "v4l2:<node>", "none".
CaptureDevice Video(const std::string& id, std::vector<CaptureCaps> caps,
                    const std::string& name = "Test Pattern") {
  // The id alone decides which element MakeTestSource builds. The name is what Find looks the
  // source up by, and the first entry of the caps is the format the graph starts with.
  return {DeviceKind::kVideo, name, id, std::move(caps)};
}
CaptureDevice Tone(const std::string& name = "Test Tone") {
  return {DeviceKind::kAudio, name, "tone", {}};
}

// The element comes back without a name and belongs to no bin yet. An id matches when the prefix
// stands at its very beginning, which is what rfind(prefix, 0) == 0 tests.
GstElement* MakeTestSource(const CaptureDevice& device) {
  const std::string& id = device.id;
  // Takes the length of the prefix, colon included: "pattern:ball" with 8 gives "ball",
  // "jpeg:smpte" with 5 gives "smpte".
  auto pattern_of = [&](size_t prefix) { return id.substr(prefix); };
  if (id.rfind("pattern:", 0) == 0) {
    GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
    // A live source delivers only while playing and at the pace of the clock, as a camera does, so
    // the graph meets the same start behaviour as with a real device.
    g_object_set(src, "is-live", TRUE, nullptr);
    // The pattern property is an enumeration; this call sets it from its textual name, which
    // g_object_set cannot do.
    gst_util_set_object_arg(G_OBJECT(src), "pattern", pattern_of(8).c_str());
    return src;
  }
  if (id.rfind("jpeg:", 0) == 0) {
    GstElement* bin = gst_bin_new(nullptr);
    // The fixed name lets the error test post a message from an element inside the device's bin.
    GstElement* src = gst_element_factory_make("videotestsrc", "Inner Source");
    GstElement* enc = gst_element_factory_make("jpegenc", nullptr);
    g_object_set(src, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(src), "pattern", pattern_of(5).c_str());
    gst_bin_add_many(GST_BIN(bin), src, enc, nullptr);
    gst_element_link(src, enc);
    gst::PadPtr pad(gst_element_get_static_pad(enc, "src"));
    // A bin has no pads of its own. The ghost pad shows the encoder's output as the bin's "src",
    // so the graph can link the bin like a plain source. It keeps its own hold on the target, so
    // PadPtr may drop the reference taken above.
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad.get()));
    return bin;
  }
  if (id == "tone") {
    GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
    // Volume 0 still makes a steady flow of sound buffers; they merely hold silence.
    g_object_set(src, "is-live", TRUE, "volume", 0.0, nullptr);
    return src;
  }
  if (id.rfind("v4l2:", 0) == 0) {
    GstElement* src = gst_element_factory_make("v4l2src", nullptr);
    if (src != nullptr) g_object_set(src, "device", pattern_of(5).c_str(), nullptr);
    return src;
  }
  // The id "none" ends here on purpose: the null return plays a device for which no element can be
  // made.
  return nullptr;
}

// What the graph's callbacks delivered, shared with the streaming threads.
struct Received {
  // Guards every field below. The callbacks write them on other threads, so a test reads them
  // under this lock or inside a WaitUntil condition.
  std::mutex mutex;
  std::condition_variable changed;
  int grabber_samples = 0;
  std::vector<size_t> grabber_sizes;
  std::vector<uint8_t> grabber_frame;
  int preview_frames = 0;
  int preview_width = 0, preview_height = 0, preview_stride = 0;
  std::vector<uint8_t> preview_pixels;
  int graph_events = 0;

  // The condition runs with the mutex held, so it may read the fields directly but must not lock
  // the mutex again. On a timeout the result is the condition's last value, so a change in the
  // last moment still counts.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 3000ms) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, bound, done);
  }
};

class CaptureGraphTest : public ::testing::Test {
 protected:
  CaptureGraphTest() {
    CCaptureGraphBuilderEx::Callbacks callbacks;
    // The bytes are copied under the lock, so a test can read them after the callback has
    // returned. Only the newest frame is kept, while the size of each frame is collected until
    // WaitForFrames clears the list.
    callbacks.on_grabber_sample = [this](std::span<const uint8_t> frame) {
      std::lock_guard lock(rx_.mutex);
      ++rx_.grabber_samples;
      rx_.grabber_sizes.push_back(frame.size());
      rx_.grabber_frame.assign(frame.begin(), frame.end());
      rx_.changed.notify_all();
    };
    callbacks.on_preview_frame = [this](int w, int h, int stride, std::span<const uint8_t> px) {
      std::lock_guard lock(rx_.mutex);
      ++rx_.preview_frames;
      rx_.preview_width = w;
      rx_.preview_height = h;
      rx_.preview_stride = stride;
      rx_.preview_pixels.assign(px.begin(), px.end());
      rx_.changed.notify_all();
    };
    callbacks.on_graph_event = [this] {
      // Only counts the notice. The events themselves stay with the graph until a test calls
      // TakeEvents.
      std::lock_guard lock(rx_.mutex);
      ++rx_.graph_events;
      rx_.changed.notify_all();
    };
    // Live sound plays on a sink of the test's own, so the sound tests run on machines without
    // a sound output too (the system's output is the subject of its own test).
    callbacks.make_sound_output = [this]() -> GstElement* {
      // The flag is read when the graph asks for an output, not when the fixture is built, so a
      // test can clear it in its first line.
      if (!sound_output_available_) return nullptr;
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      if (sink != nullptr) g_object_set(sink, "sync", FALSE, nullptr);
      return sink;
    };
    graph_ = CCaptureGraphBuilderEx::Create(&MakeTestSource, callbacks);
  }

  bool sound_output_available_ = true;

  // The search goes down into nested bins, so parts of a device bin are found too. The result
  // holds a reference of its own and stays valid after the element has left the pipeline; it is
  // null when there is no pipeline or no such name.
  gst::ElementPtr Find(const char* name) {
    GstElement* pipeline = graph_->GetFiltergraph();
    if (pipeline == nullptr) return nullptr;
    return gst::ElementPtr(gst_bin_get_by_name(GST_BIN(pipeline), name));
  }

  // Samples and pictures delivered from now on.
  bool WaitForFrames(int grabber, int preview) {
    // The counters run on through the whole test, so the wait is measured from their present
    // values: with 5 samples so far and 3 asked for, it ends at 8. Clearing the sizes keeps frames
    // of an earlier format out of the later size checks.
    int g0 = 0, p0 = 0;
    {
      std::lock_guard lock(rx_.mutex);
      g0 = rx_.grabber_samples;
      p0 = rx_.preview_frames;
      rx_.grabber_sizes.clear();
    }
    return rx_.WaitUntil(
        [&] { return rx_.grabber_samples >= g0 + grabber && rx_.preview_frames >= p0 + preview; });
  }

  // Builds the preview of one video device in one format and runs it.
  void StartPreview(const CaptureDevice& device, const CaptureCaps& caps, PreviewPlan plan = {},
                    GraphResult expected = GraphResult::kOk) {
    // The order is fixed: pipeline, source, format, branches, start. The format test calls this
    // again and again on one graph without Release, so it relies on SetFiltergraph discarding the
    // previous source; a second source in the same graph is refused.
    ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
    ASSERT_EQ(graph_->AddVideoSource(device), GraphResult::kOk);
    ASSERT_EQ(graph_->SetFormat(caps), GraphResult::kOk);
    ASSERT_EQ(graph_->RenderPreview(plan), expected);
    ASSERT_TRUE(Succeeded(graph_->Run()));
  }

  Received rx_;  // outlives the graph, whose threads write to it
  std::unique_ptr<CCaptureGraphBuilderEx> graph_;
};

// The grabber frame's three samples at picture pixel (x, y), y counted from the top: B, G, R for
// RGB24, Y, U, V for the YUV layouts. Written from the layouts' definition, not from the packer.
std::array<int, 3> GrabberPixel(const VideoFormat& f, const std::vector<uint8_t>& frame, int x,
                                int y) {
  const int w = f.header.biWidth;
  const int h = f.header.biHeight;
  if (f.subtype == MEDIASUBTYPE_RGB24) {
    // RGB24 rows are stored bottom-up, so picture row y lies at row h-1-y. For 161x121 with a
    // stride of 484, pixel (0,0) starts at 120 * 484 = 58080 and the last picture row starts at 0.
    const size_t at =
        static_cast<size_t>(h - 1 - y) * DibStride(w, 24) + 3 * static_cast<size_t>(x);
    return {frame[at], frame[at + 1], frame[at + 2]};
  }
  if (f.subtype == MEDIASUBTYPE_YUY2) {
    // Two pixels share four bytes: Y0 U Y1 V, rows from the top. For x = 5 the group starts at
    // byte 8 of the row, luma is at 10, U at 9 and V at 11.
    const size_t row = static_cast<size_t>(y) * color::PackedStride(w) + (x / 2) * 4;
    return {frame[row + (x % 2) * 2], frame[row + 1], frame[row + 3]};
  }
  // Planar 4:2:0: a full luma plane, then two chroma planes of half width and half height. With
  // strides of 320 and 160 at 320x240, the first chroma plane starts at 76800 and the second at
  // 76800 + 160 * 120 = 96000.
  const size_t ys = color::PlaneStride(w);
  const size_t cs = color::PlaneStride(w / 2);
  const size_t first = ys * h;
  const size_t second = first + cs * (h / 2);
  const size_t c = static_cast<size_t>(y / 2) * cs + x / 2;
  // YV12 stores V before U and IYUV the other way round. Swapping the plane offsets here lets the
  // caller get Y, U, V in both cases.
  const bool v_first = f.subtype == MEDIASUBTYPE_YV12;
  return {frame[static_cast<size_t>(y) * ys + x], frame[(v_first ? second : first) + c],
          frame[(v_first ? first : second) + c]};
}

// Compares the grabber frame with the picture branch at the middle of the colour bars in the top
// row and in the band below the bars (another colour order, so a flipped frame fails), where
// neighbouring pixels share the colour (no chroma blending). The bottom band is left out: its
// -I and +Q patches lie outside the RGB gamut and do not survive the way back from RGB.
void ExpectSamePicture(const VideoFormat& f, const Received& rx, int tolerance) {
  const int w = rx.preview_width;
  const int h = rx.preview_height;
  // Both pictures are probed at the same coordinates, so unequal sizes end the comparison before
  // an index could run past a buffer.
  ASSERT_EQ(w, f.header.biWidth);
  ASSERT_EQ(h, f.header.biHeight);
  // Preview pixels take four bytes, rows from the top: blue, green, red and a fourth byte that is
  // not compared. The stride may be larger than 4 * w.
  auto bgr = [&](int x, int y) {
    const size_t at = static_cast<size_t>(y) * rx.preview_stride + 4 * static_cast<size_t>(x);
    return std::array<int, 3>{rx.preview_pixels[at], rx.preview_pixels[at + 1],
                              rx.preview_pixels[at + 2]};
  };
  int probes = 0;
  // Row 0 crosses the bars and 7/10 of the height crosses the band beneath them: row 168 of 240,
  // row 84 of 121.
  for (int y : {0, h * 7 / 10}) {
    for (int bar = 0; bar < 7; ++bar) {
      // The middle of each of seven equal bars: for a width of 320 these are x = 22, 68, 114, 160,
      // 205, 251 and 297.
      const int x = (2 * bar + 1) * w / 14;
      bool flat = true;
      // Looks at up to 7 by 3 pixels around the probe. Row 0 has no row above it, so there dy
      // starts at 0 instead of -1.
      for (int dx = -3; dx <= 3; ++dx)
        for (int dy : {y == 0 ? 0 : -1, 0, 1}) flat = flat && bgr(x + dx, y + dy) == bgr(x, y);
      if (!flat) continue;
      ++probes;
      const auto [b, g, r] = bgr(x, y);
      std::array<int, 3> want{b, g, r};
      if (f.subtype != MEDIASUBTYPE_RGB24) {  // BT.601, studio range
        // The halves in 16.5 and 128.5 turn the truncating cast into rounding, as the sums stay
        // positive. White (255, 255, 255) gives 235, 128, 128 and black gives 16, 128, 128. The
        // order Y, U, V matches GrabberPixel.
        want = {static_cast<int>(16.5 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
                static_cast<int>(128.5 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
                static_cast<int>(128.5 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
      }
      // The newest grabber frame and the newest preview picture need not come from the same
      // moment. The bars stand still, so they can be compared all the same; a moving pattern could
      // not be used here.
      const auto got = GrabberPixel(f, rx.grabber_frame, x, y);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "pixel (" << x << "," << y << ") sample " << i;
    }
  }
  // One row yields at most 7 probes, so 8 can be reached only if both rows took part. Without the
  // second row a flipped frame might go unnoticed.
  EXPECT_GE(probes, 8) << "too few flat places to compare";
}

// One row of the format table: what the camera offers and the test selects, the plan, and what
// rendering and the grabber must then report.
struct FormatCase {
  const char* name;
  CaptureDevice device;
  CaptureCaps caps;
  PreviewPlan plan;
  GraphResult rendered;
  Guid subtype;  // what the grabber announces
  // Allowed difference per sample. 0 demands the very bytes of the preview; the YUV layouts get 6,
  // because the expected values are computed back from RGB and carry the rounding of both
  // conversions.
  int tolerance;
};

TEST_F(CaptureGraphTest, GrabberDeliversTheAnnouncedDibLayout) {
  const std::vector<FormatCase> cases = {
      {"I420",
       Video("pattern:smpte", {Raw("I420")}),
       Raw("I420"),
       {},
       GraphResult::kOk,
       MEDIASUBTYPE_IYUV,
       6},
      {"YV12",
       Video("pattern:smpte", {Raw("YV12")}),
       Raw("YV12"),
       {},
       GraphResult::kOk,
       MEDIASUBTYPE_YV12,
       6},
      {"YUY2",
       Video("pattern:smpte", {Raw("YUY2")}),
       Raw("YUY2"),
       {},
       GraphResult::kOk,
       MEDIASUBTYPE_YUY2,
       6},
      {"BGR",
       Video("pattern:smpte", {Raw("BGR")}),
       Raw("BGR"),
       {},
       GraphResult::kOk,
       MEDIASUBTYPE_RGB24,
       0},
      // Rows of 483 bytes padded to 484: the padding is the DIB's, the flip still holds.
      {"BGR odd size",
       Video("pattern:smpte", {Raw("BGR", 161, 121)}),
       Raw("BGR", 161, 121),
       {},
       GraphResult::kOk,
       MEDIASUBTYPE_RGB24,
       0},
      {"I420 forced to RGB24",
       Video("pattern:smpte", {Raw("I420")}),
       Raw("I420"),
       {true, 0},
       GraphResult::kOk,
       MEDIASUBTYPE_RGB24,
       2},
      // NV12 has no layout the station reads: converted, a success that is not exact.
      {"NV12",
       Video("pattern:smpte", {Raw("NV12")}),
       Raw("NV12"),
       {},
       GraphResult::kOkNotExact,
       MEDIASUBTYPE_RGB24,
       2},
      {"JPEG", Video("jpeg:smpte", {kJpeg}), kJpeg, {}, GraphResult::kOk, MEDIASUBTYPE_RGB24, 2},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartPreview(c.device, c.caps, c.plan, c.rendered);
    const auto format = graph_->GrabberFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->subtype, c.subtype);
    EXPECT_EQ(format->header.biWidth, c.caps.width);
    EXPECT_EQ(format->header.biHeight, c.caps.height);
    // The announced size must include the row padding: 484 * 121 = 58564 bytes for the odd-sized
    // BGR case, and 320 * 240 * 3 / 2 = 115200 for I420.
    EXPECT_EQ(format->header.biSizeImage,
              color::SubtypeFrameBytes(format->subtype, format->header).value_or(0));
    ASSERT_TRUE(WaitForFrames(3, 1));
    // Stopping comes before taking the lock. The callbacks need the same mutex, so a Stop made
    // while holding it could wait for a streaming thread that is itself waiting for the lock.
    ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
    std::lock_guard lock(rx_.mutex);
    for (size_t size : rx_.grabber_sizes) EXPECT_EQ(size, format->header.biSizeImage);
    EXPECT_EQ(rx_.preview_stride % 4, 0);
    EXPECT_GE(rx_.preview_stride, 4 * rx_.preview_width);
    ExpectSamePicture(*format, rx_, c.tolerance);
  }
}

TEST_F(CaptureGraphTest, JpegCameraGetsDecoderAndConverter) {
  StartPreview(Video("jpeg:ball", {kJpeg}), kJpeg);
  // The names are looked up letter by letter, "Sample Graber" included, so renaming an element in
  // the graph breaks these tests.
  for (const char* name : {"Test Pattern", "MJPG Decoder(1)", "SmartTee(1)", "Color Converter",
                           "Sample Graber", "Video Renderer(1)"})
    EXPECT_TRUE(Find(name)) << name;
  ASSERT_TRUE(WaitForFrames(2, 1));
}

TEST_F(CaptureGraphTest, BreakKeepsTheSourceAndTheGraphRunsAgain) {
  StartPreview(Video("pattern:ball", {Raw("I420"), Raw("YUY2")}), Raw("I420"));
  ASSERT_TRUE(WaitForFrames(1, 1));
  // Holding a reference keeps the element's memory in use. Equal addresses after Break therefore
  // mean the same element, not a new one placed where the old one was.
  const gst::ElementPtr source_holder = Find("Test Pattern");
  GstElement* source = source_holder.get();
  ASSERT_NE(source, nullptr);

  // Called on a running graph, Break must stop it as well. It removes the branches and the grabber
  // format but keeps the source with its format filter, which is all that the next RenderPreview
  // needs.
  graph_->Break();
  EXPECT_FALSE(graph_->IsRunning());
  EXPECT_FALSE(graph_->GrabberFormat());
  EXPECT_EQ(Find("Test Pattern").get(), source);
  EXPECT_TRUE(Find("Video Source Format"));
  for (const char* gone : {"SmartTee(1)", "Sample Graber", "Video Renderer(1)"})
    EXPECT_FALSE(Find(gone)) << gone;

  // Another format of the same device, rendered and run anew.
  ASSERT_EQ(graph_->SetFormat(Raw("YUY2")), GraphResult::kOk);
  EXPECT_EQ(graph_->CurrentFormat(), Raw("YUY2"));
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  EXPECT_EQ(graph_->GrabberFormat()->subtype, MEDIASUBTYPE_YUY2);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  EXPECT_TRUE(graph_->IsRunning());
  ASSERT_TRUE(WaitForFrames(2, 1));
  // The graph is still running here. The guard goes out of scope at the end of the test body,
  // before the fixture destroys the graph, so a callback waiting for the lock cannot hold up the
  // tear-down.
  std::lock_guard lock(rx_.mutex);
  // YUY2 takes two bytes per pixel, 153600 in all. A branch left over from I420 would deliver
  // 115200.
  for (size_t size : rx_.grabber_sizes) EXPECT_EQ(size, 320u * 240u * 2u);
}

TEST_F(CaptureGraphTest, StopReturnsToNullAndReleasesTheDevice) {
  StartPreview(Video("pattern:ball", {Raw("I420")}), Raw("I420"));
  EXPECT_TRUE(graph_->IsRunning());
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  // Reads the state as it is now, without waiting, so Stop must have completed the change before
  // it returned. NULL is the state in which GStreamer elements hold no device.
  EXPECT_EQ(GST_STATE(graph_->GetFiltergraph()), GST_STATE_NULL);
  EXPECT_EQ(GST_STATE(Find("Test Pattern").get()), GST_STATE_NULL);
  EXPECT_FALSE(graph_->IsRunning());

  // Unlike Break, Release gives up the pipeline together with the source and its format.
  graph_->Release();
  EXPECT_EQ(graph_->GetFiltergraph(), nullptr);
  EXPECT_FALSE(graph_->HasVideoSource());
  EXPECT_FALSE(graph_->CurrentFormat());
}

// A signal landing on the starting thread (SIGTERM at start-up, say) wakes the state wait early;
// the start must not take that for a failure.
TEST_F(CaptureGraphTest, SignalsWhileStartingDoNotFailTheStart) {
  // The zeroed flags leave out SA_RESTART, so an interrupted wait really returns early. The empty
  // handler is needed because the default action of SIGUSR1 ends the process.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  // Taken here on the test's own thread; inside the lambda the call would name the signalling
  // thread.
  const pthread_t starter = ::pthread_self();
  std::atomic<bool> stop{false};
  std::thread storm([&] {
    while (!stop.load()) {
      ::pthread_kill(starter, SIGUSR1);
      // A pause of 200 microseconds gives up to about 5000 signals a second, enough for a start to
      // be interrupted many times.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420")})), GraphResult::kOk);
  ASSERT_EQ(graph_->SetFormat(Raw("I420")), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Succeeded(graph_->Run())) << "start " << i;
    EXPECT_TRUE(graph_->IsRunning()) << "start " << i;
    EXPECT_EQ(graph_->Stop(), GraphResult::kOk);
  }
  // The sender is stopped and joined before the old handler returns. In the other order a late
  // signal could meet the default action and end the test program.
  stop = true;
  storm.join();
  ::sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(CaptureGraphTest, RefusesWhatItCannotBuild) {
  EXPECT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420")})), GraphResult::kFail)
      << "no pipeline yet";
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  EXPECT_EQ(graph_->RenderPreview({}), GraphResult::kFail) << "no source";
  EXPECT_EQ(graph_->RenderLiveSound(), GraphResult::kFail) << "no audio source";
  EXPECT_EQ(graph_->SetLiveSoundConnected(true), GraphResult::kFail);
  // The factory returns null for this id. The refusal must leave the graph without a source, which
  // the successful AddVideoSource further down depends on.
  EXPECT_EQ(graph_->AddVideoSource(Video("none", {Raw("I420")})), GraphResult::kFail);
  EXPECT_FALSE(graph_->HasVideoSource());

  ASSERT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420"), Raw("YUY2")})),
            GraphResult::kOk);
  EXPECT_EQ(graph_->CurrentFormat(), Raw("I420")) << "the device's first";
  // The other name rules out a name clash as the reason for the refusal.
  EXPECT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420")}, "Other")),
            GraphResult::kFail)
      << "one video source per graph";
  EXPECT_EQ(graph_->SetFormat(Raw("BGR")), GraphResult::kFail) << "not offered";
  EXPECT_EQ(graph_->CurrentFormat(), Raw("I420"));
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  EXPECT_EQ(graph_->RenderPreview({}), GraphResult::kFail) << "already rendered";
  // YUY2 is on the device's list, so only the rendered preview can be the reason for refusing it.
  EXPECT_EQ(graph_->SetFormat(Raw("YUY2")), GraphResult::kFail) << "fixed until Break";
}

// A device may list sizes no consumer could hold (a driver's bogus caps): the grabber refuses
// frames above its limit, so a preview that would feed it such frames is no success.
TEST_F(CaptureGraphTest, RefusesAGrabberFrameLargerThanTheGrabberTakes) {
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  // 9000 by 9000 pixels of four bytes are 324 million bytes a frame. The graph is never run, so no
  // such frame is made: the refusal has to come from the announced size alone.
  ASSERT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("BGRx", 9000, 9000)})),
            GraphResult::kOk);
  EXPECT_EQ(graph_->RenderPreview({}), GraphResult::kFail);
  EXPECT_FALSE(graph_->GrabberFormat().has_value());
  EXPECT_FALSE(Find("Sample Graber")) << "a refused preview leaves no branch behind";
}

TEST_F(CaptureGraphTest, DevicesSharingANameGetDistinctElements) {
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420")}, "USB Camera")),
            GraphResult::kOk);
  // A GStreamer bin refuses a second child with the same name. The source added first keeps the
  // plain name and the later one gets the number.
  ASSERT_EQ(graph_->AddAudioSource(Tone("USB Camera")), GraphResult::kOk);
  EXPECT_TRUE(Find("USB Camera"));
  EXPECT_TRUE(Find("USB Camera (2)"));
}

TEST_F(CaptureGraphTest, LiveSoundSwitchesOnTheSameOutput) {
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420")})), GraphResult::kOk);
  ASSERT_EQ(graph_->AddAudioSource(Tone()), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderLiveSound(), GraphResult::kOk);
  gst::ElementPtr output = Find("DirectSound Renderer");
  gst::ElementPtr valve = Find("Live Sound Valve");
  ASSERT_TRUE(output);
  ASSERT_TRUE(valve);
  EXPECT_EQ(graph_->RenderLiveSound(), GraphResult::kOk) << "already rendered: nothing to do";

  // Live sound is switched by the valve's drop property, with the links left in place. GLib writes
  // a gboolean, which is wider than a C++ bool, hence the local variable.
  auto dropping = [&] {
    gboolean drop = FALSE;
    g_object_get(valve.get(), "drop", &drop, nullptr);
    return drop != FALSE;
  };
  // Closed before the start, as the station switches it: the graph must still play.
  ASSERT_EQ(graph_->SetLiveSoundConnected(false), GraphResult::kOk);
  EXPECT_TRUE(dropping());
  // With the valve closed the sink gets no buffer, and a sink normally waits for its first one
  // before it completes its start. Run must succeed nevertheless.
  ASSERT_EQ(graph_->Run(), GraphResult::kOk);
  EXPECT_TRUE(graph_->IsRunning());
  ASSERT_TRUE(WaitForFrames(2, 1));
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  ASSERT_EQ(graph_->SetLiveSoundConnected(true), GraphResult::kOk);
  EXPECT_FALSE(dropping());
  ASSERT_EQ(graph_->Run(), GraphResult::kOk);
  EXPECT_TRUE(graph_->IsRunning());
  EXPECT_EQ(Find("DirectSound Renderer").get(), output.get());

  // The output survives the tear-down; a graph without live sound still plays, and live sound
  // rendered again goes to the same output.
  graph_->Break();
  // The test still holds a reference to both elements, but Find searches only the pipeline: the
  // output is still in it and the valve is gone.
  EXPECT_EQ(Find("DirectSound Renderer").get(), output.get());
  EXPECT_FALSE(Find("Live Sound Valve"));
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  // The kept output has nothing feeding it in this round, and that must not hold back the start.
  ASSERT_EQ(graph_->Run(), GraphResult::kOk);
  EXPECT_TRUE(graph_->IsRunning());
  ASSERT_TRUE(WaitForFrames(2, 1));
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  graph_->Break();
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderLiveSound(), GraphResult::kOk);
  EXPECT_EQ(Find("DirectSound Renderer").get(), output.get());
  ASSERT_EQ(graph_->Run(), GraphResult::kOk);
  EXPECT_TRUE(graph_->IsRunning());
}

// Without a sound output, live sound is refused as such (not as a broken graph), and the picture
// and the audio source still run.
TEST_F(CaptureGraphTest, NoSoundOutputRefusesLiveSoundAndThePictureRuns) {
  sound_output_available_ = false;
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420")})), GraphResult::kOk);
  ASSERT_EQ(graph_->AddAudioSource(Tone()), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  // Distinct from the kFail given when there is no audio source, so a caller can tell a machine
  // without sound from a graph it set up wrongly.
  EXPECT_EQ(graph_->RenderLiveSound(), GraphResult::kNoSoundOutput);
  EXPECT_FALSE(Find("DirectSound Renderer"));
  // No live sound branch was built, so there is nothing to switch.
  EXPECT_EQ(graph_->SetLiveSoundConnected(true), GraphResult::kFail);
  ASSERT_EQ(graph_->Run(), GraphResult::kOk);
  EXPECT_TRUE(graph_->IsRunning());
  ASSERT_TRUE(WaitForFrames(2, 1));
}

TEST_F(CaptureGraphTest, AudioSourceWithoutLiveSoundDoesNotHoldThePipeline) {
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph_->AddVideoSource(Video("pattern:ball", {Raw("I420")})), GraphResult::kOk);
  ASSERT_EQ(graph_->AddAudioSource(Tone()), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  // A source pushing into an unconnected pad stops with a not-linked error. The audio source
  // therefore needs some consumer even when nobody listens.
  ASSERT_EQ(graph_->Run(), GraphResult::kOk);
  EXPECT_TRUE(graph_->IsRunning());
  ASSERT_TRUE(WaitForFrames(2, 1));
  ASSERT_EQ(graph_->Stop(), GraphResult::kOk);
  // Live sound can still be rendered afterwards: the stand-in sink makes way.
  ASSERT_EQ(graph_->RenderLiveSound(), GraphResult::kOk);
  ASSERT_EQ(graph_->Run(), GraphResult::kOk);
  EXPECT_TRUE(graph_->IsRunning());
}

void PostError(GstElement* element, const char* text) {
  // The message takes a copy of the error, so ErrorPtr frees this one; posting hands the message
  // itself over. The text becomes the error's message and "unplugged" its debug detail.
  gst::ErrorPtr error(g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, text));
  gst_element_post_message(element,
                           gst_message_new_error(GST_OBJECT(element), error.get(), "unplugged"));
}

TEST_F(CaptureGraphTest, SourceErrorsArriveAsEventsFromTheVideoSource) {
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  // The JPEG device is a bin, which gives the test an inner element to report from.
  ASSERT_EQ(graph_->AddVideoSource(Video("jpeg:ball", {kJpeg})), GraphResult::kOk);
  ASSERT_EQ(graph_->AddAudioSource(Tone()), GraphResult::kOk);
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph_->Run()));
  ASSERT_TRUE(WaitForFrames(1, 1));
  // From the device element, and from an element inside it (a device may be a bin).
  PostError(Find("Test Pattern").get(), "Device went away");
  PostError(Find("Inner Source").get(), "Read failed");
  gst_element_post_message(
      Find("SmartTee(1)").get(),
      gst_message_new_warning(GST_OBJECT(Find("SmartTee(1)").get()), nullptr, "just a warning"));
  // Waits for three notices before taking the events, which are then expected in the order they
  // were posted.
  ASSERT_TRUE(rx_.WaitUntil([&] { return rx_.graph_events >= 3; }));

  const auto events = graph_->TakeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, GraphEvent::Kind::kError);
  EXPECT_EQ(events[0].element, "Test Pattern");
  // The event's text joins both parts of the error, the message and the debug detail.
  EXPECT_NE(events[0].text.find("Device went away"), std::string::npos) << events[0].text;
  EXPECT_NE(events[0].text.find("unplugged"), std::string::npos) << events[0].text;
  EXPECT_TRUE(events[0].from_video_source);
  EXPECT_FALSE(events[0].from_audio_source);
  // The event names the element that reported, while the flag still leads to the camera: an
  // element inside the device's bin counts as the video source.
  EXPECT_EQ(events[1].element, "Inner Source");
  EXPECT_TRUE(events[1].from_video_source);
  EXPECT_EQ(events[2].kind, GraphEvent::Kind::kWarning);
  EXPECT_FALSE(events[2].from_video_source);
  EXPECT_TRUE(graph_->TakeEvents().empty()) << "taken once";
}

TEST_F(CaptureGraphTest, EventQueueStaysBounded) {
  StartPreview(Video("pattern:ball", {Raw("I420")}), Raw("I420"));
  const gst::ElementPtr source_holder = Find("Test Pattern");
  GstElement* source = source_holder.get();
  // Ten more than the queue holds, so the ten oldest have to go. The number in each text shows
  // which ones were kept.
  const size_t posted = GstCaptureGraph::kMaxEvents + 10;
  for (size_t i = 0; i < posted; ++i) {
    const std::string text = "warning " + std::to_string(i);
    gst::ErrorPtr error(g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, text.c_str()));
    gst_element_post_message(source,
                             gst_message_new_warning(GST_OBJECT(source), error.get(), nullptr));
  }
  // There is no wait here: the messages were posted on this very thread, and TakeEvents has to see
  // them at once. Without a debug detail the event's text is exactly the message.
  const auto events = graph_->TakeEvents();
  ASSERT_EQ(events.size(), GstCaptureGraph::kMaxEvents);
  EXPECT_EQ(events.back().text, "warning " + std::to_string(posted - 1)) << "newest kept";
  // A bound on the graph's own queue would be of little use if the messages piled up on the bus
  // instead. The call returns a reference, released below.
  GstBus* bus = gst_element_get_bus(graph_->GetFiltergraph());
  EXPECT_FALSE(gst_bus_have_pending(bus)) << "nothing left on the bus";
  gst_object_unref(bus);
}

TEST_F(CaptureGraphTest, MissingCameraFailsToRunAndSaysWhy) {
  // Tells a missing plugin from a missing camera: without v4l2src the test is skipped, as the
  // failure would have another cause.
  gst::ElementPtr probe = gst::MakeElement("v4l2src", nullptr);
  if (!probe) GTEST_SKIP() << "no v4l2src here";
  ASSERT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(
      graph_->AddVideoSource(Video("v4l2:/dev/halv-no-such-camera", {Raw("YUY2")}, "Lost Camera")),
      GraphResult::kOk);
  // Building succeeds although the device node does not exist, because v4l2src opens it only when
  // its state is raised. The failure therefore belongs to Run.
  ASSERT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
  EXPECT_EQ(graph_->Run(), GraphResult::kFail);
  EXPECT_FALSE(graph_->IsRunning());
  bool reported = false;
  // A failed start may report more than one thing, so the camera's error is searched for among the
  // events rather than expected at a fixed place.
  for (const GraphEvent& e : graph_->TakeEvents())
    reported = reported || (e.kind == GraphEvent::Kind::kError && e.from_video_source &&
                            e.element == "Lost Camera");
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace halv

// GStreamer must be initialised before the first element is made, which gtest's stock main does
// not do; hence a main of its own.
int main(int argc, char** argv) { return halv::testing::GstTestMain(argc, argv); }
