/*
 * Plays the user on the station's settings dialogs, then checks the values, messages and focus
 * that result. Some tests build a dialog directly over its values. Those on RunnerTest let the
 * settings runner open it modally over a settings file, and look at the settings and that file
 * afterwards. A modal dialog blocks whoever opened it, so the user's part is queued on a timer
 * first and runs inside the dialog's event loop. Expected messages are collected in a list instead
 * of being shown.
 */
#include "station/dialogs/preferences_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/log_file.h"
#include "station/core/settings.h"
#include "station/dialogs/event_notify_dialog.h"
#include "station/dialogs/mail_ftp_dialogs.h"
#include "station/dialogs/preferences_form.h"
#include "station/dialogs/remote_access_dialog.h"
#include "station/dialogs/settings_dialogs.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/message_box.h"

namespace {

namespace fs = std::filesystem;
using halv::CompressorLists;
using halv::PreferencesValues;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;

// Built at the first call and kept until the program ends, so the reference stays valid for any
// dialog made from it.
const CLanguage& Language() {
  static const CLanguage language(halv::OstravaneStringTable());
  return language;
}

// The numbers are within the form's bounds, 1024 in 300 to 256000 and 5 in 1 to 60, so a refusal
// comes from the field a test edits.
PreferencesValues Stored() {
  PreferencesValues v;
  v.storagePath = "/srv/cam";
  v.nMinFreeSpace = 1024;
  v.nFileLength = 5;
  v.bRecycle = 1;
  v.videoCompressor = "QV Video Encoder";
  v.audioCompressor = "PCM";
  v.videoQuality = 80;
  v.nRecordingType = 1;
  v.fHasMask = 1;
  v.password = "secret";
  v.rendererType = 2;
  return v;
}

// Stored() names the second entry of each list, so a combo that merely showed its first entry
// would fail the opening test. The flag says that there is a sound source.
const CompressorLists kLists{{"x264 Encoder", "QV Video Encoder"}, {"GSM 6.10", "PCM"}, true};

// The dialog with its messages recorded instead of shown.
struct Shown {
  std::vector<std::string> messages;
  // Left empty, it plays a user who backs out of choosing a folder: the callback then answers
  // false.
  std::string folder_to_choose;

