// The login dialog: the decisions as plain functions (exact, constant-time comparison; the edit's
// length limit), then the widget driven with real key presses through both modes.
#include "ui_common/login_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "testing/qt_test_main.h"
#include "ui_common/login_check.h"
#include "ui_common/message_box.h"

namespace {

using halv::LoginMode;
using halv::LoginResult;

constexpr auto kVerifying = LoginMode::kVerifying;
constexpr auto kCapturing = LoginMode::kCapturing;

TEST(LoginCheckTest, VerifyingAcceptsOnlyTheExactTextCapturingAcceptsAny) {
  // The texts are std::string so that they can hold a zero byte: the four bytes of "abc\0" must
  // not match "abc", which a comparison ending at the first zero would accept.
  struct Case {
    const char* name;
    LoginMode mode;
    std::string expected;
    std::string typed;
    LoginResult want;
  } cases[] = {
      {"right password", kVerifying, "Secret", "Secret", LoginResult::kClose},
      {"case differs", kVerifying, "Secret", "secret", LoginResult::kIncorrect},
      {"empty expected, empty typed", kVerifying, "", "", LoginResult::kClose},
      {"empty expected, text typed", kVerifying, "", "x", LoginResult::kIncorrect},
      {"text expected, nothing typed", kVerifying, "Secret", "", LoginResult::kIncorrect},
      {"prefix", kVerifying, "Secret", "Secre", LoginResult::kIncorrect},
      {"longer", kVerifying, "Secret", "Secret ", LoginResult::kIncorrect},
      {"trailing zero byte", kVerifying, "abc", std::string("abc\0", 4), LoginResult::kIncorrect},
      {"last byte differs", kVerifying, "abcdefgh", "abcdefgi", LoginResult::kIncorrect},
      {"multibyte, same", kVerifying, "P\xC3\xA4sswort", "P\xC3\xA4sswort", LoginResult::kClose},
      // The same letters in decomposed form are other characters: no normalisation.
      {"multibyte, decomposed", kVerifying, "P\xC3\xA4sswort", "Pa\xCC\x88sswort",
       LoginResult::kIncorrect},
      {"capturing, any text", kCapturing, "", "whatever", LoginResult::kClose},
      {"capturing, empty", kCapturing, "", "", LoginResult::kClose},
      {"capturing ignores the text it started from", kCapturing, "old", "new", LoginResult::kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(halv::CheckLoginEntry(c.mode, c.expected, c.typed), c.want);
    // The comparison has to give the same result with its arguments swapped, which matters when
    // one text is a prefix of the other. Capturing is left out because its outcome does not depend
    // on a match: "old" and "new" differ, yet the dialog closes.
    if (c.mode == kVerifying) {
      EXPECT_EQ(halv::PasswordsMatch(c.typed, c.expected), c.want == LoginResult::kClose);
      EXPECT_EQ(halv::PasswordsMatch(c.expected, c.typed), c.want == LoginResult::kClose);
    }
  }
}

TEST(LoginCheckTest, TheEditAlwaysTakesTheExpectedPassword) {
  struct Case {
    const char* name;
    LoginMode mode;
    std::size_t expected_length;
    int want;
  } cases[] = {
      {"capturing", kCapturing, 0, halv::kLoginEditMaxLength},
      {"stored password of 16", kVerifying, 16, halv::kLoginEditMaxLength},
      {"at the limit", kVerifying, 255, halv::kLoginEditMaxLength},
      {"longer than the limit", kVerifying, 300, 300},
      {"longer than any edit", kVerifying, 40000, 32767},
  };
  // The limit only grows for a stored password that would not fit, since one that cannot be typed
  // in full could never be matched. A length of 16 keeps the usual limit, 300 raises it to 300,
  // and 40000 stops at 32767.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(halv::LoginEditMaxLength(c.mode, std::string(c.expected_length, 'p')), c.want);
  }
}

// How one attempt ends: OK clicked, Return in the edit, Cancel clicked or Escape.
enum class Press { kOk, kReturn, kCancel, kEscape };

// Types `text` into `edit` key by key; QTest names only ASCII keys, so other characters arrive as
// key events carrying their text, the way an input method hands them over.
void Type(QLineEdit* edit, const QString& text) {
  // The loop goes by UTF-16 unit, so a character beyond the basic plane would arrive as two events
  // with half a surrogate pair each.
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(edit, ch.toLatin1());
    } else {
      // Key code 0 names no key; the edit takes the character from the event's text. sendEvent
      // delivers before it returns, so the event can live on the stack.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit, &press);
    }
  }
}

