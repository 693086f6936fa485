/*
 * Exercises motion detection from the video frame to the verdict. Test pictures are encoded as
 * frames and given to a channel, which takes the first sample as its reference and compares later
 * ones with it, counting pixels that differ by more than the value threshold where the mask
 * allows. Motion is reported when that count exceeds the volume share. Other tests cover starting,
 * stopping and resetting channels, their timers, changes of format and mask, and the fast
 * comparison routine against the plain one.
 */
#include "station/capture/motion_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/media_subtype.h"
#include "platform/ini_file.h"
#include "station/capture/motion_kernels.h"
#include "station/capture/tests/motion_pictures.h"
#include "station/core/station_ids.h"
#include "testing/temp_dir.h"

using namespace halv;
using namespace halv::motion_test;

namespace {

class EveryFormat : public ::testing::TestWithParam<const Format*> {};

TEST_P(EveryFormat, OneChangedPixelIsMotionUnlessMaskedOut) {
  // 6 x 4: rows of 8 brightness bytes, so padding is in play too.
  Detector d(*GetParam(), 6, 4);
  d.det.SetValueThreshold(0, 20);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  Picture still = Flat(6, 4, 60);
  Picture moved = still;
  moved.at(4, 1) = 200;  // column 4 of the second row from the top

  EXPECT_EQ(d.Detect(still), 0) << "the first sample only becomes the reference";
  EXPECT_EQ(d.Detect(still), 0);
  EXPECT_EQ(d.det.GetChangedPixels(0), 0u);
  EXPECT_EQ(d.det.GetLevel(0), 0);

  EXPECT_EQ(d.Detect(moved), 1);
  EXPECT_EQ(d.det.GetChangedPixels(0), 1u);
  // The change is 200 - 60 = 140; the lower bound leaves room for rounding in the conversion to
  // brightness.
  EXPECT_GT(d.det.GetLevel(0), 100);
  // The difference sits where the picture changed, in the bottom-up rows the mask uses.
  const auto diff = d.det.DifferenceImage(0);
  // Row 1 from the top is row 4 - 1 - 1 = 2 from the bottom, and each row takes 8 bytes, so the
  // pixel is byte 2 * 8 + 4 = 20.
  EXPECT_GT(diff[kMaskHeadBytes + 2 * 8 + 4], 100);

  // A mask that leaves out exactly that pixel hides the change.
  auto mask = MakeMotionMask(6, 4);
  // Mask rows count from the bottom, hence row 2 for the picture's row 1.
  mask->Set(4, 2, 0);
  ASSERT_EQ(d.det.SetMask(mask), 1);
  d.det.ResetChannel(0);  // as the mask editor does: compare under one mask only
  EXPECT_EQ(d.Detect(still), 0);
  EXPECT_EQ(d.Detect(moved), 0);
  EXPECT_EQ(d.det.GetChangedPixels(0), 0u);
  // ... while a change elsewhere still counts.
  moved.at(0, 3) = 0;
  EXPECT_EQ(d.Detect(moved), 1);
  EXPECT_EQ(d.det.GetChangedPixels(0), 1u);
}

// The last argument names each run after its format. gtest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::Values(&kYuy2, &kI420, &kRgb24),
                         [](const auto& param) { return std::string(param.param->name); });

TEST(MotionDetector, ThresholdsDecideWhatCounts) {
  struct Case {
    const char* what;
    uint8_t value;
    uint32_t volume;
    int changed_pixels;  // each from 0 to 255
    int motion;
  };
  // 10 x 10 = 100 pixels, so a volume of n percent allows n changed pixels.
  const Case cases[] = {
      {"volume 0: one pixel is motion", 20, 0, 1, 1},
      {"value 255: nothing ever is", 255, 0, 100, 0},
      {"value 254: full swing is", 254, 0, 1, 1},
      {"volume 5 needs more than 5 pixels", 20, 5, 5, 0},
      {"volume 5 with 6 pixels", 20, 5, 6, 1},
      {"volume 100 never", 0, 100, 100, 0},
  };
  for (const Case& c : cases) {
    Detector d(kYuy2, 10, 10);
    d.det.SetValueThreshold(0, c.value);
    ASSERT_EQ(d.det.SetVolumeThreshold(0, c.volume), 1);
    ASSERT_EQ(d.det.StartChannel(0), 1);
    Picture a = Flat(10, 10, 0);
    Picture b = a;
    for (int i = 0; i < c.changed_pixels; ++i) b.y[static_cast<size_t>(i)] = 255;
    d.Detect(a);
    EXPECT_EQ(d.Detect(b), c.motion) << c.what;
  }
}

