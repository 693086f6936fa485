/*
 * Drives the notification, mail and FTP dialogs, and the path from Preferences to the IP-change
 * mail, through their widgets and checks what reaches the caller's record. A test starts from a
 * known record, acts on boxes, edits and buttons as a user would, then compares the record with a
 * fresh copy carrying the expected changes, so a stray change elsewhere shows too. Messages, file
 * choices and sound come in as callbacks or fakes that log each request. A sub dialog blocks the
 * click that opens it, so the action inside it is put on a timer before that click.
 */
#include "station/dialogs/event_notify_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "station/dialogs/mail_ftp_dialogs.h"
#include "station/dialogs/preferences_dialog.h"
#include "station/dialogs/tests/preferences_harness.h"
#include "testing/qt_test_main.h"

namespace {

// The table is built on the first call and lives until the program ends, so a dialog can be given
// the reference without any question of lifetime.
const CLanguage& Language() {
  static const CLanguage language(halv::OstravaneStringTable());
  return language;
}

// Each call gives a new, equal record, so a test can change one and compare it with another. The
// flags mix 1 and 0, which lets a box wired to the wrong flag show up. m_nToCount is left alone
// here, and an accepted mail form is expected to set it to 1.
halv::NotificationValues Stored() {
  halv::NotificationValues v;
  v.bAlarm = 1;
  v.sAlarmFile = "/snd/bell.wav";
  v.bAlarmLoop = 0;
  v.bEmail = 1;
  v.mail.m_sServer = "mail.example.org";
  v.mail.m_sFrom = "cam@example.org";
  v.mail.m_sTo = "guard@example.org";
  v.mail.m_sPassword = "pw";
  v.mail.m_nPicNum = 2;
  v.mail.m_nSize = 1;
  v.bFtp = 0;
  v.ftp.m_sFtp = "ftp.example.org";
  v.ftp.m_nPicNum = 3;
  v.fExecProgram = 1;
  v.sProgram = "/usr/bin/true";
  v.fShowOstravan = 0;
  return v;
}

// Looks the button box up by type, so the dialog must hold one with an OK button. click() runs the
// connected slots before it returns, so the result and any message can be checked on the next
// line.
void PressOk(QDialog& dialog) {
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

TEST(EventNotifyDialogTest, OpensWithTheValuesAndOkWritesTheEditsBack) {
  halv::NotificationValues values = Stored();
  std::vector<CEventNotifyDlg::FileKind> asked;
  // The empty argument is the message callback, as no message is expected here. The last argument
  // stands in for the file chooser: path comes in with the current text and goes out with the
  // choice, and the return value tells whether anything was chosen.
  CEventNotifyDlg dialog(values, Language(), {},
                         [&](CEventNotifyDlg::FileKind kind, std::string& path) {
                           asked.push_back(kind);
                           // Returning false plays a cancelled chooser. The program path must then
                           // stay "/usr/bin/true", which is why sProgram is missing from the
                           // changes to expected below.
                           if (kind == CEventNotifyDlg::FileKind::kProgram) return false;
                           EXPECT_EQ(path, "/snd/bell.wav");  // starts from the edit
                           path = "/snd/siren.wav";
                           return true;
                         });
  dialog.show();
  EXPECT_TRUE(dialog.AlarmCheck()->isChecked());
  EXPECT_EQ(dialog.AlarmFileEdit()->text(), "/snd/bell.wav");
  EXPECT_FALSE(dialog.LoopCheck()->isChecked());
  EXPECT_TRUE(dialog.EmailCheck()->isChecked());
  EXPECT_FALSE(dialog.FtpCheck()->isChecked());
  EXPECT_TRUE(dialog.ExecCheck()->isChecked());
  EXPECT_EQ(dialog.ProgramEdit()->text(), "/usr/bin/true");
  EXPECT_FALSE(dialog.ShowUpCheck()->isChecked());
  // No player given: the button cannot be pressed.
  EXPECT_FALSE(dialog.PlayButton()->isEnabled());

  // The order of these two clicks is the order that asked is compared with after OK.
  dialog.AlarmBrowseButton()->click();
  dialog.ProgramBrowseButton()->click();  // nothing chosen: the edit stays
  dialog.LoopCheck()->setChecked(true);
  dialog.FtpCheck()->setChecked(true);
  dialog.ExecCheck()->setChecked(false);
  EXPECT_EQ(values, Stored()) << "nothing written before OK";
  PressOk(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(asked, (std::vector{CEventNotifyDlg::FileKind::kAlarmSound,
                                CEventNotifyDlg::FileKind::kProgram}));
  // Four fields differ from the stored record: the browsed sound file, loop 0 to 1, FTP 0 to 1 and
  // program 1 to 0. Comparing the whole record also proves that the mail and FTP settings came
  // through OK unchanged.
  halv::NotificationValues expected = Stored();
  expected.sAlarmFile = "/snd/siren.wav";
  expected.bAlarmLoop = 1;
  expected.bFtp = 1;
  expected.fExecProgram = 0;
  EXPECT_EQ(values, expected);
}

TEST(EventNotifyDialogTest, CancelInASubDialogLeavesTheDialogsCopy) {
  halv::NotificationValues values = Stored();
  CEventNotifyDlg dialog(values, Language(), {});
  dialog.show();
  struct Case {
    const char* name;
    QPushButton* button;
  };
  for (const Case& c :
       {Case{"mail", dialog.EmailSettingsButton()}, Case{"ftp", dialog.FtpSettingsButton()}}) {
    SCOPED_TRACE(c.name);
    bool acted = false;
    // Waits for the sub dialog from inside its own event loop, since the test's code stands still
    // in click() meanwhile. Each miss tries again 10 ms later with a count one lower, so starting
    // from 200 it gives up after about two seconds. The lambda calls itself through the
    // std::function, which is why poll is captured by reference.
    std::function<void(int)> poll = [&](int left) {
      QWidget* modal = QApplication::activeModalWidget();
      // The outer dialog is ruled out, so the overwriting and the reject() below can land on the
      // sub dialog alone.
      if (modal != nullptr && modal != &dialog) {
        acted = true;
        // Every edit gets a text that differs from the stored one, so any field that leaked
        // through Cancel would show in the comparison after the loop.
        for (QLineEdit* edit : modal->findChildren<QLineEdit*>()) edit->setText("x@y");
        static_cast<QDialog*>(modal)->reject();
      } else if (left > 0) {
        QTimer::singleShot(10, [&poll, left] { poll(left - 1); });
      }
    };
    // Must be queued before the click: the sub dialog's loop is what runs the timer, and click()
    // comes back after that loop has ended.
    QTimer::singleShot(0, [&poll] { poll(200); });
    c.button->click();
    // Without this check the test would also pass if the button opened nothing, as the copies
    // would be unchanged then too.
    EXPECT_TRUE(acted);
  }
  EXPECT_EQ(dialog.MailCopy(), Stored().mail);
  EXPECT_EQ(dialog.FtpCopy(), Stored().ftp);
}

// A sound player that remembers what it was asked and ends its sound when the test says.
struct FakeSound {
  // Kept apart from the player so that the log and the counts can still be read once the dialog
  // has destroyed its player. The callback in ended is the test's handle for finishing a sound:
  // Play fills it and Stop empties it.
  std::vector<std::string> calls;
  halv::ISoundPreview::Ended ended;
  bool refuse = false;
  int made = 0;
  int alive = 0;
};

// Holds a reference, so the FakeSound must outlive the player. The constructor and destructor keep
// alive equal to the number of players that exist at the moment.
class FakeSoundPreview : public halv::ISoundPreview {
 public:
  explicit FakeSoundPreview(FakeSound& fake) : fake_(fake) { ++fake_.alive; }
  ~FakeSoundPreview() override { --fake_.alive; }
  bool Play(const std::filesystem::path& file, Ended ended) override {
    // Logged before the refusal is looked at, so a refused attempt appears in calls as well.
    fake_.calls.push_back("Play " + file.string());
    if (fake_.refuse) return false;
    fake_.ended = std::move(ended);
    return true;
  }
  void Stop() override {
    fake_.calls.push_back("Stop");
    // A stopped sound has no end left to report, so the callback goes. The next Play has to bring
    // its own.
    fake_.ended = nullptr;
  }

 private:
  FakeSound& fake_;
};

// Counts in made each time a player is asked for, while alive counts those still there. The
// returned function keeps a reference to fake, which must outlive it.
halv::MakeSoundPreview FakeMaker(FakeSound& fake) {
  return [&fake] {
    ++fake.made;
    return std::make_unique<FakeSoundPreview>(fake);
  };
}

// "&Play" plays the file in the edit and stays down while it plays; a second press stops it; a
// sound that ends or fails puts it up again, and one that cannot be played says so.
TEST(EventNotifyDialogTest, PlayPlaysTheEditsFileAndAPressWhilePlayingStops) {
  halv::NotificationValues values = Stored();
  std::vector<std::string> messages;
  FakeSound fake;
  const halv::NotificationValues before = values;
  {
    // The block around the dialog ends its life before made and alive are read below.
    CEventNotifyDlg dialog(
        values, Language(),
        [&](QWidget*, const std::string& message) { messages.push_back(message); }, {},
        FakeMaker(fake));
    dialog.show();
    QPushButton* play = dialog.PlayButton();
    ASSERT_TRUE(play->isEnabled());
    EXPECT_TRUE(play->toolTip().isEmpty());

    // The path as it stands in the edit, not as stored.
    dialog.AlarmFileEdit()->setText("/snd/siren.wav");
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"Play /snd/siren.wav"}));
    EXPECT_TRUE(play->isChecked());
    // The button is down at this point, so the same click now means stop. The log must end with
    // "Stop" and no second Play.
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(fake.calls.back(), "Stop");
    EXPECT_FALSE(play->isChecked());

    // Ends by itself: the button comes up, nothing is said.
    QTest::mouseClick(play, Qt::LeftButton);
    // Stop emptied the callback a moment ago, so finding one here proves that this press started a
    // new Play.
    ASSERT_TRUE(fake.ended);
    // The argument tells whether the sound failed: false is a normal end and stays silent, true
    // further down brings the message.
    fake.ended(false);
    EXPECT_FALSE(play->isChecked());
    EXPECT_TRUE(messages.empty());

    // Not a sound after all: up, and the message.
    QTest::mouseClick(play, Qt::LeftButton);
    fake.ended(true);
    EXPECT_FALSE(play->isChecked());
    EXPECT_EQ(messages, (std::vector<std::string>{"Cannot play the sound file!"}));

    // Refused at once: the same message, the button stays up.
    fake.refuse = true;
    // Play returns false here and no callback is stored, so the dialog has to report from the
    // return value. That makes the second message, after the one from ended(true).
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(play->isChecked());
    EXPECT_EQ(messages.size(), 2u);

    // An empty path plays nothing.
    fake.refuse = false;
    // The count is taken before the press because an empty path must not reach the player at all,
    // neither as Play nor as Stop.
    const size_t calls = fake.calls.size();
    dialog.AlarmFileEdit()->clear();
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(fake.calls.size(), calls);
    EXPECT_FALSE(play->isChecked());

    // Closing the dialog stops a sound that still plays; the values are untouched by playing.
    dialog.AlarmFileEdit()->setText("/snd/siren.wav");
    QTest::mouseClick(play, Qt::LeftButton);
    dialog.reject();
    EXPECT_EQ(fake.calls.back(), "Stop");
    EXPECT_EQ(values, before);
  }
  // Five presses above reached Play, the refused one included, and all of them went through the
  // same player.
  EXPECT_EQ(fake.made, 1) << "one player for the dialog's life";
  EXPECT_EQ(fake.alive, 0) << "and it goes with the dialog";

