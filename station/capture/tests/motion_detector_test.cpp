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
#include "station/core/station_ids.h"
#include "testing/temp_dir.h"

using namespace halv;
using Bytes = std::vector<uint8_t>;

namespace {

// A picture of brightness values, top row first, as the eye sees it.
struct Picture {
  int32_t w, h;
  std::vector<uint8_t> y;
  uint8_t& at(int32_t x, int32_t row) { return y[static_cast<size_t>(row * w + x)]; }
};

Picture Flat(int32_t w, int32_t h, uint8_t value) {
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), value)};
}

// The raw frame formats a camera delivers, each with its header and layout.
struct Format {
  const char* name;
  Guid subtype;
  BitmapInfoHeader (*header)(int32_t w, int32_t h);
  Bytes (*frame)(const Picture& p);
};

BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression) {
  BitmapInfoHeader bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  return bih;
}

const Format kYuy2{
    "YUY2", MEDIASUBTYPE_YUY2,
    [](int32_t w, int32_t h) { return Header(w, h, 16, MakeFourCC('Y', 'U', 'Y', '2')); },
    [](const Picture& p) {
      const size_t stride = color::PackedStride(p.w);
      Bytes f(stride * static_cast<size_t>(p.h), 128);
      for (int32_t r = 0; r < p.h; ++r)
        for (int32_t x = 0; x < p.w; ++x)
          f[static_cast<size_t>(r) * stride + 2 * static_cast<size_t>(x)] =
              p.y[static_cast<size_t>(r * p.w + x)];
      return f;
    }};

const Format kI420{
    "I420", MEDIASUBTYPE_IYUV,
    [](int32_t w, int32_t h) { return Header(w, h, 12, MakeFourCC('I', '4', '2', '0')); },
    [](const Picture& p) {
      const size_t stride = color::PlaneStride(p.w);
      const size_t chroma = color::PlaneStride(p.w / 2) * static_cast<size_t>(p.h / 2);
      Bytes f(stride * static_cast<size_t>(p.h) + 2 * chroma, 128);
      for (int32_t r = 0; r < p.h; ++r)
        for (int32_t x = 0; x < p.w; ++x)
          f[static_cast<size_t>(r) * stride + static_cast<size_t>(x)] =
              p.y[static_cast<size_t>(r * p.w + x)];
      return f;
    }};

// Bottom-up grey pixels.
const Format kRgb24{
    "RGB24", MEDIASUBTYPE_RGB24, [](int32_t w, int32_t h) { return Header(w, h, 24, kBiRgb); },
    [](const Picture& p) {
      const size_t stride = color::Rgb24Stride(p.w);
      Bytes f(stride * static_cast<size_t>(p.h), 0);
      for (int32_t r = 0; r < p.h; ++r)
        for (int32_t x = 0; x < p.w; ++x) {
          uint8_t* px = &f[static_cast<size_t>(p.h - 1 - r) * stride + 3 * static_cast<size_t>(x)];
          px[0] = px[1] = px[2] = p.y[static_cast<size_t>(r * p.w + x)];
        }
      return f;
    }};

// A detector on a video of `w` x `h` in `format`, with its timers recorded.
class Detector {
 public:
  Detector(const Format& format, int32_t w, int32_t h) : format_(format) {
    det.SetTimers({[this](int id, int ms) {
                     timers.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
                   },
                   [this](int id) { timers.push_back("kill " + std::to_string(id)); }});
    EXPECT_EQ(det.SetVideoFormat(format.header(w, h), format.subtype), 1);
  }
  int Detect(const Picture& p, int channel = 0) { return det.Detect(channel, format_.frame(p)); }

  std::vector<std::string> timers;  // outlives the detector, whose destructor kills timers
  CMotionDetector det;