TEST(MotionDetector, VolumeIsAShareOfThePicture) {
  Detector d(kI420, 8, 5);  // 40 pixels
  EXPECT_EQ(d.det.SetVolumeThreshold(0, 10), 1);
  // 10 percent of 40 pixels.
  EXPECT_EQ(d.det.GetVolumePixelCount(0), 4u);
  // A share above 100 is refused and the earlier 10 stays in force.
  EXPECT_EQ(d.det.SetVolumeThreshold(0, 101), 0);
  EXPECT_EQ(d.det.GetVolumeThreshold(0), 10u);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  Picture a = Flat(8, 5, 10);
  Picture b = a;
  b.at(0, 0) = 200;
  d.Detect(a);
  d.Detect(b);
  // Starting at 9 shows that both results are really written.
  uint32_t percent = 9, hundredths = 9;
  d.det.GetVolume(0, &percent, &hundredths);
  EXPECT_EQ(percent, 2u);  // 1 of 40 = 2.50 %
  EXPECT_EQ(hundredths, 50u);
}

TEST(MotionDetector, AllZeroMaskNeverSeesMotion) {
  Detector d(kYuy2, 6, 4);
  // With a strict comparison against 0 a difference of 1 is enough, so the mask alone has to keep
  // these random pictures quiet.
  d.det.SetValueThreshold(0, 0);
  ASSERT_EQ(d.det.SetMask(MakeMotionMask(6, 4, 0)), 1);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  // A fixed seed gives the same pictures on each run.
  std::mt19937 rng(7);
  for (int i = 0; i < 5; ++i) {
    Picture p = Flat(6, 4, 0);
    for (auto& v : p.y) v = static_cast<uint8_t>(rng());
    EXPECT_EQ(d.Detect(p), 0);
    EXPECT_EQ(d.det.GetLevel(0), 0);
  }
}

TEST(MotionDetector, FirstSampleAfterStartOrResetIsOnlyTheReference) {
  Detector d(kYuy2, 4, 2);
  d.det.SetValueThreshold(0, 0);
  EXPECT_EQ(d.Detect(Flat(4, 2, 0)), 0) << "inactive channel";
  EXPECT_EQ(d.det.ResetChannel(0), 0) << "only an active channel resets";
  ASSERT_EQ(d.det.StartChannel(0), 1);
  EXPECT_EQ(d.det.StartChannel(0), 0) << "already active";
  EXPECT_EQ(d.Detect(Flat(4, 2, 0)), 0);
  EXPECT_EQ(d.Detect(Flat(4, 2, 90)), 1);
  EXPECT_EQ(d.det.ResetChannel(0), 1);
  EXPECT_EQ(d.det.GetChangedPixels(0), 0u);
  // Measured against the earlier 90 this would be motion; 0 shows that the reset dropped the
  // reference.
  EXPECT_EQ(d.Detect(Flat(4, 2, 200)), 0);
  EXPECT_EQ(d.Detect(Flat(4, 2, 10)), 1);
  d.det.StopChannel(0);
  // Stopping gives up the channel's images, so the restart below needs a new reference as well.
  EXPECT_TRUE(d.det.CurrentImage(0).empty());
  ASSERT_EQ(d.det.StartChannel(0), 1);
  EXPECT_EQ(d.Detect(Flat(4, 2, 90)), 0);
  // Neither the reset nor the refused second start appears here: the timer is set by a successful
  // start and killed by a stop.
  EXPECT_EQ(d.timers, (std::vector<std::string>{"set 4 200", "kill 4", "set 4 200"}));
}

