// The caption font box: the settings copied in and out field by field (a field left alone keeps
// its stored form), the box's widgets feeding that copy, the sample following the choice, and
// Cancel changing nothing.
#include "ui_common/caption_font_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <string>

#include "testing/qt_test_main.h"
#include "ui_common/snapshot_dialog.h"  // the colour mapping

namespace {

using halv::CaptionFontChoice;
using halv::CCaptionFontDlg;
using halv::SnapLogFont;
using halv::SnapSettings;

SnapSettings Settings(int32_t height, int32_t weight, const char* face, uint32_t color) {
  SnapSettings s;
  s.font.lfHeight = height;
  s.font.lfWeight = weight;
  s.font.lfFaceName = face;
  s.font.lfCharSet = 204;        // not shown: must survive
  s.font.lfQuality = 3;          // not shown: must survive
  s.font.lfPitchAndFamily = 18;  // not shown: must survive
  s.color = color;
  return s;
}

TEST(CaptionFontChoiceTest, UnchangedChoiceKeepsTheStoredForm) {
  const SnapSettings cases[] = {
      Settings(0, 0, "Times New Roman", 0),              // the defaults
      Settings(20, 500, "DejaVu Sans", 0x00FFFFFF),      // positive height, a medium weight
      Settings(-2000, 900, "No Such Face", 0x00123456),  // beyond the box's size range
      Settings(-16, 700, "", 0x000000FF),
  };
  for (const SnapSettings& s : cases) {
    SCOPED_TRACE(s.font.lfFaceName + " " + std::to_string(s.font.lfHeight));
    SnapSettings after = s;
    halv::TakeCaptionChoice(halv::CaptionChoiceFromSettings(s), after);
    EXPECT_EQ(after, s);
  }
}

TEST(CaptionFontChoiceTest, ChangedFieldsTakeTheNewValues) {
  const SnapSettings start = Settings(0, 0, "Times New Roman", 0);
  struct Case {
    const char* name;
    void (*change)(CaptionFontChoice&);
    void (*expect)(SnapSettings&);
  };
  const Case cases[] = {
      {"size", [](CaptionFontChoice& c) { c.pixel_size = 24; },
       [](SnapSettings& s) { s.font.lfHeight = -24; }},
      {"bold", [](CaptionFontChoice& c) { c.bold = true; },
       [](SnapSettings& s) { s.font.lfWeight = 700; }},
      {"effects", [](CaptionFontChoice& c) { c.italic = c.underline = c.strike_out = true; },
       [](SnapSettings& s) { s.font.lfItalic = s.font.lfUnderline = s.font.lfStrikeOut = 1; }},
      {"colour", [](CaptionFontChoice& c) { c.color = QColor(255, 0, 0); },
       [](SnapSettings& s) { s.color = 0x000000FF; }},
      {"face", [](CaptionFontChoice& c) { c.family = "DejaVu Serif"; },
       [](SnapSettings& s) { s.font.lfFaceName = "DejaVu Serif"; }},
      {"long face", [](CaptionFontChoice& c) { c.family = QString(40, QChar(u'\u00e9')); },
       [](SnapSettings& s) { s.font.lfFaceName = std::string(15 * 2, '\0'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptionFontChoice choice = halv::CaptionChoiceFromSettings(start);
    c.change(choice);
    SnapSettings got = start;
    halv::TakeCaptionChoice(choice, got);
    SnapSettings want = start;
    c.expect(want);
    if (std::string(c.name) == "long face") {
      // 15 two-byte characters fit in 31 bytes; half a character is never kept.
      want.font.lfFaceName = QString(15, QChar(u'\u00e9')).toStdString();
    }
    EXPECT_EQ(got, want);
  }

  // Bold off from a bold weight sets the normal weight.
  SnapSettings bold = Settings(-16, 800, "Times New Roman", 0);
  CaptionFontChoice choice = halv::CaptionChoiceFromSettings(bold);
  EXPECT_TRUE(choice.bold);
  choice.bold = false;
  halv::TakeCaptionChoice(choice, bold);
  EXPECT_EQ(bold.font.lfWeight, 400);
}

class CaptionFontDialogTest : public ::testing::Test {
 protected:
  SnapSettings settings_ = Settings(-16, 0, "DejaVu Sans", 0x00FFFFFF);
  int colour_asked_ = 0;
  CCaptionFontDlg::ChooseColor Chooser(QColor answer) {
    return [this, answer](QColor& color) {
      ++colour_asked_;
      EXPECT_EQ(color.rgb(), halv::ColorFromColorRef(settings_.color).rgb()) << "starts there";
      color = answer;
      return true;
    };
  }
};

// What the user does in the box, from the keyboard and mouse, reaches the settings on OK only.
TEST_F(CaptionFontDialogTest, WidgetsFeedTheSettingsOnOkOnly) {
  const SnapSettings before = settings_;
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    CCaptionFontDlg dialog(settings_, Chooser(QColor(0, 255, 0)));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QFont sample_before = dialog.Sample()->font();

    // On the boxes' indicators.
    for (QCheckBox* box : {dialog.BoldCheck(), dialog.StrikeOutCheck()})
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    dialog.SizeBox()->selectAll();
    QTest::keyClicks(dialog.SizeBox(), "30");
    QTest::mouseClick(dialog.ColorButton(), Qt::LeftButton);
    EXPECT_EQ(colour_asked_, ok ? 2 : 1);

    // The sample shows the choice as the caption will draw it.
    const QFont sample = dialog.Sample()->font();
    EXPECT_EQ(sample.pixelSize(), 30);
    EXPECT_EQ(sample.weight(), QFont::Bold);
    EXPECT_TRUE(sample.strikeOut());
    EXPECT_FALSE(sample_before.strikeOut());
    EXPECT_EQ(dialog.Sample()->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QApplication::processEvents();
    EXPECT_GE(dialog.Sample()->contentsRect().width(),
              dialog.Sample()->fontMetrics().horizontalAdvance(dialog.Sample()->text()))
        << "the sample shows whole";
    // The colour button shows the colour.
    const QImage swatch =
        dialog.ColorButton()->icon().pixmap(dialog.ColorButton()->iconSize()).toImage();
    EXPECT_EQ(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), QColor(0, 255, 0));

    if (const QByteArray folder = qgetenv("HALV_DIALOG_SHOT"); ok && !folder.isEmpty()) {
      EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/caption_font.png"));
    }

    if (!ok) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
      EXPECT_EQ(settings_, before);
      continue;
    }
    dialog.accept();
    SnapSettings want = before;
    want.font.lfHeight = -30;
    want.font.lfWeight = 700;
    want.font.lfStrikeOut = 1;
    want.color = 0x0000FF00;
    EXPECT_EQ(settings_, want);
  }
}

// A face this machine does not have is shown by a stand-in, and OK without a pick keeps the name.
TEST_F(CaptionFontDialogTest, AFaceNotInstalledSurvivesOk) {
  settings_.font.lfFaceName = "Quenmire Caption Face";
  ASSERT_FALSE(QFontDatabase::families().contains("Quenmire Caption Face"));
  const SnapSettings before = settings_;
  CCaptionFontDlg dialog(settings_);
  dialog.accept();
  EXPECT_EQ(settings_, before);

  // Picking a face in the box takes it.
  CCaptionFontDlg picking(settings_);
  const QString other = picking.FaceBox()->itemText(0);
  picking.FaceBox()->setCurrentIndex(0);
  picking.accept();
  EXPECT_EQ(QString::fromStdString(settings_.font.lfFaceName), other);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
