// Every dialog of the station as it first shows: laid out so that no control is cut off or pushed
// outside the window, and every label and button text fits its control. With HALV_SHOT_DIR set,
// each dialog is also saved there as a PNG (run under Xvfb with QT_QPA_PLATFORM=xcb to see it as
// on a desktop).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpinBox>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dib.h"
#include "common/language.h"
#include "common/media_subtype.h"
#include "common/string_table.h"
#include "station/capture/motion_detector.h"
#include "station/core/event_log.h"
#include "station/core/log_viewer.h"
#include "station/core/station_ports.h"
#include "station/dialogs/event_notify_dialog.h"
#include "station/dialogs/mail_ftp_dialogs.h"
#include "station/dialogs/motion_mask_dialog.h"
#include "station/dialogs/motion_options_dialog.h"
#include "station/dialogs/preferences_dialog.h"
#include "station/dialogs/remote_access_dialog.h"
#include "station/dialogs/schedule_dialog.h"
#include "station/ui/log_dialog.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/login_dialog.h"
#include "ui_common/snapshot_dialog.h"

namespace halv::testing {
namespace {

namespace fs = std::filesystem;

// The text a control shows, without its mnemonic marks.
QString Shown(QString text) { return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

// What is wrong with the dialog's layout, one line per fault.
std::vector<std::string> LayoutFaults(const QDialog& dialog) {
  // Faults are gathered instead of stopping at the first, so one run names each control that needs
  // work. An empty list means the layout passed.
  std::vector<std::string> faults;
  const QRect inside = dialog.rect();
  for (QWidget* child : dialog.findChildren<QWidget*>()) {
    // findChildren goes down through group boxes and other containers. isVisibleTo leaves out
    // controls the dialog hides on purpose, and a child that is a window of its own has a geometry
    // unrelated to this one.
    if (!child->isVisibleTo(&dialog) || child->isWindow()) continue;
    // Qt's own parts of a control (a spin box's edit) are sized by the control.
    if (child->objectName().startsWith(QStringLiteral("qt_"))) continue;
    // Only these kinds are measured; a plain container or a custom-drawn widget passes unchecked
    // until its type is added here.
    const bool control = qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child) ||
                         qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child) ||
                         qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QGroupBox*>(child);
    if (!control) continue;
    const std::string name = child->metaObject()->className() + std::string(" \"") +
                             child->objectName().toStdString() + "\"";
    // A nested control's position is relative to its own parent, so it is mapped to the dialog
    // first; dialog.rect() starts at (0, 0) in those same coordinates.
    const QRect where(child->mapTo(&dialog, QPoint(0, 0)), child->size());
    if (!inside.contains(where)) faults.push_back(name + " reaches outside the dialog");
    // A widget with no minimum of its own gives an invalid size hint, which must not count as a
    // fault.
    const QSize least = child->minimumSizeHint();
    if (least.isValid() && (child->width() < least.width() || child->height() < least.height()))
      faults.push_back(name + " is smaller than it needs");
    QString text;
    // The width test below measures one line, so wrapped labels and labels with line breaks leave
    // the text empty and skip it; the size check above still covers them.
    if (auto* label = qobject_cast<QLabel*>(child); label && !label->wordWrap()) {
      text = label->text().contains('\n') ? QString() : Shown(label->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      // Marks take no room on screen: "&Play" is measured as "Play", and "A && B" as "A & B".
      text = Shown(button->text());
    }
    // Text beginning with '<' is taken for rich text, whose tags would be measured as if shown. A
    // 100-pixel text in a 90-pixel contents area is a fault; an exact fit is not.
    if (!text.isEmpty() && !text.startsWith('<') &&
        child->fontMetrics().horizontalAdvance(text) > child->contentsRect().width()) {
      faults.push_back(name + " cuts its text \"" + text.toStdString() + "\"");
    }
  }
  return faults;
}

class DialogGalleryTest : public ::testing::Test {
 protected:
  // Shows the dialog as it first opens, checks it and, when asked, saves its picture.
  void Look(QDialog& dialog, const std::string& name) {
    dialog.show();
    // Pending layout and resize events must be handled before measuring, or the geometry may not
    // be final.
    QApplication::processEvents();
    // Comparing with an empty list makes a failure print the faults themselves. EXPECT does not
    // end the test, so a faulty dialog still gets its picture saved.
    EXPECT_EQ(LayoutFaults(dialog), std::vector<std::string>{}) << name;
    if (const QByteArray dir = qgetenv("HALV_SHOT_DIR"); !dir.isEmpty()) {
      fs::create_directories(dir.toStdString());
      // The name becomes the file name, so two dialogs sharing one would overwrite each other's
      // picture.
      dialog.grab().save(QString::fromUtf8(dir) + '/' + QString::fromStdString(name) + ".png");
    }
    dialog.close();
  }

