// The Test Pattern's switches on a running pipeline. "motion": with motion off the pictures are
// the same bytes while their times go on, with motion on they change from picture to picture, and
// the switch works both ways while the pictures flow, set from any thread. "area": with a half
// chosen the ball moves only there, and the other half is one unchanging colour, in every format
// the Test Pattern device offers.
#include "station/capture/gst/gst_test_pattern.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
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

// A picture's bytes, and the bytes of its halves ("left", "right", "top", "bottom") component by
// component (each component's own columns and rows, so subsampled and packed formats split where
// the picture does).
using Half = std::vector<std::vector<uint8_t>>;  // per component
struct Picture {
  std::vector<uint8_t> bytes;
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  std::map<std::string, Half> halves;
};

void SplitHalves(GstCaps* caps, GstBuffer* buffer, Picture& picture) {
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return;
  halv::gst::VideoFrameMap frame(&info, buffer, GST_MAP_READ);
  if (!frame.ok()) return;
  const GstVideoFrame* f = frame.get();
  for (guint c = 0; c < GST_VIDEO_FRAME_N_COMPONENTS(f); ++c) {
    const int width = GST_VIDEO_FRAME_COMP_WIDTH(f, c);
    const int height = GST_VIDEO_FRAME_COMP_HEIGHT(f, c);
    const int pstride = GST_VIDEO_FRAME_COMP_PSTRIDE(f, c);
    std::vector<uint8_t> left, right, top, bottom;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(f, c)) +
                           static_cast<ptrdiff_t>(y) * GST_VIDEO_FRAME_COMP_STRIDE(f, c);
      std::vector<uint8_t>& row_half = y < height / 2 ? top : bottom;
      for (int x = 0; x < width; ++x) {
        const uint8_t v = row[static_cast<ptrdiff_t>(x) * pstride];
        (x < width / 2 ? left : right).push_back(v);
        row_half.push_back(v);
      }
    }
    std::pair<const char*, std::vector<uint8_t>*> parts[] = {
        {"left", &left}, {"right", &right}, {"top", &top}, {"bottom", &bottom}};
    for (auto& [name, bytes] : parts) picture.halves[name].push_back(std::move(*bytes));
  }
}

