#include "station/dialogs/motion_options_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/media_subtype.h"
#include "station/capture/motion_detector.h"
#include "station/dialogs/station_motion_dialogs.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

using halv::CMotionOptionsDlg;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kFrameBytes = size_t{kWidth} * 3 * kHeight;

const std::string kLevelMessage = "The motion level threshold should be between 0 and 255.";
const std::string kVolumeMessage = "The motion volume threshold should be between 0 and 100.";
const std::string kShortMotionMessage = "Please enter an integer between 1 and 60.";

halv::MotionVideoFormat Rgb24Format() {
  halv::MotionVideoFormat format;
  format.header.biWidth = kWidth;
  format.header.biHeight = kHeight;
  format.header.biBitCount = 24;
  format.header.biSizeImage = static_cast<uint32_t>(kFrameBytes);
  format.subtype = halv::MEDIASUBTYPE_RGB24;
  return format;
}

// A still scene (colour gradients, a dark disc and a bright bar), bottom-up BGR rows, with a
// little sensor noise that changes with `noise_seed`, as a camera gives over a still picture.
std::vector<uint8_t> StillFrame(unsigned noise_seed) {
  std::vector<uint8_t> f(kFrameBytes);
  for (int row = 0; row < kHeight; ++row) {
    const int y = kHeight - 1 - row;
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &f[(static_cast<size_t>(row) * kWidth + x) * 3];
      int r = 40 + x * 180 / kWidth;
      int g = 60 + y * 150 / kHeight;
      int b = 170 - x * 100 / kWidth;
      const int dx = x - 200;
      const int dy = y - 110;
      if (dx * dx + dy * dy < 45 * 45) r = g = b = 35;
      if (y > 170 && y < 195 && x > 40 && x < 150) r = g = b = 230;
      const int noise = static_cast<int>((x * 7 + y * 13 + noise_seed * 3) % 5) - 2;
      p[0] = static_cast<uint8_t>(std::clamp(b + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r + noise, 0, 255));
    }
  }
  return f;
}

// The detector with channel 0's settings stored in the settings file, and the station's motion
// dialogs recording their refusals.
class MotionOptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_.path() / "halvorantis.Ini";
    detector_.Init(ini_);
    ASSERT_EQ(detector_.SetVideoFormat(Rgb24Format().header, halv::MEDIASUBTYPE_RGB24), 1);
    detector_.SetValueThreshold(0, 30);
    ASSERT_EQ(detector_.SetVolumeThreshold(0, 12), 1);
    detector_.SetShortMotion(true, 9);
    // The left quarter is not watched.
    std::optional<halv::MotionMask> mask = halv::MakeMotionMask(kWidth, kHeight);
    ASSERT_TRUE(mask.has_value());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth / 4; ++x) mask->Set(x, y, 0);
    ASSERT_EQ(detector_.SetMask(mask), 1);
    ASSERT_EQ(detector_.SaveSettings(), 1);
    stored_ = halv::testing::ReadFileBytes(ini_);
    ASSERT_FALSE(stored_.empty());
    detector_.SetDialogs(&dialogs_);
  }

  // Runs the options dialog through the detector; `during` acts on the open dialog and must end
  // it. Frames of the still scene reach the dialog every 10 ms the way the detector passes them on.
  int Run(const std::function<void(CMotionOptionsDlg&)>& during) {
    unsigned seed = 0;
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&] {
      const std::vector<uint8_t> frame = StillFrame(seed++);
      detector_.Detect(0, frame);
    });
    bool ran = false;
    QTimer::singleShot(0, [&] {
      CMotionOptionsDlg* dialog = dialogs_.OpenOptions();
      if (dialog == nullptr) return;
      ran = true;
      frames.start(10);
      during(*dialog);
      // A dialog the case left open (a failed check) is closed here, so the run ends.
      if (dialog->isVisible()) dialog->reject();
    });
    const int result = detector_.EditOptions();
    frames.stop();
    EXPECT_TRUE(ran);
    return result;
  }

  template <typename T>
  static T* Child(CMotionOptionsDlg& dialog, const char* name) {
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  static QLineEdit* Edit(CMotionOptionsDlg& dialog, const char* name) {
    halv::UpDownEdit* edit = Child<halv::UpDownEdit>(dialog, name);
    return edit != nullptr ? edit->Edit() : nullptr;
  }
  static void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }

  halv::testing::TempDir dir_;
  std::filesystem::path ini_;
  std::string stored_;
  std::vector<std::string> messages_;
  halv::StationMotionDialogs dialogs_{
      nullptr, [this](QWidget*, const std::string& m) { messages_.push_back(m); }};
  CMotionDetector detector_;
};