  // The dialog calls back into this object and writes to `values` on OK, so both must outlive it.
  // Locals declared before the dialog do, as they are destroyed after it.
  std::unique_ptr<CPreferencesDlg> Open(PreferencesValues& values,
                                        const CompressorLists& lists = kLists) {
    auto dialog = std::make_unique<CPreferencesDlg>(
        values, lists, Language(),
        [this](QWidget*, const std::string& message) { messages.push_back(message); },
        [this](std::string& out) {
          out = folder_to_choose;
          return !out.empty();
        });
    // show() returns at once, unlike exec(), so a test can work on the dialog directly without a
    // timer.
    dialog->show();
    return dialog;
  }
};

TEST(PreferencesDialogTest, OpensWithTheCurrentValues) {
  PreferencesValues values = Stored();
  Shown shown;
  const auto dialog = shown.Open(values);
  EXPECT_EQ(dialog->StoragePathEdit()->text(), "/srv/cam");
  EXPECT_EQ(dialog->MinFreeSpaceEdit()->text(), "1024");
  EXPECT_EQ(dialog->FileLengthEdit()->text(), "5");
  EXPECT_EQ(dialog->VideoCompressorCombo()->currentText(), "QV Video Encoder");
  EXPECT_EQ(dialog->AudioCompressorCombo()->currentText(), "PCM");
  EXPECT_TRUE(dialog->AudioCompressorCombo()->isEnabled());
  EXPECT_EQ(dialog->QualitySlider()->value(), 80);
  EXPECT_EQ(dialog->QualityEdit()->text(), "80");
  // nRecordingType is the index in this combo, and entry 1 is event recording.
  EXPECT_EQ(dialog->RecordingModeCombo()->currentText(), "Event recording");
  EXPECT_EQ(dialog->RendererCombo()->currentText(), "General Display Card");
  EXPECT_TRUE(dialog->HasMaskCheck()->isChecked());
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
  // text() gives the real text even while the edit displays it masked.
  EXPECT_EQ(dialog->PasswordEdit()->text(), "secret");
  // Both sub-dialogs can be opened.
  EXPECT_TRUE(dialog->ScheduleButton()->isEnabled());
  EXPECT_TRUE(dialog->IpChangeMailButton()->isEnabled());
}

// Every control of `dialog` is shown whole inside it, and it fits a small screen. With
// HALV_DIALOG_SHOT set (a folder), the dialog's picture is saved there as `name`.png to be looked
// at.
void ExpectLaidOut(QDialog& dialog, const char* name) {
  dialog.show();
  // The layout is settled only after the events that show() queued have run.
  QApplication::processEvents();
  const QRect inside = dialog.rect();
  EXPECT_LE(dialog.width(), 800);
  EXPECT_LE(dialog.height(), 600);
  // The search goes through all levels, so controls nested in other widgets are found as well.
  const QList<QWidget*> children = dialog.findChildren<QWidget*>();
  // Without children the loop would check nothing and the test would pass.
  ASSERT_FALSE(children.isEmpty());
  for (const QWidget* child : children) {
    const bool control = qobject_cast<const QAbstractButton*>(child) != nullptr ||
                         qobject_cast<const QLabel*>(child) != nullptr ||
                         qobject_cast<const QLineEdit*>(child) != nullptr ||
                         qobject_cast<const QComboBox*>(child) != nullptr;
    // Hidden controls are not laid out for the user, and widgets of other kinds, such as the
    // quality slider, are not measured here.
    if (!control || !child->isVisible()) continue;
    // Names the control in a failure by its class and text. A combo box has no "text" property,
    // which gives an empty string.
    SCOPED_TRACE(child->metaObject()->className() + std::string(" ") +
                 child->property("text").toString().toStdString());
    // A child's own position counts from its direct parent. mapTo turns it into the dialog's
    // coordinates, which is what `inside` is in.
    const QRect where(child->mapTo(&dialog, QPoint(0, 0)), child->size());
    EXPECT_TRUE(inside.contains(where));
    // Below its minimum size hint a control can cut off its own text, even when it lies fully
    // inside the dialog.
    EXPECT_GE(child->width(), child->minimumSizeHint().width());
    EXPECT_GE(child->height(), child->minimumSizeHint().height());
  }
  if (const QByteArray folder = qgetenv("HALV_DIALOG_SHOT"); !folder.isEmpty()) {
    EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png"));
  }
}

TEST(SettingsDialogsTest, EveryControlIsShownWholeAndTheDialogsFitTheScreen) {
  {
    SCOPED_TRACE("Preferences");
    PreferencesValues values = Stored();
    // A long path, so that the check also covers an edit whose text may not fit.
    values.storagePath = "/home/someone/recordings/camera-one";
    Shown shown;
    // The dialog is held by a temporary that lives to the end of this statement, thus for the
    // whole call.
    ExpectLaidOut(*shown.Open(values), "preferences");
  }
  {
    SCOPED_TRACE("Remote access");
    halv::RemoteAccessValues values;
    values.nCastrellePort = 81;
    values.nConnectionLimit = 16;
    values.nWebPort = 80;
    values.nWebWidth = 320;
    // No message handler is needed, as the dialog is only shown and never accepted.
    CRemoteAccessDlg dialog(values, Language(), {});
    ExpectLaidOut(dialog, "remote_access");
  }
  {
    SCOPED_TRACE("Event notification");
    halv::NotificationValues values;
    values.sAlarmFile = "/usr/share/sounds/alarm/siren-long.wav";
    values.sProgram = "/usr/local/bin/on-motion";
    CEventNotifyDlg dialog(values, Language(), {});
    ExpectLaidOut(dialog, "event_notify");
  }
  // One dialog class serves both kinds of mail settings. Each mode gets a picture name of its own,
  // or the second would overwrite the first.
  for (const auto mode :
       {CEmailSettingsDlg::Mode::kEventMail, CEmailSettingsDlg::Mode::kIpChangeMail}) {
    SCOPED_TRACE("E-mail settings");
    CEmailSettings mail;
    mail.m_sServer = "smtp.example.org";
    CEmailSettingsDlg dialog(mail, mode, Language(), {});
    ExpectLaidOut(dialog, mode == CEmailSettingsDlg::Mode::kEventMail ? "email" : "email_ip");
  }
  {
    SCOPED_TRACE("FTP settings");
    CFtpSettings ftp;
    CFtpSettingsDlg dialog(ftp, Language(), {});
    ExpectLaidOut(dialog, "ftp");
  }
}

TEST(PreferencesDialogTest, WithoutASoundSourceTheAudioCompressorIsOffAndKept) {
  PreferencesValues values = Stored();
  Shown shown;
  // The list of audio compressors is empty and the flag says there is no sound source. OK must
  // still keep the stored "PCM" and not replace it with an empty choice.
  const auto dialog = shown.Open(values, {{"QV Video Encoder"}, {}, false});
  EXPECT_FALSE(dialog->AudioCompressorCombo()->isEnabled());
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(values.audioCompressor, "PCM");
}

TEST(PreferencesDialogTest, RefusedInputShowsTheMessageAndKeepsTheDialogOpenAtThatField) {
  struct Case {
    const char* name;
    QLineEdit* (CPreferencesDlg::*field)() const;
    const char* text;
    const char* message;
  };
  // Nine letters fit the edit, but their 18 bytes do not fit the streaming server.
  const std::string too_many_bytes = halv::PasswordTooLongText(18);
  const Case cases[] = {
      {"free 299", &CPreferencesDlg::MinFreeSpaceEdit, "299",
       "Please enter an integer between 300 and 256000."},
      {"password of 18 bytes", &CPreferencesDlg::PasswordEdit,
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
       too_many_bytes.c_str()},
      {"length 61", &CPreferencesDlg::FileLengthEdit, "61",
       "Please enter an integer between 1 and 60."},
      {"length empty", &CPreferencesDlg::FileLengthEdit, "", "Please enter an integer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesValues values = Stored();
    Shown shown;
    const auto dialog = shown.Open(values);
    QLineEdit* edit = ((*dialog).*c.field)();
    // The 18 bytes become nine characters, below the edit's limit of 16, so the text goes in whole
    // and is refused only on OK.
    edit->setText(QString::fromUtf8(c.text));
    dialog->StoragePathEdit()->setFocus();  // the focus elsewhere when OK is pressed
    // Clicks the real button instead of calling accept(), so its connection to the dialog is
    // tested as well.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(shown.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), edit);
    // The refused text is selected, so the user's next typing replaces it. For the empty length
    // both sides are empty.
    EXPECT_EQ(edit->selectedText(), edit->text());
    // Nothing was written, including the fields that were valid.
    EXPECT_EQ(values, Stored());
  }
}

TEST(PreferencesDialogTest, APasswordOfSeventeenCharactersCannotBeTyped) {
  PreferencesValues values = Stored();
  Shown shown;
  const auto dialog = shown.Open(values);
  // The stored password would otherwise take up six of the sixteen places.
  dialog->PasswordEdit()->clear();
  // insert() goes through the edit's length limit: of the 17 letters, "q" is dropped.
  dialog->PasswordEdit()->insert(QStringLiteral("abcdefghijklmnopq"));
  EXPECT_EQ(dialog->PasswordEdit()->text(), QStringLiteral("abcdefghijklmnop"));
}

TEST(PreferencesDialogTest, OkWritesTheEditsBackAndTheSliderShowsItsPosition) {
  PreferencesValues values = Stored();
  Shown shown;
  // The folder callback now answers true with this path, as if the user had picked it.
  shown.folder_to_choose = "/media/disk";
  const auto dialog = shown.Open(values);
  dialog->BrowseButton()->click();
  EXPECT_EQ(dialog->StoragePathEdit()->text(), "/media/disk");
  dialog->QualitySlider()->setValue(33);
  EXPECT_EQ(dialog->QualityEdit()->text(), "33");
  dialog->FileLengthEdit()->setText("60");
  // Entry 0 is "x264 Encoder". The compressor is stored by its name, while the recording mode in
  // the next line is stored by its index.
  dialog->VideoCompressorCombo()->setCurrentIndex(0);
  dialog->RecordingModeCombo()->setCurrentIndex(3);
  dialog->HasMaskCheck()->setChecked(false);
  dialog->accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(shown.messages.empty());
  // Starting from the stored values and changing six fields also shows that OK left the others
  // alone, such as the free space and the password.
  PreferencesValues expected = Stored();
  expected.storagePath = "/media/disk";
  expected.videoQuality = 33;
  expected.nFileLength = 60;
  expected.videoCompressor = "x264 Encoder";
  expected.nRecordingType = 3;
  expected.fHasMask = 0;
  EXPECT_EQ(values, expected);
}

// The effects of a confirmed Preferences dialog, as far as these tests look: none are needed.
class QuietEffects : public halv::ISettingsEffects {
 public:
  // A fixed answer: the setters below ignore their arguments, so nothing set through them shows up
  // here.
  halv::CaptureChoices CurrentCaptureChoices() const override {
    return {"QV Video Encoder", "PCM", 80, 0};
  }
  void SetRecordFileLength(int) override {}
  void SetRecordAudio(int) override {}
  void SetCompressors(const std::string&, const std::string&) override {}
  void SetVideoQuality(int) override {}
  void SetRendererType(int) override {}
  void SetMinimumFree(int) override {}
  void SetRecycle(int) override {}
  void SetStorageFolder(const std::string&) override {}
  void WebStop() override {}
  void WebSetPassword(const std::string&) override {}
  // Starting succeeds, yet WebServiceEnabled() and IsRecordingOn() go on answering false. The
  // class keeps no state, so no call influences a later answer.
  bool WebStart() override { return true; }
  bool WebServiceEnabled() const override { return false; }
  void WebConfigure(int, int, int) override {}
  void StreamSetPassword(int, const std::string&) override {}
  void PostStreamServer(halv::StreamServerPost, int) override {}
  void RequestRelogin() override {}
  void SetLoggedIn(int) override {}
  void SetIpCheckTimer(bool) override {}
  bool IsRecordingOn() const override { return false; }
  void SetWaitCursor(bool) override {}
  void ApplyRecordingMode(int, int) override {}
  void ReselectDevices() override {}
  void SetMailServer(const std::string&, const std::string&, const std::string&,
                     const halv::MailTls&) override {}
  void RecreateFtpUploader() override {}
  void SetFtpUploader(int) override {}
  void LogOption(int) override {}
  void ShowMessage(std::string_view, int) override {}
};

// Length 5 and mask 0 are what the cancel test expects to find again. Keys for mail, FTP and
// remote access are left out.
constexpr const char* kIni =
    "[Preference]\nfHasMask=0\nnMinFreeSpace=1024\nsStoragePath=/srv/cam\nnFileLength=5\n"
    "nRecordingType=1\n";

// The station's dialogs run by the settings runner on a settings file, the user played by
// `act` once the modal dialog is up.
class RunnerTest : public halv::testing::IsolatedEnvTest {
 protected:
  // The base class is constructed first, so data_home_ is ready when ini_ is built from it.
  RunnerTest() : ini_(data_home_ / "halvorantis.Ini") {
    // EXPECT_ is used since gtest's ASSERT_ macros cannot stand in a constructor. The file must
    // exist before the settings are loaded from it.
    EXPECT_TRUE(WriteFileBytes(ini_, kIni));
    settings_.Load(ini_, data_home_);
    CLogFile::Open(data_home_ / "Ostravane.Log");
    // Logging has to be on, or looking for a password in the log would prove nothing.
    CLogFile::Enable(true);
  }
  // Runs before the base class's destructor, so the log is closed before the test environment is
  // taken down.
  ~RunnerTest() override { CLogFile::Close(); }

  // Runs Preferences modally and returns the runner's result. `act` has to close the dialog, by
  // reject() or an accept() that is not refused, because the runner does not return before that.
  int RunPreferences(std::function<void(CPreferencesDlg&)> act) {
    halv::StationSettingsDialogs::Options options;
    options.compressors = [] { return kLists; };
    options.show_message = [this](QWidget*, const std::string& m) { messages_.push_back(m); };
    options.choose_folder = [](std::string&) { return false; };
    halv::StationSettingsDialogs dialogs(Language(), std::move(options));
    bool acted = false;
    // Bounded: the dialog is up within a few event-loop turns.
    std::function<void(int)> poll = [&](int left) {
      // With no modal window up, or one of another type, the cast gives null and the search is
      // repeated 10 ms later. After 200 repeats, about two seconds, it gives up.
      if (auto* dialog = dynamic_cast<CPreferencesDlg*>(QApplication::activeModalWidget())) {
        acted = true;
        act(*dialog);
      } else if (left > 0) {
        // `left` is copied, as this call has already returned when the timer fires.
        QTimer::singleShot(10, [&poll, left] { poll(left - 1); });
      }
    };
    // Only queues the call. It must come before the runner starts, because no code after that line
    // runs until the dialog is closed.
    QTimer::singleShot(0, [&poll] { poll(200); });
    halv::SettingsRunner runner(settings_, dialogs, effects_);
    const int result = runner.RunPreferences();
    // Tells a dialog that was played from one that never came up, which the result alone might not
    // show.
    EXPECT_TRUE(acted);
    return result;
  }

  fs::path ini_;
  CSettings settings_;
  QuietEffects effects_;
  std::vector<std::string> messages_;
};

TEST_F(RunnerTest, CancelAfterEditsLeavesTheSettingsFileByteForByte) {
  const std::string before = ReadFileBytes(ini_);
  // Each edit is valid and differs from the file, 5 to 30 and 0 to 1, so taking any of them over
  // would show.
  const int result = RunPreferences([](CPreferencesDlg& dialog) {
    dialog.FileLengthEdit()->setText("30");
    dialog.HasMaskCheck()->setChecked(true);
    dialog.PasswordEdit()->setText("new one");
    dialog.reject();
  });
  EXPECT_EQ(result, IDCANCEL);
  // Comparing the bytes also catches a file rewritten with equal values in another layout.
  EXPECT_EQ(ReadFileBytes(ini_), before);
  EXPECT_EQ(settings_.m_nFileLength, 5);
  EXPECT_EQ(settings_.m_fHasMask, 0);
}

TEST_F(RunnerTest, OkAfterARefusalWritesTheSettingsAndNeverLogsThePassword) {
  // Odd enough not to turn up by chance: finding it in the file or the log means it was written
  // there as it is.
  const std::string password = "Pw-7731-unique";
  const int result = RunPreferences([&](CPreferencesDlg& dialog) {
    dialog.FileLengthEdit()->setText("61");
    dialog.accept();  // refused: stays open
    EXPECT_TRUE(dialog.isVisible());
    dialog.FileLengthEdit()->setText("30");
    dialog.HasMaskCheck()->setChecked(true);
    dialog.PasswordEdit()->setText(QString::fromStdString(password));
    dialog.accept();
  });
  EXPECT_EQ(result, IDOK);
  // One message in all, so the second accept() was not refused.
  EXPECT_EQ(messages_, std::vector<std::string>{"Please enter an integer between 1 and 60."});
  EXPECT_EQ(settings_.m_nFileLength, 30);
  EXPECT_EQ(settings_.GetPassword(), password);
  const std::string file = ReadFileBytes(ini_);
  // Shows that the file was really rewritten, which gives the missing password in the next check
  // its meaning.
  EXPECT_NE(file.find("nFileLength=30"), std::string::npos);
  EXPECT_EQ(file.find(password), std::string::npos) << "stored protected";
  const std::string log = ReadFileBytes(data_home_ / "Ostravane.Log");
  EXPECT_EQ(log.find(password), std::string::npos);
}

TEST(RemoteAccessDialogTest, ARefusedLimitKeepsTheDialogOpenAndOkWritesBack) {
  halv::RemoteAccessValues values;
  values.fCastrelleEnable = 1;
  values.nCastrellePort = 81;
  values.nConnectionLimit = 16;
  values.nWebPort = 8080;
  // 640 x 480 is not among the sizes offered, so the combo opens with nothing selected.
  values.nWebWidth = 640;
  values.nWebHeight = 480;
  const halv::RemoteAccessValues stored = values;
  std::vector<std::string> messages;
  CRemoteAccessDlg dialog(values, Language(),
                          [&](QWidget*, const std::string& m) { messages.push_back(m); });
  dialog.show();
  EXPECT_EQ(dialog.StreamPortEdit()->text(), "81");
  EXPECT_EQ(dialog.PictureSizeCombo()->currentIndex(), -1);
  EXPECT_EQ(dialog.PictureSizeCombo()->itemText(0), "Original video size");

  dialog.ConnectionLimitEdit()->setText("17");
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(messages,
            std::vector<std::string>{"The maximum number of connections must be from 1 to 16."});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), dialog.ConnectionLimitEdit());
  // The refused OK changed nothing, although the other fields were fine.
  EXPECT_EQ(values, stored);

