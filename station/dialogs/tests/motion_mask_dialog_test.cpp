#include "station/dialogs/motion_mask_dialog.h"
#include "station/dialogs/station_motion_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/media_subtype.h"
#include "station/capture/motion_detector.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

using halv::CMotionMaskDlg;
using halv::MotionMask;
using halv::PictureSize;

constexpr PictureSize kVideo{320, 240};
constexpr int kGrid = 20;

halv::MotionVideoFormat Rgb24Format() {
  halv::MotionVideoFormat format;
  format.header.biWidth = kVideo.width;
  format.header.biHeight = kVideo.height;
  format.header.biBitCount = 24;
  format.header.biSizeImage = static_cast<uint32_t>(kVideo.width * 3 * kVideo.height);
  format.subtype = halv::MEDIASUBTYPE_RGB24;
  return format;
}

void SendMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent event(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(view, &event);
}

// Left-drags across the left half of the picture once per cell row, as a user paints it, in the
// picture area's own coordinates (the area is larger than this video).
void PaintLeftHalf(CMotionMaskDlg& dialog) {
  QWidget* view = dialog.Picture();
  const double fx = static_cast<double>(view->width()) / kVideo.width;
  const double fy = static_cast<double>(view->height()) / kVideo.height;
  for (int y = kGrid / 2; y < kVideo.height; y += kGrid) {
    const QPointF start(0.0, y * fy);
    SendMouse(view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int x = 20; x < kVideo.width / 2; x += 35)
      SendMouse(view, QEvent::MouseMove, QPointF(x * fx, y * fy), Qt::NoButton, Qt::LeftButton);
    const QPointF end(std::floor((kVideo.width / 2 - 1) * fx), y * fy);
    SendMouse(view, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
  }
}

// Every pixel of the left half ignored, every pixel of the right half watched.
void ExpectLeftHalfMasked(const std::optional<MotionMask>& mask) {
  ASSERT_TRUE(mask.has_value());
  ASSERT_EQ(mask->Width(), kVideo.width);
  ASSERT_EQ(mask->Height(), kVideo.height);
  for (int32_t y = 0; y < kVideo.height; ++y) {
    for (int32_t x = 0; x < kVideo.width; ++x)
      ASSERT_EQ(mask->At(x, y), x < kVideo.width / 2 ? 0 : 255) << x << "," << y;
  }
}

TEST(MotionMaskDialog, AStrokeOverHalfThePictureMasksExactlyThatHalf) {
  CMotionMaskDlg dialog(Rgb24Format(), {kGrid, true, true}, std::nullopt);
  dialog.show();
  PaintLeftHalf(dialog);
  ExpectLeftHalfMasked(dialog.Mask());
  // A picture of the dialog for a person to look at, when a run asks for one.
  const QString shot = qEnvironmentVariable("HALV_DIALOG_SCREENSHOT");
  if (!shot.isEmpty()) {
    EXPECT_TRUE(dialog.grab().save(shot));
  }
  // A right drag over the masked half gives one cell back.
  QWidget* view = dialog.Picture();
  const QPointF cell(5.0, 5.0);
  SendMouse(view, QEvent::MouseButtonPress, cell, Qt::RightButton, Qt::RightButton);
  SendMouse(view, QEvent::MouseButtonRelease, cell, Qt::RightButton, Qt::NoButton);
  ASSERT_TRUE(dialog.Mask().has_value());
  EXPECT_EQ(dialog.Mask()->At(0, kVideo.height - 1), 255);
  EXPECT_EQ(dialog.Mask()->At(kGrid, kVideo.height - 1), 0);
}

TEST(MotionMaskDialog, TheLivePictureShowsUnderTheMaskTheRightWayUp) {
  CMotionMaskDlg dialog(Rgb24Format(), {kGrid, false, false}, std::nullopt);
  // A frame whose top half is green and bottom half blue (rows bottom-up, BGR).
  std::vector<uint8_t> frame(static_cast<size_t>(kVideo.width) * 3 * kVideo.height);
  for (int32_t row = 0; row < kVideo.height; ++row) {
    const bool top = row >= kVideo.height / 2;
    for (int32_t x = 0; x < kVideo.width; ++x) {
      uint8_t* p = &frame[(static_cast<size_t>(row) * kVideo.width + x) * 3];
      p[0] = top ? 0 : 200;
      p[1] = top ? 200 : 0;
      p[2] = 0;
    }
  }
  dialog.OnFrame(frame);
  dialog.PaintStroke({0, 0}, {0, 0}, halv::kMaskIgnored);  // the top-left cell
  const QImage shown = dialog.Composed();
  ASSERT_EQ(shown.size(), QSize(kVideo.width, kVideo.height));
  EXPECT_EQ(shown.pixelColor(5, 5), QColor(255, 0, 0));      // masked: red
  EXPECT_EQ(shown.pixelColor(100, 5), QColor(0, 200, 0));    // top: green
  EXPECT_EQ(shown.pixelColor(100, 200), QColor(0, 0, 200));  // bottom: blue
}

// The detector runs the editor through the station's motion dialogs; OK and Cancel decide
// whether the painted mask reaches the detector and Mask.Dat.
TEST(MotionMaskDialog, OkStoresTheMaskInTheDetectorAndMaskDatCancelLeavesBoth) {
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
    halv::testing::TempDir dir;
    const std::filesystem::path mask_dat = dir.path() / "Mask.Dat";
    halv::StationMotionDialogs dialogs;
    CMotionDetector detector;
    detector.Init(dir.path() / "Ostravane.ini");
    ASSERT_EQ(detector.SetVideoFormat(Rgb24Format().header, halv::MEDIASUBTYPE_RGB24), 1);
    detector.SetDialogs(&dialogs);
    // A mask held and stored before: the bottom-right cell ignored.
    std::optional<MotionMask> before = halv::MakeMotionMask(kVideo.width, kVideo.height);
    ASSERT_TRUE(before.has_value());
    before->Set(kVideo.width - 1, 0, 0);
    ASSERT_EQ(detector.SetMask(before), 1);
    ASSERT_EQ(detector.SaveSettings(), 1);
    const std::string stored = halv::testing::ReadFileBytes(mask_dat);
    ASSERT_FALSE(stored.empty());

    bool ran = false;
    QTimer::singleShot(0, [&] {
      CMotionMaskDlg* editor = dialogs.OpenEditor();
      if (editor == nullptr) return;
      ran = true;
      QPushButton* clear_all = editor->findChild<QPushButton*>(QStringLiteral("clear_all"));
      if (clear_all != nullptr) clear_all->click();
      PaintLeftHalf(*editor);
      QPushButton* button = editor->findChild<QPushButton*>(QString::fromLatin1(c.button));
      if (button != nullptr) button->click();
    });
    EXPECT_EQ(detector.EditMask(), c.result);
    ASSERT_TRUE(ran);
    if (c.result == halv::IMotionDialogs::kIdOk) {
      ExpectLeftHalfMasked(detector.Mask());
      const std::string bytes = halv::testing::ReadFileBytes(mask_dat);
      const std::optional<MotionMask> saved =
          halv::ParseMaskFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      ExpectLeftHalfMasked(saved);
    } else {
      EXPECT_EQ(detector.Mask(), before);
      EXPECT_EQ(halv::testing::ReadFileBytes(mask_dat), stored);
    }
  }
}