  // Without a player the button does not offer to play.
  CEventNotifyDlg silent(values, Language(), {});
  EXPECT_FALSE(silent.PlayButton()->isEnabled());
}

TEST(MailFtpDialogsTest, RefusedInputShowsTheSuitesMessageAndStaysOpenAtThatField) {
  struct Case {
    const char* name;
    bool ftp;
    // Takes the base class so that one table can serve both dialog types. The row's ftp flag
    // decides which dialog is built and must agree with the accessor, because the casts below are
    // unchecked.
    QLineEdit* (*field)(QDialog&);
    const char* text;
    const char* message;
  };
  // These lambdas capture nothing, so the unary plus in the table can turn them into plain
  // function pointers.
  auto mail = [](QDialog& d) { return static_cast<CEmailSettingsDlg&>(d).ToEdit(); };
  auto mail_count = [](QDialog& d) {
    return static_cast<CEmailSettingsDlg&>(d).PictureCountEdit();
  };
  auto ftp_count = [](QDialog& d) { return static_cast<CFtpSettingsDlg&>(d).PictureCountEdit(); };
  // The two count ranges differ at the lower end: a mail may carry 0 pictures, an upload needs at
  // least 1. That is why 0 is a bad value for FTP, while mail has to be tried with 6.
  const Case cases[] = {
      {"to without @", false, +mail, "guard", "The receiver address is not correct!"},
      {"6 mail pictures", false, +mail_count, "6", "Please enter an integer between 0 and 5."},
      {"0 ftp pictures", true, +ftp_count, "0", "Please enter an integer between 1 and 5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> messages;
    auto show = [&](QWidget*, const std::string& m) { messages.push_back(m); };
    CEmailSettings mail_record = Stored().mail;
    CFtpSettings ftp_record = Stored().ftp;
    // Declared after the records and the callback, so it is destroyed before the things it was
    // given references to.
    std::unique_ptr<QDialog> dialog;
    if (c.ftp)
      dialog = std::make_unique<CFtpSettingsDlg>(ftp_record, Language(), show);
    else
      dialog = std::make_unique<CEmailSettingsDlg>(mail_record, CEmailSettingsDlg::Mode::kEventMail,
                                                   Language(), show);
    dialog->show();
    QLineEdit* edit = c.field(*dialog);
    edit->setText(QString::fromUtf8(c.text));
    PressOk(*dialog);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    // QWidget::focusWidget() names the child that last took the focus inside the dialog, so this
    // holds even when the window system has not made the window active.
    EXPECT_EQ(dialog->focusWidget(), edit);
    EXPECT_EQ(mail_record, Stored().mail);
    EXPECT_EQ(ftp_record, Stored().ftp);
  }
}

TEST(MailFtpDialogsTest, TheIpChangeMailHidesThePictureFieldsAndKeepsTheirValues) {
  CEmailSettings mail = Stored().mail;
  CEmailSettingsDlg dialog(mail, CEmailSettingsDlg::Mode::kIpChangeMail, Language(), {});
  // A child of a dialog that is not shown counts as invisible, so without show() the checks for
  // hidden fields would prove nothing.
  dialog.show();
  EXPECT_TRUE(dialog.ToEdit()->isVisible());
  EXPECT_FALSE(dialog.PictureCountLabel()->isVisible());
  EXPECT_FALSE(dialog.PictureCountEdit()->isVisible());
  EXPECT_FALSE(dialog.PictureSizeCombo()->isVisible());
  EXPECT_EQ(dialog.PictureSizeCombo()->itemText(0), "Original video size");
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
  dialog.PictureCountEdit()->setText("9");  // hidden: neither checked nor taken
  dialog.SubjectEdit()->setText("Address changed");
  PressOk(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The picture count stays at the stored 2, not the 9 typed into the hidden field, and the size
  // stays at 1. The subject and the recipient count are all that changes.
  CEmailSettings expected = Stored().mail;
  expected.m_sSubject = "Address changed";
  expected.m_nToCount = 1;
  EXPECT_EQ(mail, expected);
}

// The TLS boxes show the stored choices, are read at OK with the rest, and are readable in both
// modes (the IP-change mail has its own server); a server the form refuses keeps the dialog open
// at the server field with the message.
TEST(MailFtpDialogsTest, TheTlsBoxesCarryTheServersChoicesAndTheServerIsChecked) {
  for (const auto mode :
       {CEmailSettingsDlg::Mode::kEventMail, CEmailSettingsDlg::Mode::kIpChangeMail}) {
    SCOPED_TRACE(mode == CEmailSettingsDlg::Mode::kEventMail ? "event mail" : "ip-change mail");
    CEmailSettings mail = Stored().mail;
    // One flag is on and the other off, so the toggles below run in opposite directions and two
    // boxes wired crosswise would be noticed.
    mail.m_bAcceptSelfSigned = 1;
    std::vector<std::string> messages;
    CEmailSettingsDlg dialog(mail, mode, Language(),
                             [&](QWidget*, const std::string& m) { messages.push_back(m); });
    dialog.show();
    QCheckBox* implicit = dialog.ImplicitTlsCheck();
    QCheckBox* untrusted = dialog.AcceptUntrustedCheck();
    EXPECT_EQ(implicit->text(), "Use TLS from the start (port 465)");
    EXPECT_EQ(untrusted->text(), "Accept a server certificate that cannot be verified");
    for (QCheckBox* box : {implicit, untrusted}) {
      EXPECT_TRUE(box->isVisible());
      EXPECT_GE(box->width(), box->sizeHint().width()) << "the text is not clipped";
    }
    EXPECT_FALSE(implicit->isChecked());
    EXPECT_TRUE(untrusted->isChecked());
    // Saved in one of the two modes, since both passes would write to the same file name.
    if (mode == CEmailSettingsDlg::Mode::kEventMail) {
      // HALV_DIALOG_SCREENSHOT=<file.png> keeps a picture of the dialog to look at.
      const QString shot = qEnvironmentVariable("HALV_DIALOG_SCREENSHOT");
      if (!shot.isEmpty()) {
        EXPECT_TRUE(dialog.grab().save(shot));
      }
    }

    // One box is switched by mouse and the other with the space bar, which covers both ways of
    // working them.
    QTest::mouseClick(implicit, Qt::LeftButton);
    untrusted->setFocus();
    QTest::keyClick(untrusted, Qt::Key_Space);
    EXPECT_TRUE(implicit->isChecked());
    EXPECT_FALSE(untrusted->isChecked());

    // 99999 lies above 65535, the highest port there is.
    dialog.ServerEdit()->setText(QStringLiteral("smtp.example.org:99999"));
    PressOk(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), dialog.ServerEdit());
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match at the start alone, so this tests for a prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(messages[0].rfind("The SMTP server is not correct!", 0), 0u) << messages[0];
    EXPECT_EQ(mail.m_bImplicitTLS, 0) << "nothing taken before an accepted OK";

    // A NUL pasted into the subject is refused with the subject named.
    dialog.ServerEdit()->setText(QStringLiteral("smtp.example.org"));
    // The length is given because fromUtf8 would otherwise stop at the NUL: 6 for "Motion", 1 for
    // the NUL and 19 for the rest make 26.
    dialog.SubjectEdit()->setText(QString::fromUtf8("Motion\0Bcc: x@evil.example", 26));
    PressOk(dialog);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "The field \"Subject\" must not hold a line break or a NUL character.");
    EXPECT_EQ(dialog.focusWidget(), dialog.SubjectEdit());

    dialog.SubjectEdit()->setText(QStringLiteral("Motion"));
    PressOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The dialog is the same one that refused twice, so the toggles made before the first refusal
    // must have survived until this OK.
    EXPECT_EQ(mail.m_sServer, "smtp.example.org");
    EXPECT_EQ(mail.m_bImplicitTLS, 1);
    EXPECT_EQ(mail.m_bAcceptSelfSigned, 0);
  }
}