 private:
  const Format& format_;
};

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
  EXPECT_GT(d.det.GetLevel(0), 100);
  // The difference sits where the picture changed, in the bottom-up rows the mask uses.
  const auto diff = d.det.DifferenceImage(0);
  EXPECT_GT(diff[kMaskHeadBytes + 2 * 8 + 4], 100);

  // A mask that leaves out exactly that pixel hides the change.
  auto mask = MakeMotionMask(6, 4);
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
  EXPECT_EQ(d.det.GetVolumePixelCount(0), 4u);
  EXPECT_EQ(d.det.SetVolumeThreshold(0, 101), 0);
  EXPECT_EQ(d.det.GetVolumeThreshold(0), 10u);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  Picture a = Flat(8, 5, 10);
  Picture b = a;
  b.at(0, 0) = 200;
  d.Detect(a);
  d.Detect(b);
  uint32_t percent = 9, hundredths = 9;
  d.det.GetVolume(0, &percent, &hundredths);
  EXPECT_EQ(percent, 2u);  // 1 of 40 = 2.50 %
  EXPECT_EQ(hundredths, 50u);
}

TEST(MotionDetector, AllZeroMaskNeverSeesMotion) {
  Detector d(kYuy2, 6, 4);
  d.det.SetValueThreshold(0, 0);
  ASSERT_EQ(d.det.SetMask(MakeMotionMask(6, 4, 0)), 1);
  ASSERT_EQ(d.det.StartChannel(0), 1);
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
  EXPECT_EQ(d.Detect(Flat(4, 2, 200)), 0);
  EXPECT_EQ(d.Detect(Flat(4, 2, 10)), 1);
  d.det.StopChannel(0);
  EXPECT_TRUE(d.det.CurrentImage(0).empty());
  ASSERT_EQ(d.det.StartChannel(0), 1);
  EXPECT_EQ(d.Detect(Flat(4, 2, 90)), 0);
  EXPECT_EQ(d.timers, (std::vector<std::string>{"set 4 200", "kill 4", "set 4 200"}));
}

TEST(MotionDetector, ChannelsNeedAFormatAndKeepTheirOwnTimers) {
  std::vector<std::string> timers;
  CMotionDetector det;
  det.SetTimers(
      {[&](int id, int ms) { timers.push_back(std::to_string(id) + "@" + std::to_string(ms)); },
       [&](int id) { timers.push_back("kill " + std::to_string(id)); }});
  EXPECT_EQ(det.StartChannel(0), 0);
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
  EXPECT_EQ(d.det.CurrentImage(0).size(), kMaskHeadBytes + 12 * 6);
  EXPECT_EQ(d.Detect(Flat(10, 6, 200)), 0);
  EXPECT_EQ(d.Detect(Flat(10, 6, 0)), 1);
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
  EXPECT_EQ(image[40 + 4 * 200 + 1], 200);
  EXPECT_EQ(image[kMaskHeadBytes + 5], 77);
  EXPECT_EQ(image[kMaskHeadBytes + 6], 0) << "row padding";
}