  // Goes on with the same dialog, as a user would after the message.
  dialog.ConnectionLimitEdit()->setText("4");
  dialog.WebEnableCheck()->setChecked(true);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The size stays 640 x 480 in the expected values: an empty selection must not overwrite it.
  halv::RemoteAccessValues expected = stored;
  expected.nConnectionLimit = 4;
  expected.fWebEnable = 1;
  EXPECT_EQ(values, expected);
}

TEST_F(RunnerTest, CancelledRemoteAccessLeavesTheSettingsFileByteForByte) {
  const std::string before = ReadFileBytes(ini_);
  // The file has no key for the port, so the value that loading gave is noted for the comparison.
  const int port_before = settings_.m_nCastrellePort;
  halv::StationSettingsDialogs::Options options;
  options.show_message = [this](QWidget*, const std::string& m) { messages_.push_back(m); };
  halv::StationSettingsDialogs dialogs(Language(), std::move(options));
  bool acted = false;
  std::function<void(int)> poll = [&](int left) {
    if (auto* dialog = dynamic_cast<CRemoteAccessDlg*>(QApplication::activeModalWidget())) {
      acted = true;
      dialog->StreamPortEdit()->setText("9000");
      // Another valid edit, like the port before it, so reject() alone keeps the two out of the
      // settings.
      dialog->PictureSizeCombo()->setCurrentIndex(3);
      dialog->reject();
    } else if (left > 0) {
      QTimer::singleShot(10, [&poll, left] { poll(left - 1); });
    }
  };
  QTimer::singleShot(0, [&poll] { poll(200); });
  halv::SettingsRunner runner(settings_, dialogs, effects_);
  EXPECT_EQ(runner.RunRemoteAccess(), IDCANCEL);
  EXPECT_TRUE(acted);
  EXPECT_EQ(ReadFileBytes(ini_), before);
  EXPECT_EQ(settings_.m_nCastrellePort, port_before);
}