TEST(MailFtpDialogsTest, TheFtpDialogRefusesALineBreakInTheAddressNamingTheField) {
  std::vector<std::string> messages;
  CFtpSettings ftp = Stored().ftp;
  CFtpSettingsDlg dialog(ftp, Language(),
                         [&](QWidget*, const std::string& m) { messages.push_back(m); });
  dialog.show();
  dialog.AddressEdit()->setText(QString::fromUtf8("ftp.example.org\rDELE x", 22));
  PressOk(dialog);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), dialog.AddressEdit());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "The field \"FTP address\" must not hold a line break or a NUL "
                          "character."}));
  EXPECT_EQ(ftp, Stored().ftp);
}

// The IP-change mail settings edited from Preferences reach the settings only with Preferences'
// own OK, as the schedule does.
TEST(PreferencesMailTest, PreferencesCarriesTheIpChangeMailUntilItsOwnOk) {
  // The new server may reach the settings in the one row where both dialogs are accepted. A Cancel
  // at either level keeps the old one.
  const struct {
    const char* name;
    bool mail_ok;
    bool preferences_ok;
    const char* server_after;
  } cases[] = {
      {"both OK", true, true, "mail.example.org"},
      {"mail OK, Preferences Cancel", true, false, "smtp.example.org"},
      {"mail Cancel, Preferences OK", false, true, "smtp.example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halv::PreferencesValues values = halv::testing::TypicalPreferences();
    // The receiver and sender both hold an "@", so the mail form has no reason to refuse the OK
    // and the server is all that varies.
    values.ipChangeMail.m_sServer = "smtp.example.org";
    values.ipChangeMail.m_sTo = "me@example.org";
    values.ipChangeMail.m_sFrom = "cam@example.org";
    ASSERT_TRUE(halv::testing::ThroughSubDialog<CEmailSettingsDlg>(
        values, &CPreferencesDlg::IpChangeMailButton,
        [&](CEmailSettingsDlg& mail) {
          EXPECT_FALSE(mail.PictureCountEdit()->isVisible()) << "IP-change mail sends no pictures";
          EXPECT_EQ(mail.ServerEdit()->text().toStdString(), "smtp.example.org");
          mail.ServerEdit()->setText(QStringLiteral("mail.example.org"));
          if (c.mail_ok)
            mail.accept();
          else
            mail.reject();
        },
        // Nothing before Preferences' OK.
        [&] { EXPECT_EQ(values.ipChangeMail.m_sServer, "smtp.example.org"); }, c.preferences_ok));
    EXPECT_EQ(values.ipChangeMail.m_sServer, c.server_after);
  }
}

}  // namespace

// Widgets need a QApplication, so it is named here as the application type in place of the stock
// gtest main.
int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