TEST(MotionDetector, ChannelsNeedAFormatAndKeepTheirOwnTimers) {
  // Must be declared before the detector. Channel 0 is still running at the end of the test, and
  // the detector's destructor then calls the kill callback, which writes to this list.
  std::vector<std::string> timers;
  CMotionDetector det;
  det.SetTimers(
      {[&](int id, int ms) { timers.push_back(std::to_string(id) + "@" + std::to_string(ms)); },
       [&](int id) { timers.push_back("kill " + std::to_string(id)); }});
  EXPECT_EQ(det.StartChannel(0), 0);
  // Widths of 0 and 100000 are refused and leave the detector without a format, so the channel
  // still cannot start.
  EXPECT_EQ(det.SetVideoFormat(Header(0, 4, 16, 0), MEDIASUBTYPE_YUY2), 0);
  EXPECT_EQ(det.SetVideoFormat(Header(100000, 4, 16, 0), MEDIASUBTYPE_YUY2), 0);
  EXPECT_EQ(det.StartChannel(0), 0);
  EXPECT_EQ(det.StartChannel(2), 0);
  ASSERT_EQ(det.SetVideoFormat(kYuy2.header(4, 2), MEDIASUBTYPE_YUY2), 1);
  EXPECT_EQ(det.StartChannel(1), 1);
  EXPECT_EQ(det.StartChannel(0), 1);
  EXPECT_TRUE(det.IsChannelActive(0));
  EXPECT_TRUE(det.IsChannelActive(1));
  det.StopChannel(1);
  EXPECT_FALSE(det.IsChannelActive(1));
  // Channel n uses timer 4 + n, and the refused starts left no entry.
  EXPECT_EQ(timers, (std::vector<std::string>{"5@200", "4@200", "kill 5"}));
  timers.clear();
  {
    CMotionDetector other;  // a detector going away stops its channels
    other.SetTimers(
        {[](int, int) {}, [&](int id) { timers.push_back("kill " + std::to_string(id)); }});
    other.SetVideoFormat(kYuy2.header(4, 2), MEDIASUBTYPE_YUY2);
    other.StartChannel(0);
  }
  EXPECT_EQ(timers, (std::vector<std::string>{"kill 4"}));
}

TEST(MotionDetector, FramesThatDoNotFitAreNoSample) {
  Detector d(kYuy2, 6, 4);
  d.det.SetValueThreshold(0, 0);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  const Bytes good = kYuy2.frame(Flat(6, 4, 50));
  EXPECT_EQ(d.det.Detect(0, good), 0);
  // A frame one byte short is dropped as a whole, with no partial comparison.
  EXPECT_EQ(d.det.Detect(0, std::span(good).first(good.size() - 1)), 0);
  EXPECT_EQ(d.det.Detect(0, {}), 0);
  // The reference is still the last good sample.
  EXPECT_EQ(d.det.Detect(0, good), 0);
  EXPECT_EQ(d.det.GetChangedPixels(0), 0u);
  // A compressed format has no brightness to compare.
  Detector mjpg(kYuy2, 6, 4);
  mjpg.det.SetVideoFormat(kYuy2.header(6, 4), MEDIASUBTYPE_MJPG);
  ASSERT_EQ(mjpg.det.StartChannel(0), 1);
  EXPECT_EQ(mjpg.det.Detect(0, good), 0);
  // The jump from 50 to 250 would be motion in the uncompressed format; here the channel runs but
  // reports nothing.
  EXPECT_EQ(mjpg.det.Detect(0, kYuy2.frame(Flat(6, 4, 250))), 0);
}

TEST(MotionDetector, MasksMustFitTheVideo) {
  CMotionDetector det;
  // Without a format any mask is taken ...
  ASSERT_EQ(det.SetMask(MakeMotionMask(8, 8)), 1);
  // ... and dropped by a format of another size.
  ASSERT_EQ(det.SetVideoFormat(kYuy2.header(6, 4), MEDIASUBTYPE_YUY2), 1);
  EXPECT_FALSE(det.Mask());
  ASSERT_EQ(det.SetMask(MakeMotionMask(6, 4, 0)), 1);
  EXPECT_EQ(det.SetMask(MakeMotionMask(6, 5)), 0);
  ASSERT_TRUE(det.Mask());
  // Still the 6 x 4 mask: a refused mask does not displace the one in force.
  EXPECT_EQ(det.Mask()->Height(), 4);
  // A matching format keeps it; a top-down RGB video of the same size matches too.
  ASSERT_EQ(det.SetVideoFormat(kRgb24.header(6, -4), MEDIASUBTYPE_RGB24), 1);
  EXPECT_TRUE(det.Mask());
  EXPECT_EQ(det.SetMask(std::nullopt), 1);
  EXPECT_FALSE(det.Mask());
}

