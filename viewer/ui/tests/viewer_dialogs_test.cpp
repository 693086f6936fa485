/*
 * Drives the viewer's connect, advanced settings and preferences dialogs through their real
 * widgets and checks what reaches the caller's values and the ini file. The fixture writes one
 * known file and loads it into a settings object; a test then sets fields and calls accept or
 * reject. The connect and preferences dialogs get a recorder in place of message boxes, so a
 * refusal can be read back as text. Where a save is expected, a second settings object loads the
 * file again.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "viewer/core/remote_settings.h"
#include "viewer/ui/advanced_settings_dialog.h"
#include "viewer/ui/connect_dialog.h"
#include "viewer/ui/remote_preferences_dialog.h"

namespace {

namespace fs = std::filesystem;
using halv::lindqvar::AdvanceValues;
using halv::lindqvar::CRemoteSettings;
using halv::lindqvar::RemotePreferencesValues;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;

const CLanguage& Language() {
  // Built on the first call and kept until the program ends, so the tests share one.
  static const CLanguage language(halv::LindqvarStringTable());
  return language;
}

// Some values are chosen for their edge: quality 0 lies below the slider's 1 to 12, rate 7 is not
// in the rate list, and no minimum free space is given, so the dialog shows 1024. History runs
// from oldest to newest. Tests compare the file with this text byte for byte, line ends included.
const char kFile[] =
    "[Preference]\r\nsIP=10.1.2.3\r\nnPort=8081\r\nnTimeout=7\r\nsStoragePath=/srv/rec\r\n"
    "bAlarm=1\r\nsAlarmFile=/snd/ring.wav\r\nnRecordType=1\r\n"
    "[Advance]\r\nm_nVideoSize=1\r\nm_nVQuality=0\r\nm_nFrameRate=7\r\n"
    "[History]\r\nNumOfHistory=3\r\nHistory1=old.example:81\r\nHistory2=[::1]:554\r\n"
    "History3=newest\r\n";

class ViewerDialogsTest : public halv::testing::IsolatedEnvTest {
 protected:
  // The directory must exist before the file is written, and the file before Load. EXPECT is used
  // because gtest's ASSERT macros return from the function, which a constructor does not allow.
  ViewerDialogsTest() {
    fs::create_directories(data_);
    EXPECT_TRUE(WriteFileBytes(file_, kFile));
    settings_.Load(file_, data_);
  }

  // The returned function keeps a pointer to the fixture, which gtest destroys after the test
  // body, so it outlives the dialogs made there.
  halv::lindqvar::ShowFieldMessage Recorder() {
    return [this](QWidget*, const std::string& message) { messages_.push_back(message); };
  }

  // Declaration order matters: file_ is built from data_, and data_ from the base class's root_.
  fs::path data_ = root_ / "lindqvar";
  fs::path file_ = data_ / "halvorantis.Ini";
  CRemoteSettings settings_;
  std::vector<std::string> messages_;
};

// Every visible control lies whole inside the dialog, which fits a small screen; the dialog's
// picture goes to /tmp/viewer_dialogs/<name>.png to be looked at.
void ExpectLaidOut(QDialog& dialog, const char* name) {
  // Showing the dialog and running the pending events lets the layout settle before sizes are
  // read.
  dialog.show();
  QApplication::processEvents();
  EXPECT_LE(dialog.width(), 800);
  EXPECT_LE(dialog.height(), 600);
  for (const QWidget* child : dialog.findChildren<QWidget*>()) {
    const bool control = qobject_cast<const QAbstractButton*>(child) != nullptr ||
                         qobject_cast<const QLabel*>(child) != nullptr ||
                         qobject_cast<const QLineEdit*>(child) != nullptr ||
                         qobject_cast<const QComboBox*>(child) != nullptr ||
                         qobject_cast<const QSlider*>(child) != nullptr;
    if (!control || !child->isVisible()) continue;
    // A child's own position is relative to its direct parent, so nested controls are mapped to
    // the dialog before the comparison.
    const QRect box(child->mapTo(&dialog, QPoint(0, 0)), child->size());
    EXPECT_TRUE(dialog.rect().contains(box)) << name << ": " << child->metaObject()->className();
    EXPECT_GE(child->width(), child->minimumSizeHint().width())
        << name << ": " << child->metaObject()->className();
    // A label that wraps may be narrower than its size hint; one that does not would lose part of
    // its text.
    if (const auto* label = qobject_cast<const QLabel*>(child); label && !label->wordWrap()) {
      EXPECT_GE(child->width(), label->sizeHint().width())
          << name << ": " << label->text().toStdString();
    }
  }
  // Saving a picture does not create missing directories.
  QDir().mkpath(QStringLiteral("/tmp/viewer_dialogs"));
  EXPECT_TRUE(dialog.grab().save(QStringLiteral("/tmp/viewer_dialogs/%1.png").arg(name)));
}

TEST_F(ViewerDialogsTest, ConnectOpensWithTheServerAndTheQuickListNewestFirst) {
  CConnectDlg dialog(settings_, Language(), Recorder());
  ExpectLaidOut(dialog, "connect");
  EXPECT_EQ(dialog.HostEdit()->text(), "10.1.2.3");
  EXPECT_EQ(dialog.PortEdit()->text(), "8081");
  ASSERT_EQ(dialog.QuickListCombo()->count(), 3);
  EXPECT_EQ(dialog.QuickListCombo()->itemText(0), "newest");
  EXPECT_EQ(dialog.QuickListCombo()->itemText(2), "old.example:81");
  EXPECT_EQ(dialog.QuickListCombo()->currentIndex(), 0);

  struct Pick {
    int item;
    const char* host;
    const char* port;
  };
  // Item 1, "[::1]:554", loses its brackets and splits into ::1 and 554. Item 0 has no colon and
  // goes whole into the port field, leaving the host empty.
  for (const Pick& pick :
       {Pick{1, "::1", "554"}, Pick{2, "old.example", "81"}, Pick{0, "", "newest"}}) {
    dialog.QuickListCombo()->setCurrentIndex(pick.item);
    // Qt emits activated for a choice by the user, not for setCurrentIndex, so the test emits it
    // itself.
    Q_EMIT dialog.QuickListCombo()->activated(pick.item);
    EXPECT_EQ(dialog.HostEdit()->text(), pick.host);
    EXPECT_EQ(dialog.PortEdit()->text(), pick.port);
  }
}

TEST_F(ViewerDialogsTest, ConnectOkStoresTheFieldsAndTheMainFrameSavesThem) {
  CConnectDlg dialog(settings_, Language(), Recorder());
  dialog.show();
  dialog.HostEdit()->setText(QStringLiteral("cam.example.org"));
  // One above the highest port, so accept must refuse, keep the dialog open and leave settings_
  // untouched, even though the host is valid.
  dialog.PortEdit()->setText(QStringLiteral("65536"));
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Please enter an integer between 0 and 65535.");
  EXPECT_EQ(dialog.focusWidget(), dialog.PortEdit());
  EXPECT_EQ(settings_.sIP, "10.1.2.3");

  // "&Advanced..." edits the dialog's stream parameters.
  QTimer::singleShot(0, [] {
    // Runs inside the modal dialog's own event loop: click() does not return until that dialog
    // closes, so the timer has to be set beforehand.
    auto* advanced = dynamic_cast<CAdvancedSettingsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(advanced, nullptr);
    // Quality is stored as 13 minus the slider position, so 2 gives 11. Entry 0 of the rate list
    // is 15 fps.
    advanced->QualitySlider()->setValue(2);
    advanced->FrameRateCombo()->setCurrentIndex(0);
    advanced->accept();
  });
  dialog.AdvancedButton()->click();
  EXPECT_EQ(dialog.Advance(), (AdvanceValues{1, 11, 15}));

  // 0 is the lowest port accepted.
  dialog.PortEdit()->setText(QStringLiteral("0"));
  dialog.SaveCheck()->setChecked(true);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.SaveToQuickList());
  EXPECT_EQ(settings_.sIP, "cam.example.org");
  EXPECT_EQ(settings_.nPort, 0);
  // From here the test plays the main frame's part: accept has filled sIP and nPort, while the
  // stream parameters, the new history entry and the save are separate calls.
  ASSERT_EQ(dialog.SaveAdvance(), 1);
  ASSERT_EQ(dialog.AddHistory(halv::lindqvar::FormatHostPort(settings_.sIP, settings_.nPort)), 1);
  EXPECT_EQ(dialog.QuickListCombo()->itemText(0), "cam.example.org:0");
  ASSERT_EQ(settings_.Save(), 1);

  // A fresh object shows what reached the file, not what settings_ still holds in memory.
  CRemoteSettings back;
  back.Load(file_, data_);
  EXPECT_EQ(back.sIP, "cam.example.org");
  EXPECT_EQ(back.nPort, 0);
  EXPECT_EQ(back.advance, (AdvanceValues{1, 11, 15}));
  // The history keeps its newest entry last, the reverse of the combo box.
  EXPECT_EQ(back.history.back(), "cam.example.org:0");
}

TEST_F(ViewerDialogsTest, CancelLeavesTheFileByteForByte) {
  {
    CConnectDlg dialog(settings_, Language(), Recorder());
    dialog.show();
    dialog.HostEdit()->setText(QStringLiteral("elsewhere"));
    QTimer::singleShot(0, [] {
      auto* advanced = dynamic_cast<CAdvancedSettingsDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(advanced, nullptr);
      advanced->QualitySlider()->setValue(1);
      advanced->reject();
    });
    dialog.AdvancedButton()->click();
    // Slider position 1 would have given quality 12; after the reject it is still 1, as read from
    // the file's 0.
    EXPECT_EQ(dialog.Advance(), (AdvanceValues{1, 1, 7}));
    dialog.reject();
    EXPECT_EQ(settings_.sIP, "10.1.2.3");
  }
  // The dialog works on this copy, so comparing it with settings_ afterwards shows whether reject
  // wrote anything.
  RemotePreferencesValues values = settings_.PreferencesValues();
  {
    CRemotePreferencesDlg dialog(values, Language(), Recorder());
    dialog.show();
    // 200 is within the accepted 1 to 300, so it is the reject that keeps it out of values.
    dialog.TimeoutEdit()->setText(QStringLiteral("200"));
    dialog.RecycleCheck()->setChecked(false);
    dialog.reject();
  }
  EXPECT_EQ(values, settings_.PreferencesValues());
  EXPECT_EQ(ReadFileBytes(file_), kFile);
}

TEST_F(ViewerDialogsTest, AdvancedSliderAndRateList) {
  AdvanceValues values = settings_.advance;  // quality 0 read as 1, rate 7
  CAdvancedSettingsDlg dialog(values, Language());
  ExpectLaidOut(dialog, "advanced_settings");
  EXPECT_EQ(dialog.VideoSizeCombo()->currentText(), "Half video size");
  EXPECT_EQ(dialog.QualitySlider()->minimum(), 1);
  EXPECT_EQ(dialog.QualitySlider()->maximum(), 12);
  EXPECT_EQ(dialog.QualitySlider()->value(), 12);
  ASSERT_EQ(dialog.FrameRateCombo()->count(), 9);
  EXPECT_EQ(dialog.FrameRateCombo()->itemText(0), "15 fps");
  EXPECT_EQ(dialog.FrameRateCombo()->itemText(1), "12 fps");
  EXPECT_EQ(dialog.FrameRateCombo()->itemText(8), "1 fps");
  // Rate 7 matches no entry, so nothing is selected.
  EXPECT_EQ(dialog.FrameRateCombo()->currentIndex(), -1);
  // Position 5 is stored as 13 - 5 = 8.
  dialog.QualitySlider()->setValue(5);
  dialog.accept();
  EXPECT_EQ(values, (AdvanceValues{1, 8, 7}));  // no rate chosen keeps 7

  CAdvancedSettingsDlg again(values, Language());
  again.show();
  EXPECT_EQ(again.QualitySlider()->value(), 5);
  again.VideoSizeCombo()->setCurrentIndex(0);
  // Entry 3 is 8 fps, the last number expected below.
  again.FrameRateCombo()->setCurrentIndex(3);
  QTest::keyClick(again.QualitySlider(), Qt::Key_End);  // the right end: the best quality
  again.accept();
  EXPECT_EQ(values, (AdvanceValues{0, 1, 8}));
}

TEST_F(ViewerDialogsTest, PreferencesOkWritesTheFieldsBadOnesKeepItOpen) {
  RemotePreferencesValues values = settings_.PreferencesValues();
  // Declared before the dialog because its callbacks hold references to these two, which are
  // therefore destroyed after it.
  std::string folder_to_choose = "/mnt/cam";
  std::vector<std::string> played;
  CRemotePreferencesDlg dialog(
      values, Language(), Recorder(),
      [&](std::string& out) {
        out = folder_to_choose;
        return 1;
      },
      [](std::string& path) {
        path = "/snd/other.wav";
        return true;
      },
      [&](const fs::path& file) {
        played.push_back(file.string());
        return true;
      });
  ExpectLaidOut(dialog, "preferences");
  EXPECT_EQ(dialog.FolderEdit()->text(), "/srv/rec");
  EXPECT_EQ(dialog.TimeoutEdit()->text(), "7");
  EXPECT_EQ(dialog.MinFreeSpaceEdit()->text(), "1024");
  EXPECT_EQ(dialog.RecordModeCombo()->currentText(), "Event recording");
  EXPECT_EQ(dialog.RecordModeCombo()->itemText(0), "Round-the-clock recording");
  EXPECT_TRUE(dialog.AlarmCheck()->isChecked());
  EXPECT_TRUE(dialog.RecycleCheck()->isChecked());

  // Play uses the path in the edit at the time of the click: first the one from the settings, then
  // the newly chosen one, and nothing once the field is empty.
  dialog.PlayButton()->click();
  dialog.FolderButton()->click();
  dialog.AlarmFileButton()->click();
  EXPECT_EQ(dialog.FolderEdit()->text(), "/mnt/cam");
  EXPECT_EQ(dialog.AlarmFileEdit()->text(), "/snd/other.wav");
  dialog.PlayButton()->click();
  EXPECT_EQ(played, (std::vector<std::string>{"/snd/ring.wav", "/snd/other.wav"}));
  dialog.AlarmFileEdit()->clear();
  dialog.PlayButton()->click();
  EXPECT_EQ(played.size(), 2u);

  struct Bad {
    QLineEdit* edit;
    const char* text;
    const char* message;
  };
  // Each text lies just outside its range: 301 over 300, 299 under 300, 4 under 5.
  const Bad bad[] = {
      {dialog.TimeoutEdit(), "301", "Please enter an integer between 1 and 300."},
      {dialog.MinFreeSpaceEdit(), "299", "Please enter an integer between 300 and 256000."},
      {dialog.FileLengthEdit(), "4", "Please enter an integer between 5 and 60."},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    // The good text goes back at the end of the round, so the next round has a single bad field
    // and exactly one message.
    const QString good = b.edit->text();
    b.edit->setText(QString::fromLatin1(b.text));
    messages_.clear();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(messages_, (std::vector<std::string>{b.message}));
    EXPECT_EQ(dialog.focusWidget(), b.edit);
    EXPECT_EQ(b.edit->selectedText(), QString::fromLatin1(b.text));
    b.edit->setText(good);
  }
  // Refused attempts must leave the file as it was.
  EXPECT_EQ(ReadFileBytes(file_), kFile);

  dialog.MinFreeSpaceEdit()->setText(QStringLiteral("300"));  // the label says 400
  dialog.RecordModeCombo()->setCurrentIndex(0);
  dialog.ShowUpCheck()->setChecked(true);
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // accept filled values; StorePreferences also writes them to the file, as the reload below finds
  // them without a call to Save. The flags mark what differs: the folder, free space 1024 to 300,
  // and record mode 1 to 0.
  const auto changes = settings_.StorePreferences(values);
  EXPECT_TRUE(changes.storage_folder && changes.min_free_space && changes.recording);
  CRemoteSettings back;
  back.Load(file_, data_);
  EXPECT_EQ(back.sStoragePath, "/mnt/cam");
  EXPECT_EQ(back.nMinFreeSpace, 300);
  EXPECT_EQ(back.nRecordType, 0);
  EXPECT_EQ(back.fShowUp, 1);
  // Cleared above, and an empty path is stored as such.
  EXPECT_EQ(back.sAlarmFile, "");
  EXPECT_EQ(back.nTimeout, 7);
}

TEST_F(ViewerDialogsTest, PlayIsOffWithoutASoundPort) {
  RemotePreferencesValues values = settings_.PreferencesValues();
  // The folder, file and sound callbacks are left out; with nothing to play through, the button is
  // disabled.
  CRemotePreferencesDlg dialog(values, Language(), Recorder());
  EXPECT_FALSE(dialog.PlayButton()->isEnabled());
}

}  // namespace

// Widgets need a QApplication, so the runner is told to create that type.
int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