// The SSE2 comparison must give exactly what the plain loop gives, tails and saturation included.
TEST(MotionKernels, FastCompareEqualsPlainCompare) {
  std::mt19937 rng(1);
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4095},
                   size_t{16 * 255 + 3}, size_t{16 * 255 * 3 + 31}}) {
    for (uint8_t threshold : {uint8_t{0}, uint8_t{20}, uint8_t{128}, uint8_t{255}}) {
      Bytes a(n), b(n), d1(n, 1), d2(n, 2);
      for (size_t i = 0; i < n; ++i) {
        a[i] = static_cast<uint8_t>(rng());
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
class FakeDialogs : public IMotionDialogs {
 public:
  int answer = kIdOk;
  std::function<void(CMotionDetector&)> during;  // runs inside the modal dialog
  std::optional<MotionMask> mask_to_return;
  MaskEditorSettings settings_to_return{12, false, false};
  MotionOptions options_to_return{true, 7};
  MaskEditorSettings settings_given;
  std::optional<MotionMask> mask_given;
  MotionVideoFormat format_given;
  int editor_frames = 0, options_frames = 0;
  CMotionDetector* owner = nullptr;

  int RunMaskEditor(const MotionVideoFormat& format, MaskEditorSettings& settings,
                    std::optional<MotionMask>& mask) override {
    format_given = format;
    settings_given = settings;
    mask_given = mask;
    if (during) during(*owner);
    settings = settings_to_return;
    mask = mask_to_return;
    return answer;
  }
  int RunOptionsDialog(CMotionDetector& detector, const MotionVideoFormat& format,
                       MotionOptions& options) override {
    format_given = format;
    if (during) during(detector);
    options = options_to_return;
    return answer;
  }
  void OnMaskEditorFrame(std::span<const uint8_t>) override { ++editor_frames; }
  void OnOptionsFrame(std::span<const uint8_t>) override { ++options_frames; }
};

TEST(MotionDetectorDialogs, WithoutDialogsOrFormatNothingRuns) {
  CMotionDetector det;
  EXPECT_EQ(det.EditMask(), 2);
  EXPECT_EQ(det.EditOptions(), 2);
  FakeDialogs dialogs;
  dialogs.owner = &det;
  det.SetDialogs(&dialogs);
  dialogs.during = [](CMotionDetector&) { ADD_FAILURE() << "no dialog without a video format"; };
  EXPECT_EQ(det.EditMask(), 2);
  EXPECT_EQ(det.EditOptions(), 2);
}

TEST(MotionDetectorDialogs, MaskEditorSeesFramesAndItsMaskIsTakenOnOk) {
  Detector d(kYuy2, 6, 4);
  FakeDialogs dialogs;
  dialogs.owner = &d.det;
  d.det.SetDialogs(&dialogs);
  d.det.SetValueThreshold(0, 0);
  ASSERT_EQ(d.det.SetMask(MakeMotionMask(6, 4)), 1);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  d.Detect(Flat(6, 4, 0));
  d.timers.clear();

  dialogs.mask_to_return = MakeMotionMask(6, 4, 0);
  dialogs.during = [&](CMotionDetector&) { d.Detect(Flat(6, 4, 1)); };
  EXPECT_EQ(d.det.EditMask(), 1);
  EXPECT_EQ(dialogs.editor_frames, 1);
  EXPECT_EQ(dialogs.settings_given.grid_size, 0) << "settings not loaded: construction values";
  ASSERT_TRUE(dialogs.mask_given);
  EXPECT_EQ(dialogs.mask_given->bits[0], 255);
  EXPECT_EQ(dialogs.format_given.subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(d.timers, (std::vector<std::string>{"set 5 200", "kill 5"}));
  ASSERT_TRUE(d.det.Mask());
  EXPECT_EQ(d.det.Mask()->bits[0], 0);
  EXPECT_EQ(d.det.EditorSettings().grid_size, 12);
  EXPECT_FALSE(d.det.EditorSettings().display_grid);
  // The next sample only becomes the reference under the new mask.
  EXPECT_EQ(d.Detect(Flat(6, 4, 200)), 0);
  EXPECT_EQ(d.det.GetChangedPixels(0), 0u);

  // An inactive channel 0 still feeds the open editor; cancel keeps everything.
  d.det.StopChannel(0);
  dialogs.answer = IMotionDialogs::kIdCancel;
  dialogs.mask_to_return.reset();
  EXPECT_EQ(d.det.EditMask(), 2);
  EXPECT_EQ(dialogs.editor_frames, 2);
  EXPECT_TRUE(d.det.Mask());
  // Outside the dialog frames go nowhere.
  d.Detect(Flat(6, 4, 3));
  EXPECT_EQ(dialogs.editor_frames, 2);
}

TEST(MotionDetectorDialogs, OptionsDialogTestsOnChannelOneAndOkCopiesToChannelZero) {
  Detector d(kYuy2, 10, 10);
  FakeDialogs dialogs;
  d.det.SetDialogs(&dialogs);
  d.det.SetValueThreshold(0, 40);
  d.det.SetVolumeThreshold(0, 3);
  ASSERT_EQ(d.det.StartChannel(0), 1);
  dialogs.during = [&](CMotionDetector& det) {
    EXPECT_TRUE(det.IsChannelActive(1));
    EXPECT_EQ(det.GetValueThreshold(1), 40);
    EXPECT_EQ(det.GetVolumeThreshold(1), 3u);
    det.SetValueThreshold(1, 90);
    det.SetVolumeThreshold(1, 7);
    d.Detect(Flat(10, 10, 0));  // the live tick: channel 0, and the dialog sees it
    EXPECT_EQ(det.Detect(1, kYuy2.frame(Flat(10, 10, 0))), 0);
    EXPECT_EQ(det.Detect(1, kYuy2.frame(Flat(10, 10, 255))), 1);
    EXPECT_EQ(det.GetLevel(1), 255);
    EXPECT_EQ(det.GetLevel(0), 0) << "the live channel is not disturbed";
  };
  EXPECT_EQ(d.det.EditOptions(), 1);
  EXPECT_EQ(dialogs.options_frames, 1);
  EXPECT_FALSE(d.det.IsChannelActive(1));
  EXPECT_TRUE(d.det.IsChannelActive(0));
  EXPECT_EQ(d.det.GetValueThreshold(0), 90);
  EXPECT_EQ(d.det.GetVolumeThreshold(0), 7u);
  EXPECT_EQ(d.det.GetVolumePixelCount(0), 7u);
  EXPECT_TRUE(d.det.IgnoreShortMotion());
  EXPECT_EQ(d.det.ShortMotionLength(), 7);

  dialogs.answer = IMotionDialogs::kIdCancel;
  dialogs.options_to_return = {false, 30};
  dialogs.during = [](CMotionDetector& det) { det.SetValueThreshold(1, 1); };
  EXPECT_EQ(d.det.EditOptions(), 2);
  EXPECT_EQ(d.det.GetValueThreshold(0), 90);
  EXPECT_TRUE(d.det.IgnoreShortMotion());
  EXPECT_EQ(d.det.ShortMotionLength(), 7);
}

class MotionSettings : public halv::testing::IsolatedEnvTest {
 protected:
  std::filesystem::path ini_ = data_home_ / "halvorantis.ini";
  std::string Get(const char* key) {
    return ini::GetPrivateProfileString("Motion", key, "<none>", ini_);
  }
};

TEST_F(MotionSettings, DefaultsApplyAndSaveWritesTheKeysInOrder) {
  {
    CMotionDetector det;
    EXPECT_EQ(det.SaveSettings(), 0) << "nothing is written before the settings were read";
    ASSERT_EQ(det.Init(ini_), 1);
    EXPECT_EQ(det.GetVolumeThreshold(0), 0u);
    EXPECT_EQ(det.GetValueThreshold(0), 80);
    EXPECT_EQ(det.GetValueThreshold(1), 20);
    EXPECT_FALSE(det.IgnoreShortMotion());
    EXPECT_EQ(det.ShortMotionLength(), 1);
    EXPECT_EQ(det.EditorSettings().grid_size, 20);
    EXPECT_TRUE(det.EditorSettings().display_grid);
    EXPECT_TRUE(det.EditorSettings().transparent_mask);
    EXPECT_FALSE(det.Mask());
  }  // the destructor saves
  EXPECT_EQ(halv::testing::ReadFileBytes(ini_),
            "[Motion]\nuMotionVolumeThreshold=0\nbyMotionValueThreshold=80\n"
            "fIgnoreShortMotion=0\nnShortMotionLength=1\nfDisplayGrid=1\nfTransparentMask=1\n"
            "nGridSize=20\nMaskFileSize=0\n");
}

TEST_F(MotionSettings, ValuesAndMaskRoundTrip) {
  auto mask = MakeMotionMask(6, 4);
  mask->Set(1, 1, 0);
  {
    CMotionDetector det;
    det.Init(ini_);
    det.SetVolumeThreshold(0, 12);
    det.SetValueThreshold(0, 201);
    det.SetShortMotion(true, 9);
    ASSERT_EQ(det.SetMask(mask), 1);
    ASSERT_EQ(det.SaveSettings(), 1);
  }
  const auto mask_path = data_home_ / "Mask.Dat";
  EXPECT_EQ(Get("MaskFileName"), mask_path.string());
  EXPECT_EQ(Get("MaskFileSize"), std::to_string(1064 + 32));
  EXPECT_EQ(Get("byMotionValueThreshold"), "201");

  CMotionDetector det;
  det.Init(ini_);
  EXPECT_EQ(det.GetVolumeThreshold(0), 12u);
  EXPECT_EQ(det.GetValueThreshold(0), 201);
  EXPECT_TRUE(det.IgnoreShortMotion());
  EXPECT_EQ(det.ShortMotionLength(), 9);
  ASSERT_TRUE(det.Mask());
  EXPECT_EQ(*det.Mask(), *mask);

  // Clearing the mask writes size 0 and leaves the name as it was.
  det.SetMask(std::nullopt);
  det.SaveSettings();
  EXPECT_EQ(Get("MaskFileSize"), "0");
  EXPECT_EQ(Get("MaskFileName"), mask_path.string());
}

TEST_F(MotionSettings, AMaskFileThatCannotBeWrittenLeavesItsKeysAlone) {
  ASSERT_TRUE(halv::testing::WriteFileBytes(
      ini_, "[Motion]\nMaskFileSize=0\nMaskFileName=/old/Mask.Dat\n"));
  std::filesystem::create_directory(data_home_ / "Mask.Dat");  // in the way of the file
  CMotionDetector det;
  det.Init(ini_);
  det.SetValueThreshold(0, 42);
  ASSERT_EQ(det.SetMask(MakeMotionMask(6, 4)), 1);
  det.SaveSettings();
  EXPECT_EQ(Get("byMotionValueThreshold"), "42");
  EXPECT_EQ(Get("MaskFileSize"), "0");
  EXPECT_EQ(Get("MaskFileName"), "/old/Mask.Dat");
}

TEST_F(MotionSettings, ValuesOutOfRangeTakeTheirDefaults) {
  const std::string text =
      "[Motion]\nuMotionVolumeThreshold=101\nbyMotionValueThreshold=300\nfIgnoreShortMotion=2\n"
      "nShortMotionLength=0\nfDisplayGrid=-1\nfTransparentMask=5\nnGridSize=41\n";
  ASSERT_TRUE(halv::testing::WriteFileBytes(ini_, text));
  CMotionDetector det;
  det.Init(ini_);
  EXPECT_EQ(det.GetVolumeThreshold(0), 0u);
  EXPECT_EQ(det.GetValueThreshold(0), 80);
  EXPECT_FALSE(det.IgnoreShortMotion());
  EXPECT_EQ(det.ShortMotionLength(), 1);
  EXPECT_EQ(det.EditorSettings().grid_size, 20);
  EXPECT_TRUE(det.EditorSettings().display_grid);
  EXPECT_TRUE(det.EditorSettings().transparent_mask);
}

TEST_F(MotionSettings, ABadOrUnnamedMaskFileLeavesNoMask) {
  const auto mask_path = data_home_ / "Mask.Dat";
  const Bytes good = SerializeMaskFile(*MakeMotionMask(6, 4, 0));
  const std::string good_text(good.begin(), good.end());
  struct Case {
    const char* what;
    std::string file;
    std::string size;
    std::string name;
  };
  const Case cases[] = {
      {"size 0", good_text, "0", mask_path.string()},
      {"name of 7 characters", good_text, "1096", "/a/b/cd"},
      {"size larger than the file", good_text, "1097", mask_path.string()},
      {"size smaller than the mask", good_text, "1095", mask_path.string()},
      {"truncated file", good_text.substr(0, 1000), "1096", mask_path.string()},
      {"damaged header", "X" + good_text.substr(1), "1096", mask_path.string()},
      {"huge size", good_text, "2147483647", mask_path.string()},
      {"missing file", "", "1096", (data_home_ / "Gone.Dat").string()},
  };
  for (const Case& c : cases) {
    if (!c.file.empty()) {
      ASSERT_TRUE(halv::testing::WriteFileBytes(mask_path, c.file));
    }
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        ini_, "[Motion]\nbyMotionValueThreshold=33\nMaskFileSize=" + c.size +
                  "\nMaskFileName=" + c.name + "\n"));
    CMotionDetector det;
    det.Init(ini_);
    EXPECT_FALSE(det.Mask()) << c.what;
    EXPECT_EQ(det.GetValueThreshold(0), 33) << c.what;
  }
  // The same file, properly named, is taken; a name from another system means the file here.
  for (const std::string& name : {mask_path.string(), std::string("C:\\Data\\Mask.Dat")}) {
    ASSERT_TRUE(halv::testing::WriteFileBytes(mask_path, good_text));
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        ini_, "[Motion]\nMaskFileSize=1096\nMaskFileName=" + name + "\n"));
    CMotionDetector det;
    det.Init(ini_);
    EXPECT_TRUE(det.Mask()) << name;
  }
}

}  // namespace