// The grid size entry takes any text while typed and checks it when committed: Enter, leaving
// the entry, or OK. A refused size shows the range message, puts the current size back and keeps
// the dialog open.
class GridSizeEntry : public ::testing::Test {
 protected:
  static constexpr const char* kRangeText = "The mask size should be between 4x4 and 40x40.";

  // A shown dialog whose refusals are recorded.
  std::unique_ptr<CMotionMaskDlg> Open() {
    auto dialog = std::make_unique<CMotionMaskDlg>(
        Rgb24Format(), halv::MaskEditorSettings{kGrid, true, false}, std::nullopt);
    dialog->SetRefusalMessage(
        [this](QWidget*, const std::string& text) { messages_.push_back(text); }, kRangeText);
    dialog->show();
    return dialog;
  }

  // Types `text` over the entry's contents key by key, as a user does.
  static void Type(CMotionMaskDlg& dialog, const QString& text) {
    QWidget* entry = dialog.GridEdit();
    entry->setFocus();
    dialog.GridEdit()->Edit()->selectAll();
    QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClicks(entry, text);
  }

  static QSlider* Slider(CMotionMaskDlg& dialog) { return dialog.findChild<QSlider*>(); }

  std::vector<std::string> messages_;
};

TEST_F(GridSizeEntry, EnterTakesASizeInRangeAndRefusesAnyOther) {
  struct Case {
    const char* typed;
    int size;  // the grid size afterwards; kGrid where refused
  } cases[] = {
      {"4", 4},
      {"40", 40},
      {"7", 7},
      {"3", kGrid},
      {"41", kGrid},
      {"100", kGrid},
      {"-5", kGrid},
      {"0", kGrid},
      {"", kGrid},
      {"12a", kGrid},
      {"99999999999999999", kGrid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    messages_.clear();
    std::unique_ptr<CMotionMaskDlg> dialog = Open();
    Type(*dialog, QString::fromLatin1(c.typed));
    EXPECT_TRUE(messages_.empty()) << "checked while typing";
    EXPECT_EQ(dialog->Settings().grid_size, kGrid) << "applied while typing";
    QTest::keyClick(dialog->GridEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog->Settings().grid_size, c.size);
    ASSERT_NE(Slider(*dialog), nullptr);
    EXPECT_EQ(Slider(*dialog)->value(), c.size);
    if (c.size == kGrid) {
      EXPECT_EQ(messages_, std::vector<std::string>{kRangeText});
      EXPECT_EQ(dialog->GridEdit()->Edit()->text(), QString::number(kGrid))
          << "the current size is put back";
      EXPECT_TRUE(dialog->isVisible()) << "a refused Enter must not press OK";
    } else {
      EXPECT_TRUE(messages_.empty());
      EXPECT_EQ(dialog->result(), QDialog::Accepted) << "Enter presses OK, as in any dialog";
    }
  }
}

TEST_F(GridSizeEntry, OkWithARefusedEntryStaysOpenAndAValidOneIsTaken) {
  std::unique_ptr<CMotionMaskDlg> dialog = Open();
  Type(*dialog, QStringLiteral("45"));
  dialog->accept();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(dialog->Settings().grid_size, kGrid);

  Type(*dialog, QStringLiteral("8"));
  dialog->accept();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->Settings().grid_size, 8);
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(GridSizeEntry, TheSliderAndTheArrowsApplyAtOnceAndTheMaskStaysAsPainted) {
  std::unique_ptr<CMotionMaskDlg> dialog = Open();
  QSlider* slider = Slider(*dialog);
  ASSERT_NE(slider, nullptr);
  dialog->PaintStroke({45, 30}, {45, 30}, halv::kMaskIgnored);  // the cell x 40..59, y 20..39
  const std::optional<MotionMask> painted = dialog->Mask();
  ASSERT_TRUE(painted.has_value());
  // The mask's rows are bottom-up.
  const auto row = [](int video_y) { return kVideo.height - 1 - video_y; };
  EXPECT_EQ(painted->At(40, row(20)), 0);
  EXPECT_EQ(painted->At(59, row(39)), 0);
  EXPECT_EQ(painted->At(60, row(39)), 255);
  EXPECT_EQ(painted->At(59, row(40)), 255);
  slider->setValue(33);
  EXPECT_EQ(dialog->Settings().grid_size, 33);
  EXPECT_EQ(dialog->GridEdit()->Edit()->text(), QStringLiteral("33"));
  QTest::keyClick(dialog->GridEdit(), Qt::Key_Up);
  EXPECT_EQ(dialog->Settings().grid_size, 34);
  EXPECT_EQ(slider->value(), 34);
  slider->setValue(40);
  QTest::keyClick(dialog->GridEdit(), Qt::Key_Up);  // the arrows stop at the range's end
  EXPECT_EQ(dialog->Settings().grid_size, 40);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(dialog->Mask(), painted) << "a new grid size leaves the mask as painted";
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