// The Event notification dialog run by the runner; `act` plays the user on whatever modal
// dialog is up (the notification dialog, then its sub-dialogs), bounded like the others.
int RunNotifications(halv::SettingsRunner& runner,
                     const std::function<void(CEventNotifyDlg&)>& act) {
  bool acted = false;
  std::function<void(int)> poll = [&](int left) {
    if (auto* dialog = dynamic_cast<CEventNotifyDlg*>(QApplication::activeModalWidget())) {
      acted = true;
      // `act` may open sub-dialogs from here. It runs inside this dialog's event loop and must
      // close the dialog at the end.
      act(*dialog);
    } else if (left > 0) {
      QTimer::singleShot(10, [&poll, left] { poll(left - 1); });
    }
  };
  QTimer::singleShot(0, [&poll] { poll(200); });
  const int result = runner.RunEventNotifications();
  EXPECT_TRUE(acted);
  return result;
}

// Plays the user on the next modal sub-dialog of type `Dialog` once `open` opened it.
template <typename Dialog>
void OnSubDialog(const std::function<void()>& open, const std::function<void(Dialog&)>& act) {
  // Used from within the `act` of an outer dialog, so two modal loops are nested.
  // activeModalWidget() then gives the inner dialog, and `act` has to close it for `open` to
  // return.
  bool acted = false;
  std::function<void(int)> poll = [&](int left) {
    if (auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget())) {
      acted = true;
      act(*dialog);
    } else if (left > 0) {
      QTimer::singleShot(10, [&poll, left] { poll(left - 1); });
    }
  };
  QTimer::singleShot(0, [&poll] { poll(200); });
  // Typically a click on a button that does not return until the sub-dialog has closed, which is
  // why the search is queued beforehand.
  open();
  EXPECT_TRUE(acted);
}

