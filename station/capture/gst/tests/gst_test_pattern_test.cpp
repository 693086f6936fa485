// The Test Pattern's "motion" switch on a running pipeline: with motion off the pictures are the
// same bytes while their times go on, with motion on they change from picture to picture, and
// the switch works both ways while the pictures flow, set from any thread.
#include "station/capture/gst/gst_test_pattern.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/gst_ptr.h"

namespace {

using halv::gst::ElementPtr;
using halv::gst::SamplePtr;

constexpr GstClockTime kPullTimeout = 5 * GST_SECOND;
constexpr int kInFlight = 3;  // pictures already on their way when the switch is set
constexpr int kLooked = 5;    // pictures compared per phase

struct Picture {
  std::vector<uint8_t> bytes;
  GstClockTime pts = GST_CLOCK_TIME_NONE;
};

// Test Pattern ! I420 160x120 at 30/1 ! appsink, live, the sink keeping only the newest pictures.
class PatternPipeline {
 public:
  PatternPipeline() {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GError* error = nullptr;
    pipeline_ = halv::gst::AdoptElement(
        gst_parse_launch("capsfilter name=format caps=video/x-raw,format=I420,width=160,height=120,"
                         "framerate=30/1 ! appsink name=sink sync=false max-buffers=2 drop=true",
                         &error));
    if (error != nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      pipeline_.reset();
      return;
    }
    pattern_ = halv::gst::AdoptElement(halv::MakeTestPatternSource());
    sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
    ElementPtr format(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "format"));
    if (!pattern_ || !gst_bin_add(GST_BIN(pipeline_.get()), pattern_.get()) ||
        !gst_element_link(pattern_.get(), format.get())) {
      ADD_FAILURE() << "the Test Pattern cannot be made or linked";
      pipeline_.reset();
    }
  }
  ~PatternPipeline() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
  PatternPipeline(const PatternPipeline&) = delete;
  PatternPipeline& operator=(const PatternPipeline&) = delete;

  bool Start() {
    return pipeline_ &&
           gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  GstElement* pattern() const { return pattern_.get(); }

  // The next `count` pictures, fewer when they stop coming.
  std::vector<Picture> Pull(int count) {
    std::vector<Picture> pictures;
    for (int i = 0; i < count; ++i) {
      SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), kPullTimeout));
      if (!sample) break;
      GstBuffer* buffer = gst_sample_get_buffer(sample.get());
      halv::gst::BufferMap map(buffer, GST_MAP_READ);
      pictures.push_back(Picture{{map.bytes().begin(), map.bytes().end()}, GST_BUFFER_PTS(buffer)});
    }
    return pictures;
  }

 private:
  ElementPtr pipeline_, pattern_, sink_;
};

// Sets the switch from a thread of its own, as the capture side's loop or a test thread would.
void SetMotionFromAnotherThread(GstElement* pattern, bool motion) {
  std::thread([pattern, motion] {
    g_object_set(pattern, "motion", motion ? TRUE : FALSE, nullptr);
  }).join();
}

bool Motion(GstElement* pattern) {
  gboolean motion = FALSE;
  g_object_get(pattern, "motion", &motion, nullptr);
  return motion != FALSE;
}

TEST(GstTestPatternTest, MotionSwitchStopsAndStartsTheBallWhileRunning) {
  PatternPipeline p;
  ASSERT_NE(p.pattern(), nullptr);
  EXPECT_TRUE(Motion(p.pattern()));
  g_object_set(p.pattern(), "motion", FALSE, nullptr);  // still from the first picture on
  ASSERT_TRUE(p.Start());

  const bool phases[] = {false, true, false, true};
  for (size_t phase = 0; phase < std::size(phases); ++phase) {
    const bool moving = phases[phase];
    SCOPED_TRACE("phase " + std::to_string(phase) + (moving ? ": moving" : ": still"));
    if (phase > 0) {
      SetMotionFromAnotherThread(p.pattern(), moving);
      EXPECT_EQ(Motion(p.pattern()), moving);
      ASSERT_EQ(p.Pull(kInFlight).size(), static_cast<size_t>(kInFlight));
    }
    const std::vector<Picture> pictures = p.Pull(kLooked);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kLooked));
    const std::set<uint8_t> values(pictures[0].bytes.begin(), pictures[0].bytes.end());
    EXPECT_GT(values.size(), 2u) << "the picture shows nothing";
    for (size_t i = 1; i < pictures.size(); ++i) {
      ASSERT_EQ(pictures[i].bytes.size(), pictures[0].bytes.size());
      EXPECT_GT(pictures[i].pts, pictures[i - 1].pts) << "picture " << i;  // live times go on
      if (moving)
        EXPECT_NE(pictures[i].bytes, pictures[i - 1].bytes) << "picture " << i;
      else
        EXPECT_EQ(pictures[i].bytes, pictures[0].bytes) << "picture " << i;
    }
  }
}

}  // namespace