const QString kPlayerText = QStringLiteral("Password is incorrect\n\n Please enter it again.");

TEST(LoginDialogTest, AttemptsEndAsTheModeSays) {
  const QString long_typed(300, QChar(u'a'));
  const std::string long_expected(300, 'b');
  struct Case {
    const char* name;
    LoginMode mode;
    std::string password;
    std::vector<QString> attempts;  // typed into an emptied edit, then `press`
    // Applied after every attempt, not just the last.
    Press press;
    bool closed;
    // Not looked at when the dialog stays open; those rows hold 0.
    int result;               // when closed: IDOK or IDCANCEL
    int incorrect_notices;    // how often the caller's "incorrect" text was shown
    // When verifying, this is the expected password whatever was typed: the escape case types "x"
    // and still gets "Secret" back. When capturing, it is the typed text after OK or Return, and
    // empty after the cancelled case.
    std::string handed_back;  // Password() after the dialog closed
  } cases[] = {
      {"right password", kVerifying, "Secret", {"Secret"}, Press::kOk, true, IDOK, 0, "Secret"},
      {"right password with Return",
       kVerifying,
       "Secret",
       {"Secret"},
       Press::kReturn,
       true,
       IDOK,
       0,
       "Secret"},
      {"wrong case stays open", kVerifying, "Secret", {"secret"}, Press::kOk, false, 0, 1, ""},
      {"empty stays open", kVerifying, "Secret", {""}, Press::kOk, false, 0, 1, ""},
      {"empty expected, empty typed", kVerifying, "", {""}, Press::kOk, true, IDOK, 0, ""},
      {"no limit on attempts",
       kVerifying,
       "Secret",
       {"a", "b", "c", "d", "e", "f", "g", "Secret"},
       Press::kOk,
       true,
       IDOK,
       7,
       "Secret"},
      {"cancel whatever was typed",
       kVerifying,
       "Secret",
       {"Secret"},
       Press::kCancel,
       true,
       IDCANCEL,
       0,
       "Secret"},
      {"escape", kVerifying, "Secret", {"x"}, Press::kEscape, true, IDCANCEL, 0, "Secret"},
      {"stored password longer than the usual limit",
       kVerifying,
       long_expected,
       {QString::fromStdString(long_expected)},
       Press::kOk,
       true,
       IDOK,
       0,
       long_expected},
      {"capturing hands the text back",
       kCapturing,
       "",
       {"hunter2"},
       Press::kOk,
       true,
       IDOK,
       0,
       "hunter2"},
      {"capturing, empty", kCapturing, "", {""}, Press::kReturn, true, IDOK, 0, ""},
      {"capturing, too long is cut at the limit",
       kCapturing,
       "",
       {long_typed},
       Press::kOk,
       true,
       IDOK,
       0,
       std::string(halv::kLoginEditMaxLength, 'a')},
      {"capturing, cancel keeps nothing",
       kCapturing,
       "",
       {"typed"},
       Press::kCancel,
       true,
       IDCANCEL,
       0,
       ""},
      {"capturing, multibyte",
       kCapturing,
       "",
       {QStringLiteral("P\u00e4ss")},
       Press::kOk,
       true,
       IDOK,
       0,
       "P\xC3\xA4ss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoginDlg::Texts texts;
    texts.incorrect = kPlayerText;
    CLoginDlg dialog(nullptr, c.mode, c.password, texts);
    std::vector<QString> notices;
    // Collects each text given to the notice, so that both the number of refusals and their
    // wording can be compared below.
    dialog.SetIncorrectNotice([&](const QString& text) { notices.push_back(text); });
    // The spy has to be connected before the first press, because finished is emitted while the
    // click or key is being handled.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    EXPECT_EQ(dialog.focusWidget(), dialog.Edit()) << "the user can type at once";
    EXPECT_EQ(dialog.Edit()->echoMode(), QLineEdit::Password);

    for (const QString& attempt : c.attempts) {
      // A refused text stays in the edit, so each attempt first selects and deletes what is there.
      // Otherwise "b" after "a" would be tried as "ab", and the empty attempts would not be empty.
      dialog.Edit()->selectAll();
      QTest::keyClick(dialog.Edit(), Qt::Key_Backspace);
      Type(dialog.Edit(), attempt);
      switch (c.press) {
        case Press::kOk:
          QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
          break;
        case Press::kReturn:
          QTest::keyClick(dialog.Edit(), Qt::Key_Return);
          break;
        case Press::kCancel:
          QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
          break;
        case Press::kEscape:
          QTest::keyClick(dialog.Edit(), Qt::Key_Escape);
          break;
      }
      // Compares addresses, not texts, so only the last element counts as last even if two
      // attempts were equal. Every earlier one must have left the dialog open; in the case with
      // eight attempts, "a" to "g" give the seven notices.
      if (&attempt != &c.attempts.back()) {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.Edit()->text(), attempt) << "a wrong text stays in the edit";
      }
    }

    EXPECT_EQ(static_cast<int>(notices.size()), c.incorrect_notices);
    for (const QString& text : notices) EXPECT_EQ(text, kPlayerText);
    if (c.closed) {
      // Must be an ASSERT: the next line takes the first recorded signal, and there is none if the
      // dialog did not finish.
      ASSERT_EQ(finished.count(), 1);
      // The signal's only argument is the dialog's result code; anything but Accepted counts as
      // cancelled.
      const int result = finished.front().front().toInt() == QDialog::Accepted ? IDOK : IDCANCEL;
      EXPECT_EQ(result, c.result);
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_TRUE(dialog.Edit()->text().isEmpty()) << "the typed text is cleared on closing";
      // The edit is already empty here, so the password must have been kept apart from it before
      // closing.
      EXPECT_EQ(dialog.Password(), c.handed_back);
    } else {
      EXPECT_EQ(finished.count(), 0);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.Edit()->text(), c.attempts.back());
      // Closes the dialog only after the checks, since rejecting emits finished and would spoil
      // the count of 0.
      dialog.reject();
    }
  }
}

TEST(LoginDialogTest, CapturingStartsFromTheCallersText) {
  CLoginDlg dialog(nullptr, kCapturing, "preset", {});
  EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("preset"));
  dialog.show();
  // Return is pressed without typing, so an untouched preset text must be handed back as it is.
  QTest::keyClick(dialog.Edit(), Qt::Key_Return);
  EXPECT_EQ(dialog.Password(), "preset");
}

TEST(LoginDialogTest, ShowsTheTexts) {
  // Empty Texts are passed, so the wording checked here is the dialog's default.
  CLoginDlg dialog(nullptr, kVerifying, "x", {});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Login"));
  EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("OK"));
  EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Cancel"));
  // The default button is the one Return presses in a dialog, which the Return cases above depend
  // on.
  EXPECT_TRUE(dialog.OkButton()->isDefault());
  const auto* label = dialog.findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  // The ampersand makes P the label's shortcut key, and the buddy checked next is the widget that
  // gets the focus from it.
  EXPECT_EQ(label->text(), QStringLiteral("&Password:"));
  EXPECT_EQ(label->buddy(), dialog.Edit());
}

}  // namespace

// The dialog is a widget, and widgets need a QApplication rather than a QGuiApplication.
int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