TEST_F(MotionOptionsDialogTest, OpensOnChannelOneAndRefusesOutOfRangeThresholdsAtOnce) {
  const int result = Run([&](CMotionOptionsDlg& dialog) {
    QLineEdit* level = Edit(dialog, "level_edit");
    QLineEdit* volume = Edit(dialog, "volume_edit");
    auto* level_slider = Child<QSlider>(dialog, "level_slider");
    ASSERT_TRUE(level && volume && level_slider);
    EXPECT_EQ(level->text(), QStringLiteral("30"));
    EXPECT_EQ(level_slider->value(), 30);
    EXPECT_EQ(volume->text(), QStringLiteral("12"));
    EXPECT_EQ(Child<QSlider>(dialog, "volume_slider")->value(), 12);
    EXPECT_TRUE(Child<QCheckBox>(dialog, "ignore_short")->isChecked());
    EXPECT_EQ(Edit(dialog, "short_length")->text(), QStringLiteral("9"));

    Type(level, QStringLiteral("45"));
    EXPECT_EQ(detector_.GetValueThreshold(1), 45);  // straight into the test channel
    EXPECT_EQ(level_slider->value(), 45);
    EXPECT_TRUE(messages_.empty());
    QTest::keyClick(level, Qt::Key_0);  // "450"
    EXPECT_EQ(messages_, std::vector<std::string>{kLevelMessage});
    EXPECT_EQ(level->text(), QStringLiteral("45"));
    EXPECT_EQ(detector_.GetValueThreshold(1), 45);
    EXPECT_EQ(level_slider->value(), 45);

    messages_.clear();
    Type(level, QStringLiteral("300"));  // "3", "30", then refused back to 30
    EXPECT_EQ(messages_, std::vector<std::string>{kLevelMessage});
    EXPECT_EQ(level->text(), QStringLiteral("30"));
    EXPECT_EQ(detector_.GetValueThreshold(1), 30);

    messages_.clear();
    Type(volume, QStringLiteral("-5"));
    EXPECT_EQ(messages_, std::vector<std::string>{kVolumeMessage});
    EXPECT_EQ(volume->text(), QStringLiteral("12"));
    EXPECT_EQ(detector_.GetVolumeThreshold(1), 12u);
    messages_.clear();
    Type(volume, QStringLiteral("101"));
    EXPECT_EQ(messages_, std::vector<std::string>{kVolumeMessage});
    EXPECT_EQ(detector_.GetVolumeThreshold(1), 10u);  // "1", "10" were taken on the way

    // The slider writes the edit and the threshold.
    Child<QSlider>(dialog, "volume_slider")->setValue(77);
    EXPECT_EQ(volume->text(), QStringLiteral("77"));
    EXPECT_EQ(detector_.GetVolumeThreshold(1), 77u);
    // Channel 0 is left alone while the dialog runs.
    EXPECT_EQ(detector_.GetValueThreshold(0), 30);
    EXPECT_EQ(detector_.GetVolumeThreshold(0), 12u);
    Child<QPushButton>(dialog, "cancel")->click();
  });
  EXPECT_EQ(result, halv::IMotionDialogs::kIdCancel);
}