// Test Pattern ! `caps` (I420 160x120 at 30/1 unless given) ! appsink, live, the sink keeping
// only the newest pictures.
class PatternPipeline {
 public:
  explicit PatternPipeline(
      const std::string& caps = "video/x-raw,format=I420,width=160,height=120,framerate=30/1") {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GError* error = nullptr;
    pipeline_ = halv::gst::AdoptElement(
        gst_parse_launch(("capsfilter name=format caps=" + caps +
                          " ! appsink name=sink sync=false max-buffers=2 drop=true")
                             .c_str(),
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
      Picture picture{{map.bytes().begin(), map.bytes().end()}, GST_BUFFER_PTS(buffer), {}};
      SplitHalves(gst_sample_get_caps(sample.get()), buffer, picture);
      pictures.push_back(std::move(picture));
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

void SetAreaFromAnotherThread(GstElement* pattern, const char* area) {
  std::thread([pattern, area] { gst_util_set_object_arg(G_OBJECT(pattern), "area", area); }).join();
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

// With a motion period the ball moves in the first period of stream time, stands still in the
// second, moves again in the third, with no one touching the switch; motion off stills it in
// every period.
TEST(GstTestPatternTest, MotionPeriodMakesMotionComeAndGoByItself) {
  PatternPipeline p;
  ASSERT_NE(p.pattern(), nullptr);
  constexpr guint kPeriod = 1;
  g_object_set(p.pattern(), "motion-period", kPeriod, nullptr);
  ASSERT_TRUE(p.Start());
  // Three periods at 30 pictures a second, some perhaps dropped by the sink; bounded all the same.
  std::vector<Picture> pictures;
  while (pictures.size() < 200) {
    std::vector<Picture> next = p.Pull(1);
    if (next.empty()) break;
    const GstClockTime pts = next[0].pts;
    pictures.push_back(std::move(next[0]));
    if (GST_CLOCK_TIME_IS_VALID(pts) && pts >= 3 * kPeriod * GST_SECOND) break;
  }
  ASSERT_GT(pictures.size(), 30u);
  // Per period: the pairs of pictures in it that changed and that stayed the same.
  int changed[3] = {}, same[3] = {};
  for (size_t i = 1; i < pictures.size(); ++i) {
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(pictures[i].pts));
    const GstClockTime period = pictures[i].pts / (kPeriod * GST_SECOND);
    if (period > 2 || pictures[i - 1].pts / (kPeriod * GST_SECOND) != period) continue;
    (pictures[i].bytes == pictures[i - 1].bytes ? same : changed)[period] += 1;
  }
  for (int period = 0; period < 3; ++period) {
    SCOPED_TRACE("period " + std::to_string(period));
    const bool moving = period % 2 == 0;
    EXPECT_GE((moving ? changed : same)[period], 5);
    EXPECT_EQ((moving ? same : changed)[period], 0);
  }
  // Motion off wins over the period: the fifth period, a moving one, stands still.
  SetMotionFromAnotherThread(p.pattern(), false);
  for (int i = 0; i < 100; ++i) {
    const std::vector<Picture> next = p.Pull(1);
    ASSERT_EQ(next.size(), 1u);
    if (next[0].pts >= 4 * kPeriod * GST_SECOND) break;
  }
  const std::vector<Picture> still = p.Pull(kLooked);
  ASSERT_EQ(still.size(), static_cast<size_t>(kLooked));
  for (const Picture& picture : still) EXPECT_EQ(picture.bytes, still[0].bytes);
}

// Every component of the half one colour.
bool Uniform(const Half& half) {
  return std::all_of(half.begin(), half.end(), [](const std::vector<uint8_t>& component) {
    return std::all_of(component.begin(), component.end(),
                       [&](uint8_t v) { return v == component.front(); });
  });
}

TEST(GstTestPatternTest, AreaKeepsTheBallInOneHalfAndTheOtherHalfStillInEveryFormat) {
  const std::map<std::string, std::string> opposite = {
      {"left", "right"}, {"right", "left"}, {"top", "bottom"}, {"bottom", "top"}};
  for (const char* format : {"I420", "YUY2", "BGR"}) {
    SCOPED_TRACE(format);
    PatternPipeline p(std::string("video/x-raw,format=") + format +
                      ",width=320,height=240,framerate=30/1");
    ASSERT_NE(p.pattern(), nullptr);
    gst_util_set_object_arg(G_OBJECT(p.pattern()), "area", "left");
    ASSERT_TRUE(p.Start());
    // Each half chosen in turn while the pictures flow, then the last one standing still.
    struct Phase {
      const char* area;
      bool moving;
    } phases[] = {
        {"left", true}, {"right", true}, {"top", true}, {"bottom", true}, {"bottom", false}};
    for (const Phase& phase : phases) {
      SCOPED_TRACE(std::string(phase.area) + (phase.moving ? " moving" : " still"));
      if (&phase != &phases[0]) {
        SetAreaFromAnotherThread(p.pattern(), phase.area);
        SetMotionFromAnotherThread(p.pattern(), phase.moving);
        ASSERT_EQ(p.Pull(kInFlight).size(), static_cast<size_t>(kInFlight));
      }
      const std::string ball_half = phase.area;
      const std::string other_half = opposite.at(ball_half);
      const std::vector<Picture> pictures = p.Pull(kLooked + 3);
      ASSERT_EQ(pictures.size(), static_cast<size_t>(kLooked + 3));
      ASSERT_EQ(pictures[0].halves.size(), 4u) << "the picture cannot be read";
      bool ball_moved = false;
      for (const Picture& picture : pictures) {
        const Half& ball = picture.halves.at(ball_half);
        const Half& other = picture.halves.at(other_half);
        EXPECT_TRUE(Uniform(other)) << "the half without the ball shows something";
        EXPECT_EQ(other, pictures[0].halves.at(other_half)) << "that half changes";
        EXPECT_FALSE(Uniform(ball)) << "the ball's half is empty";
        ball_moved = ball_moved || ball != pictures[0].halves.at(ball_half);
      }
      EXPECT_EQ(ball_moved, phase.moving);
    }
    EXPECT_FALSE(Motion(p.pattern()));
  }
}

}  // namespace