TEST_F(RunnerTest, CancelledNotificationsLeaveTheSettingsAndTheFileByteForByte) {
  // Brings the hand-written file into the form Save() gives it. Otherwise the save at the end
  // could change the bytes even with equal settings.
  settings_.Save();
  const std::string before = ReadFileBytes(ini_);
  const CEmailSettings mail_before = settings_.m_email;
  halv::StationSettingsDialogs dialogs(Language(), {});
  halv::SettingsRunner runner(settings_, dialogs, effects_);
  const int result = RunNotifications(runner, [](CEventNotifyDlg& dialog) {
    dialog.AlarmCheck()->setChecked(true);
    dialog.AlarmFileEdit()->setText("/tmp/bell.wav");
    OnSubDialog<CEmailSettingsDlg>([&] { dialog.EmailSettingsButton()->click(); },
                                   [](CEmailSettingsDlg& mail) {
                                     mail.ToEdit()->setText("a@b");
                                     mail.FromEdit()->setText("c@d");
                                     mail.accept();
                                   });
    // OK of the mail dialog reaches the copy that the notification dialog holds. The settings
    // would get it only with OK of that dialog, which is rejected next.
    EXPECT_EQ(dialog.MailCopy().m_sTo, "a@b");
    dialog.reject();
  });
  EXPECT_EQ(result, IDCANCEL);
  // Cancel could leave the file alone and still have altered the settings in memory. Saving once
  // more would bring such a change into the file.
  EXPECT_EQ(settings_.Save(), 1);
  EXPECT_EQ(ReadFileBytes(ini_), before);
  EXPECT_EQ(settings_.m_bAlarm, 0);
  EXPECT_EQ(settings_.m_email, mail_before);
}