  const CLanguage language_{OstravaneStringTable()};
  // Swallows whatever a dialog reports, so no message box can hold up the test.
  const ShowFieldMessage ignore_ = [](QWidget*, const std::string&) {};
};

// A 320 x 240 bottom-up RGB24 picture with a gradient and a bright square, as a camera might give.
SnapshotFrame Picture() {
  SnapshotFrame frame;
  frame.header.biWidth = 320;
  frame.header.biHeight = 240;
  frame.header.biPlanes = 1;
  frame.header.biBitCount = 24;
  // A row takes 320 * 3 = 960 bytes, already a multiple of 4, so no padding is needed and the
  // picture is 230400 bytes. Another width could need padded rows, here and in the offset below.
  frame.header.biSizeImage = 320 * 3 * 240;
  frame.bits.resize(frame.header.biSizeImage);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &frame.bits[static_cast<size_t>((y * 320 + x) * 3)];
      // The bounds are exclusive: x 201 to 259 and y 61 to 119, a square of 59 x 59 pixels. As row
      // 0 is the bottom one, it appears in the lower half.
      const bool square = x > 200 && x < 260 && y > 60 && y < 120;
      // Bytes go blue, green, red. Outside the square blue runs from 120 to 179 and green from 60
      // to 139, so neither overflows its byte.
      p[0] = static_cast<uint8_t>(square ? 240 : 120 + y / 4);
      p[1] = static_cast<uint8_t>(square ? 240 : 60 + x / 4);
      p[2] = static_cast<uint8_t>(square ? 240 : 40);
    }
  }
  frame.time = 1'700'000'000;
  return frame;
}

TEST_F(DialogGalleryTest, SettingsDialogsAreLaidOutWithNothingCutOff) {
  PreferencesValues preferences;
  preferences.storagePath = "/srv/cam/recordings";
  preferences.nMinFreeSpace = 1024;
  preferences.nFileLength = 5;
  preferences.videoQuality = 80;
  CPreferencesDlg prefs(preferences,
                        {{"QV Video Encoder", "Motion JPEG"}, {"GSM 6.10", "PCM"}, true}, language_,
                        ignore_, [](std::string&) { return false; });
  Look(prefs, "preferences");

  ScheduleWeek week{};
  week[1] = 0x00ff00;
  CScheduleDlg schedule(week);
  Look(schedule, "schedule");

  // Filled by position, so a change in the order of the fields would silently move these numbers
  // to other settings.
  RemoteAccessValues remote{1, 81, 16, 1, 8080, 320, 240};
  CRemoteAccessDlg remote_dialog(remote, language_, ignore_);
  Look(remote_dialog, "remote_access");

  NotificationValues notify;
  notify.bEmail = 1;
  notify.sAlarmFile = "/usr/share/sounds/alarm.wav";
  CEventNotifyDlg notify_dialog(notify, language_, ignore_);
  Look(notify_dialog, "event_notification");

  CEmailSettings mail;
  CEmailSettingsDlg mail_dialog(mail, CEmailSettingsDlg::Mode::kEventMail, language_, ignore_);
  Look(mail_dialog, "email_settings");
  // The same class and settings in its other mode, looked at separately because the mode may
  // change what is laid out.
  CEmailSettingsDlg ip_mail_dialog(mail, CEmailSettingsDlg::Mode::kIpChangeMail, language_,
                                   ignore_);
  Look(ip_mail_dialog, "email_settings_ip_change");

  CFtpSettings ftp;
  CFtpSettingsDlg ftp_dialog(ftp, language_, ignore_);
  Look(ftp_dialog, "ftp_settings");
}

TEST_F(DialogGalleryTest, PictureDialogsAreLaidOutWithNothingCutOff) {
  const SnapshotFrame picture = Picture();

  MotionVideoFormat format;
  format.header = picture.header;
  format.subtype = MEDIASUBTYPE_RGB24;
  std::optional<MotionMask> mask = MakeMotionMask(320, 240);
  // Ends the test before the loop below would dereference an empty optional.
  ASSERT_TRUE(mask);
  // Clears a 160 x 120 corner, a quarter of the mask, so that both cleared and uncleared areas are
  // present.
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) mask->Set(x, y, 0);
  CMotionMaskDlg mask_dialog(format, MaskEditorSettings{}, mask);
  // The frame is handed over before the dialog is shown, and its size and subtype must match the
  // format given to the constructor.
  mask_dialog.OnFrame(picture.bits);
  Look(mask_dialog, "motion_mask");

  // Declared before the detector, so the folder is removed only after the detector is gone.
  TempDir dir;
  CMotionDetector detector;
  detector.Init(dir.path() / "halvorantis.Ini");
  ASSERT_EQ(detector.SetVideoFormat(picture.header, MEDIASUBTYPE_RGB24), 1);
  ASSERT_EQ(detector.SetMask(mask), 1);
  CMotionOptionsDlg options(detector, format, MotionOptions{true, 9}, language_, ignore_);
  options.OnFrame(picture.bits);
  Look(options, "motion_options");

  SnapSettings snap;
  CSnapshotDlg snapshot(
      CSnapshotDlg::Program::kStation, picture, snap, [](SnapshotFrame&) { return false; },
      &language_);
  Look(snapshot, "snapshot");
}

TEST_F(DialogGalleryTest, SmallDialogsAreLaidOutWithNothingCutOff) {
  CLoginDlg login(nullptr, LoginMode::kVerifying, "secret", {});
  Look(login, "login");

  TempDir dir;
  CEventLog log;
  ASSERT_EQ(log.Open(dir.path() / "halvorantis.Ini", dir.path()), 1) << log.ErrorText();
  // Written before LogViewerValuesOf reads the log below, so the viewer has entries to lay out.
  log.Write(halv::LOG_OPERATION, "Start recording.");
  log.Write(halv::LOG_OPTION, "Modify the options of video device.");
  CLogDlg log_dialog(log, language_);
  log_dialog.SetValues(LogViewerValuesOf(log));
  Look(log_dialog, "log_viewer");
}

}  // namespace
}  // namespace halv::testing

// Widgets need a QApplication before the first one is built, so the tests run through this main
// and not gtest's stock one.
int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
