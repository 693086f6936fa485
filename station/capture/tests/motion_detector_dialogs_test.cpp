/*
 * Runs the detector's mask editor and options dialog against a fake that returns at once with a
 * prepared answer. A hook inside the fake acts while the dialog counts as open, which lets a test
 * feed frames or change thresholds at that moment. The tests then check what the detector handed
 * in, which frames it passed on, and that results are taken on OK and dropped on cancel.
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

// Notes its inputs, runs the hook, then overwrites the in-out arguments whatever the answer is. On
// cancel the detector therefore receives changed values too and has to ignore them.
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
  // RunMaskEditor is given no detector, so a test that sets the hook for the editor must set this
  // first; RunOptionsDialog passes its own.
  CMotionDetector* owner = nullptr;

  int RunMaskEditor(const MotionVideoFormat& format, MaskEditorSettings& settings,
                    std::optional<MotionMask>& mask) override {
    format_given = format;
    settings_given = settings;
    mask_given = mask;
    // The inputs have to be copied before this point, since the lines after it replace settings
    // and mask.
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
  // A cancelled dialog returns 2 as well, so the return value alone would not show that a dialog
  // had run.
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
  // Forgets the timer of StartChannel, leaving only what the editor sets and kills.
  d.timers.clear();

  dialogs.mask_to_return = MakeMotionMask(6, 4, 0);
  // The frame goes through the normal detection call; the detector passes it on to the open
  // editor.
  dialogs.during = [&](CMotionDetector&) { d.Detect(Flat(6, 4, 1)); };
  EXPECT_EQ(d.det.EditMask(), 1);
  EXPECT_EQ(dialogs.editor_frames, 1);
  EXPECT_EQ(dialogs.settings_given.grid_size, 0) << "settings not loaded: construction values";
  ASSERT_TRUE(dialogs.mask_given);
  // The editor starts from the mask in force, all 255, not from the zero mask it will return.
  EXPECT_EQ(dialogs.mask_given->bits[0], 255);
  EXPECT_EQ(dialogs.format_given.subtype, MEDIASUBTYPE_YUY2);
  // The editor borrows timer 5, the id channel 1 uses, and gives it back on closing; timer 4 of
  // channel 0 is not touched.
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
  // The fake now hands back no mask, so a detector that ignored the cancel would lose its own.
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
  // Opening the dialog copies these two values to channel 1, where the hook finds them and tries
  // others.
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
    // All 100 pixels change by 255, above the trial value of 90 and more than the 7 pixels
    // allowed.
    EXPECT_EQ(det.Detect(1, kYuy2.frame(Flat(10, 10, 255))), 1);
    EXPECT_EQ(det.GetLevel(1), 255);
    EXPECT_EQ(det.GetLevel(0), 0) << "the live channel is not disturbed";
  };
  EXPECT_EQ(d.det.EditOptions(), 1);
  // Detect ran three times inside the dialog, but only the channel 0 sample was passed on.
  EXPECT_EQ(dialogs.options_frames, 1);
  EXPECT_FALSE(d.det.IsChannelActive(1));
  EXPECT_TRUE(d.det.IsChannelActive(0));
  EXPECT_EQ(d.det.GetValueThreshold(0), 90);
  EXPECT_EQ(d.det.GetVolumeThreshold(0), 7u);
  // 7 percent of 10 x 10 pixels is 7, so the copied share has also been turned into a pixel count.
  EXPECT_EQ(d.det.GetVolumePixelCount(0), 7u);
  EXPECT_TRUE(d.det.IgnoreShortMotion());
  EXPECT_EQ(d.det.ShortMotionLength(), 7);

  dialogs.answer = IMotionDialogs::kIdCancel;
  dialogs.options_to_return = {false, 30};
  // Both the trial value on channel 1 and the returned options differ from those in force, so
  // either one leaking through a cancel would show below.
  dialogs.during = [](CMotionDetector& det) { det.SetValueThreshold(1, 1); };
  EXPECT_EQ(d.det.EditOptions(), 2);
  EXPECT_EQ(d.det.GetValueThreshold(0), 90);
  EXPECT_TRUE(d.det.IgnoreShortMotion());
  EXPECT_EQ(d.det.ShortMotionLength(), 7);
}

}  // namespace