TEST_F(RunnerTest, OkTakesTheNotificationsOverAndThePasswordsAreStoredProtectedNeverLogged) {
  // The two passwords differ, so a mix-up between mail and FTP would be noticed.
  const std::string mail_password = "Mail-4410-unique";
  const std::string ftp_password = "Ftp-8812-unique";
  std::vector<std::string> messages;
  halv::StationSettingsDialogs::Options options;
  options.show_message = [&](QWidget*, const std::string& m) { messages.push_back(m); };
  halv::StationSettingsDialogs dialogs(Language(), std::move(options));
  halv::SettingsRunner runner(settings_, dialogs, effects_);
  const int result = RunNotifications(runner, [&](CEventNotifyDlg& dialog) {
    dialog.EmailCheck()->setChecked(true);
    OnSubDialog<CEmailSettingsDlg>(
        [&] { dialog.EmailSettingsButton()->click(); },
        [&](CEmailSettingsDlg& mail) {
          mail.ServerEdit()->setText("smtp.example.org");
          mail.FromEdit()->setText("cam@example.org");
          mail.ToEdit()->setText("guard.example.org");
          mail.accept();  // refused: no "@" in To
          EXPECT_TRUE(mail.isVisible());
          mail.ToEdit()->setText("guard@example.org");
          mail.PasswordEdit()->setText(QString::fromStdString(mail_password));
          mail.accept();
        });
    dialog.FtpCheck()->setChecked(true);
    OnSubDialog<CFtpSettingsDlg>(
        [&] { dialog.FtpSettingsButton()->click(); },
        [&](CFtpSettingsDlg& ftp) {
          ftp.AddressEdit()->setText("ftp.example.org/cam");
          ftp.PasswordEdit()->setText(QString::fromStdString(ftp_password));
          ftp.PictureCountEdit()->setText("4");
          ftp.accept();
        });
    // Takes over the two switches together with what both sub-dialogs left in this dialog's
    // copies.
    dialog.accept();
  });
  EXPECT_EQ(result, IDOK);
  // The one refusal came from the address without "@"; the later OKs passed without a message.
  EXPECT_EQ(messages, std::vector<std::string>{"The receiver address is not correct!"});
  EXPECT_EQ(settings_.m_bEmail, 1);
  EXPECT_EQ(settings_.m_email.m_sServer, "smtp.example.org");
  EXPECT_EQ(settings_.m_email.m_sTo, "guard@example.org");
  EXPECT_EQ(settings_.m_email.m_sPassword, mail_password);
  EXPECT_EQ(settings_.m_email.m_nToCount, 1);
  EXPECT_EQ(settings_.m_bFtp, 1);
  EXPECT_EQ(settings_.m_ftp.m_sFtp, "ftp.example.org/cam");
  EXPECT_EQ(settings_.m_ftp.m_sPassword, ftp_password);
  EXPECT_EQ(settings_.m_ftp.m_nPicNum, 4);

  EXPECT_EQ(settings_.Save(), 1);
  const std::string file = ReadFileBytes(ini_);
  // The receiver is stored readable. Finding it shows that the mail settings are in the file, so
  // the passwords are not missing merely because nothing was saved.
  EXPECT_NE(file.find("guard@example.org"), std::string::npos);
  const std::string log = ReadFileBytes(data_home_ / "Ostravane.Log");
  for (const std::string& password : {mail_password, ftp_password}) {
    SCOPED_TRACE(password);
    EXPECT_EQ(file.find(password), std::string::npos) << "stored protected";
    EXPECT_EQ(log.find(password), std::string::npos);
  }
  // settings_ still has the passwords in memory. Loading into a new object shows that the
  // protected form in the file can be turned back into them.
  CSettings again;
  again.Load(ini_, data_home_);
  EXPECT_EQ(again.m_email.m_sPassword, mail_password);
  EXPECT_EQ(again.m_ftp.m_sPassword, ftp_password);
}

}  // namespace

// The tests create widgets, which need a QApplication before the first one is made.
int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