TEST(MotionDetector, ANewVideoSizeRestartsARunningChannel) {
  Detector d(kYuy2, 4, 2);
  d.det.SetValueThreshold(0, 0);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  d.Detect(Flat(4, 2, 1));
  ASSERT_EQ(d.det.SetVideoFormat(kYuy2.header(10, 6), MEDIASUBTYPE_YUY2), 1);
  // The buffers are rebuilt as soon as the format is set, before any new frame: 10 pixels pad to
  // 12 bytes, times 6 rows.
  EXPECT_EQ(d.det.CurrentImage(0).size(), kMaskHeadBytes + 12 * 6);
  EXPECT_EQ(d.Detect(Flat(10, 6, 200)), 0);
  EXPECT_EQ(d.Detect(Flat(10, 6, 0)), 1);
  // 10 * 6 pixels; the 12 padding bytes are not counted.
  EXPECT_EQ(d.det.GetChangedPixels(0), 60u);
}

TEST(MotionDetector, ChannelImagesAreGreyDibs) {
  Detector d(kYuy2, 6, 4);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  d.Detect(Flat(6, 4, 77));
  const auto image = d.det.CurrentImage(0);
  ASSERT_EQ(image.size(), kMaskHeadBytes + 8 * 4);
  const auto h = BitmapInfoHeader::Load(image);
  EXPECT_EQ(h->biWidth, 6);
  EXPECT_EQ(h->biHeight, 4);
  EXPECT_EQ(h->biBitCount, 8);
  EXPECT_EQ(h->biSizeImage, 32u);
  EXPECT_EQ(h->biClrUsed, 256u);
  // The second byte of palette entry 200, at 40 + 800 + 1.
  EXPECT_EQ(image[40 + 4 * 200 + 1], 200);
  // Byte 5 holds the last pixel of the row; bytes 6 and 7 pad it to 8.
  EXPECT_EQ(image[kMaskHeadBytes + 5], 77);
  EXPECT_EQ(image[kMaskHeadBytes + 6], 0) << "row padding";
}

// The SSE2 comparison must give exactly what the plain loop gives, tails and saturation included.
TEST(MotionKernels, FastCompareEqualsPlainCompare) {
  std::mt19937 rng(1);
  // Lengths around one block of 16 bytes, then around 255 blocks, the most a byte counter can
  // count: 4095 is 255 blocks and a tail of 15, and the last is 766 blocks and a tail of 15.
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4095},
                   size_t{16 * 255 + 3}, size_t{16 * 255 * 3 + 31}}) {
    for (uint8_t threshold : {uint8_t{0}, uint8_t{20}, uint8_t{128}, uint8_t{255}}) {
      // Different fill values make a byte that either routine failed to write show up when the two
      // images are compared.
      Bytes a(n), b(n), d1(n, 1), d2(n, 2);
      for (size_t i = 0; i < n; ++i) {
        a[i] = static_cast<uint8_t>(rng());
        // Each third byte is left equal, so unchanged pixels are certain to occur among the random
        // ones.
        b[i] = (i % 3 == 0) ? a[i] : static_cast<uint8_t>(rng());
      }
      const auto fast = motion::CompareImages(a, b, d1, threshold);
      const auto plain = motion::CompareImagesPlain(a, b, d2, threshold);
      EXPECT_EQ(fast, plain) << n << " " << int{threshold};
      EXPECT_EQ(d1, d2);
    }
  }
  // Every byte changed by the full swing: the per-byte counters must not wrap.
  Bytes zeros(16 * 300, 0), full(16 * 300, 255), diff(16 * 300);
  const auto r = motion::CompareImages(zeros, full, diff, 0);
  EXPECT_EQ(r.changed, 16u * 300);
  EXPECT_EQ(r.level, 255);
}

// Dialogs that record what they were given and answer as told.
}  // namespace