// OK takes the test channel's thresholds and the short-motion settings; Cancel leaves channel 0
// and the settings file as they were.
TEST_F(MotionOptionsDialogTest, OkTakesTheValuesCancelLeavesChannelZeroAndTheFile) {
  struct Case {
    std::string name;
    const char* button;
    int result;
  } cases[] = {
      {"OK", "ok", halv::IMotionDialogs::kIdOk},
      {"Cancel", "cancel", halv::IMotionDialogs::kIdCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detector_.SetValueThreshold(0, 30);
    detector_.SetVolumeThreshold(0, 12);
    detector_.SetShortMotion(true, 9);
    ASSERT_EQ(detector_.SaveSettings(), 1);
    stored_ = halv::testing::ReadFileBytes(ini_);
    messages_.clear();
    const int result = Run([&](CMotionOptionsDlg& dialog) {
      Type(Edit(dialog, "level_edit"), QStringLiteral("57"));
      Child<QSlider>(dialog, "volume_slider")->setValue(4);
      Child<QCheckBox>(dialog, "ignore_short")->setChecked(false);
      QLineEdit* length = Edit(dialog, "short_length");
      if (c.result == halv::IMotionDialogs::kIdOk) {
        // An out-of-range length keeps the dialog open with the range message.
        Type(length, QStringLiteral("61"));
        Child<QPushButton>(dialog, "ok")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(messages_, std::vector<std::string>{kShortMotionMessage});
        EXPECT_EQ(detector_.GetValueThreshold(0), 30);
      }
      Type(length, QStringLiteral("15"));
      Child<QPushButton>(dialog, c.button)->click();
    });
    EXPECT_EQ(result, c.result);
    if (c.result == halv::IMotionDialogs::kIdOk) {
      EXPECT_EQ(detector_.GetValueThreshold(0), 57);
      EXPECT_EQ(detector_.GetVolumeThreshold(0), 4u);
      EXPECT_FALSE(detector_.IgnoreShortMotion());
      EXPECT_EQ(detector_.ShortMotionLength(), 15);
      // Stored, they come back.
      ASSERT_EQ(detector_.SaveSettings(), 1);
      CMotionDetector reloaded;
      reloaded.Init(ini_);
      EXPECT_EQ(reloaded.GetValueThreshold(0), 57);
      EXPECT_EQ(reloaded.GetVolumeThreshold(0), 4u);
      EXPECT_FALSE(reloaded.IgnoreShortMotion());
      EXPECT_EQ(reloaded.ShortMotionLength(), 15);
    } else {
      EXPECT_EQ(detector_.GetValueThreshold(0), 30);
      EXPECT_EQ(detector_.GetVolumeThreshold(0), 12u);
      EXPECT_TRUE(detector_.IgnoreShortMotion());
      EXPECT_EQ(detector_.ShortMotionLength(), 9);
      EXPECT_EQ(halv::testing::ReadFileBytes(ini_), stored_);
      // Saving now writes exactly what was there: nothing changed in memory either.
      ASSERT_EQ(detector_.SaveSettings(), 1);
      EXPECT_EQ(halv::testing::ReadFileBytes(ini_), stored_);
    }
    EXPECT_FALSE(detector_.IsChannelActive(1));
  }
}

// Both Detects at once over a still scene: the level comes out small (sensor noise), the volume 0,
// and each lands in its field and in the test channel. The tick is shortened to 40 ms.
TEST_F(MotionOptionsDialogTest, DetectOverAStillPictureTakesTheNoiseLevel) {
  const int result = Run([&](CMotionOptionsDlg& dialog) {
    dialog.SetDetectPeriodMs(40);
    QLineEdit* level = Edit(dialog, "level_edit");
    QLineEdit* volume = Edit(dialog, "volume_edit");
    auto* level_status = Child<QLabel>(dialog, "level_countdown");
    auto* volume_status = Child<QLabel>(dialog, "volume_countdown");
    ASSERT_TRUE(level && volume && level_status && volume_status);
    // Pictures arrive and are compared before the measurement starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Composed().isNull(); }, 10000));
    Child<QPushButton>(dialog, "detect_level")->click();
    EXPECT_EQ(level_status->text(), QStringLiteral("Remain: 5 secs"));
    EXPECT_EQ(dialog.cursor().shape(), Qt::WaitCursor);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return level_status->text() == QStringLiteral("Remain: 4 secs"); }, 10000));
    // Pressed again: back to five.
    Child<QPushButton>(dialog, "detect_level")->click();
    EXPECT_EQ(level_status->text(), QStringLiteral("Remain: 5 secs"));
    Child<QPushButton>(dialog, "detect_volume")->click();
    EXPECT_EQ(volume_status->text(), QStringLiteral("Remain: 5 secs"));
    // Pictures of the dialog for a person to look at, when a run asks for them: both counting
    // down, and at the end.
    const QString shot = qEnvironmentVariable("HALV_DIALOG_SCREENSHOT");
    if (!shot.isEmpty()) {
      QString counting = shot;
      counting.replace(QStringLiteral(".png"), QStringLiteral("_counting.png"));
      EXPECT_TRUE(dialog.grab().save(counting));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return level_status->text().isEmpty() && volume_status->text().isEmpty(); }, 20000));
    bool ok = false;
    const int found = level->text().toInt(&ok);
    ASSERT_TRUE(ok) << level->text().toStdString();
    EXPECT_GE(found, 1);
    EXPECT_LE(found, 12);
    EXPECT_EQ(detector_.GetValueThreshold(1), found);
    EXPECT_EQ(Child<QSlider>(dialog, "level_slider")->value(), found);
    EXPECT_EQ(volume->text(), QStringLiteral("0"));
    EXPECT_EQ(detector_.GetVolumeThreshold(1), 0u);
    EXPECT_NE(dialog.cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(messages_.empty());

    // The bars show channel 1's level and volume.
    auto* bar = Child<halv::MotionBar>(dialog, "level_bar");
    EXPECT_EQ(bar->FillWidth(),
              halv::LevelFillWidth(bar->contentsRect().width(), detector_.GetLevel(1)));
    // The picture: the scene, the unwatched quarter red at each pixel's largest component.
    const QImage shown = dialog.Composed();
    ASSERT_EQ(shown.size(), QSize(kWidth, kHeight));
    const QColor masked = shown.pixelColor(10, 20);
    EXPECT_GT(masked.red(), 0);
    EXPECT_EQ(masked.green(), 0);
    EXPECT_EQ(masked.blue(), 0);
    const QColor bright = shown.pixelColor(120, 180);  // the bright bar, watched
    EXPECT_GE(bright.green(), 220);
    if (!shot.isEmpty()) {
      EXPECT_TRUE(dialog.grab().save(shot));
    }
    Child<QPushButton>(dialog, "ok")->click();
  });
  EXPECT_EQ(result, halv::IMotionDialogs::kIdOk);
  EXPECT_EQ(detector_.GetVolumeThreshold(0), 0u);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
