/*
 * Tests modal message boxes, whose calls block until the box is answered. A watcher made before
 * the call runs on a timer inside the box's own event loop, finds the box by caption and text,
 * records how it looks and presses a button. The call then returns, and the test compares its
 * answer with the record. The fixture supplies a small string table and the context the boxes are
 * shown with; the last test also sets and clears the program-wide context.
 */
#include "ui_common/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "common/language.h"
#include "common/string_table.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

using halv::StringTableEntry;

// The watchers find a box by its exact text, so each entry needs a text of its own.
constexpr StringTableEntry kTable[] = {
    {61243, "IDS_LOG_CLOSE", "Close the program."},
    {61244, "IDS_FIRST", "First box."},
    {61245, "IDS_SECOND", "Second box."},
    {61246, "IDS_MARKUP", "<b>not bold</b> & <i>kept</i>"},
};

const QString kCaption = QStringLiteral("Vigilor");

// What a box looked like while it was up.
struct SeenBox {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  bool on_gui_thread = false;
};

QMessageBox* FindBox(const QString& caption, const QString& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // Visibility matters because a closed box can still be among the top-level widgets until it is
    // destroyed.
    if (box != nullptr && box->isVisible() && box->windowTitle() == caption &&
        box->text() == text) {
      return box;
    }
  }
  return nullptr;
}

// Polls the GUI thread's event loop for a visible box titled `caption` showing `text`, records
// it and hands it to `act` (which presses a button). Gives up after five seconds by closing
// every box, so a failing test ends instead of hanging.
class BoxWatcher {
 public:
  BoxWatcher(QString caption, QString text, std::function<void(QMessageBox*)> act)
      : caption_(std::move(caption)), text_(std::move(text)), act_(std::move(act)) {
    // The timer is also the connection's context object, so the lambda holding `this` cannot run
    // once the watcher is gone.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
    timer_.start(10);
  }

  const std::optional<SeenBox>& seen() const { return seen_; }

 private:
  void Poll() {
    QMessageBox* box = FindBox(caption_, text_);
    if (box == nullptr) {
      // At one poll every 10 ms, 500 polls make the five seconds.
      if (++polls_ > 500) {
        timer_.stop();
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (qobject_cast<QMessageBox*>(w) != nullptr) w->close();
        }
      }
      return;
    }
    // The timer has to stop before act_ runs: act_ may open another box, whose event loop would
    // fire this timer again and act on the first box a second time.
    timer_.stop();
    SeenBox s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.format = box->textFormat();
    s.icon = box->icon();
    s.buttons = box->standardButtons();
    s.default_button = box->defaultButton() != nullptr ? box->standardButton(box->defaultButton())
                                                       : QMessageBox::NoButton;
    // Checks both the thread the box belongs to and the thread this code runs on.
    s.on_gui_thread = box->thread() == qApp->thread() && QThread::currentThread() == qApp->thread();
    // Stored before act_, which may close the box or stay in a nested box for a while.
    seen_ = s;
    act_(box);
  }

  QString caption_, text_;
  std::function<void(QMessageBox*)> act_;
  QTimer timer_;
  int polls_ = 0;
  std::optional<SeenBox> seen_;
};

std::function<void(QMessageBox*)> Press(QMessageBox::StandardButton button) {
  return [button](QMessageBox* box) {
    if (QAbstractButton* b = box->button(button)) {
      b->click();
    } else {
      // A missing button is reported and the box closed, so that the blocked call returns and the
      // test can end.
      ADD_FAILURE() << "no such button " << button;
      box->close();
    }
  };
}

class MessageBoxTest : public ::testing::Test {
 protected:
  // Must be declared before context_, which is built from it.
  CLanguage language_{kTable};
  halv::AppContext context_{language_, "Vigilor"};
};

struct ButtonCase {
  unsigned type;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button;
  QMessageBox::Icon icon;
  QMessageBox::StandardButton press;
  int answer;
};

TEST_F(MessageBoxTest, TypesGiveTheirButtonsAndAnswers) {
  using B = QMessageBox;
  // Two rows ask for the third button as default. Yes, No and Cancel have one, so Cancel is the
  // default; Yes and No do not, so the default falls back to the first, Yes. Pressing a button
  // other than the default in some rows shows that the answer follows the press.
  const ButtonCase cases[] = {
      {MB_OK, B::Ok, B::Ok, B::NoIcon, B::Ok, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, B::Ok | B::Cancel, B::Ok, B::Question, B::Cancel, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, B::Ok | B::Cancel, B::Cancel, B::NoIcon, B::Ok, IDOK},
      {MB_YESNO | MB_ICONEXCLAMATION, B::Yes | B::No, B::Yes, B::Warning, B::No, IDNO},
      {MB_YESNOCANCEL | MB_ICONHAND | MB_DEFBUTTON3, B::Yes | B::No | B::Cancel, B::Cancel,
       B::Critical, B::Yes, IDYES},
      {MB_RETRYCANCEL | MB_ICONINFORMATION, B::Retry | B::Cancel, B::Retry, B::Information,
       B::Retry, IDRETRY},
      {MB_ABORTRETRYIGNORE, B::Abort | B::Retry | B::Ignore, B::Abort, B::NoIcon, B::Ignore,
       IDIGNORE},
      {MB_YESNO | MB_DEFBUTTON3, B::Yes | B::No, B::Yes, B::NoIcon, B::Yes, IDYES},
  };
  for (const ButtonCase& c : cases) {
    BoxWatcher watcher(kCaption, "Close the program.", Press(c.press));
    EXPECT_EQ(halv::AppMessageBox(context_, "IDS_LOG_CLOSE", 61243, c.type), c.answer)
        << std::hex << c.type;
    // Must be an ASSERT, since the lines below read the record, which is empty if no box was
    // found.
    ASSERT_TRUE(watcher.seen().has_value()) << std::hex << c.type;
    EXPECT_EQ(watcher.seen()->buttons, c.buttons) << std::hex << c.type;
    EXPECT_EQ(watcher.seen()->default_button, c.default_button) << std::hex << c.type;
    EXPECT_EQ(watcher.seen()->icon, c.icon) << std::hex << c.type;
  }
}

TEST_F(MessageBoxTest, ShowsTheLookedUpTextUnderTheCaption) {
  {
    // The watcher matches the whole text, so finding the box already proves that tags and
    // ampersand came through unchanged.
    BoxWatcher watcher(kCaption, "<b>not bold</b> & <i>kept</i>", Press(QMessageBox::Ok));
    halv::AppMessageBoxId(context_, 61246, MB_OK);
    ASSERT_TRUE(watcher.seen().has_value());
    EXPECT_EQ(watcher.seen()->title, kCaption);
    EXPECT_EQ(watcher.seen()->format, Qt::PlainText);  // texts are never read as markup
  }
  // With a language file in use the key finds the file's text; by id the table's.
  halv::testing::TempDir folder;
  ASSERT_TRUE(halv::testing::WriteFileBytes(folder / "Germanini",
                                            "[Ostravane]\nIDS_LOG_CLOSE=Programm schlie\xC3\x9F"
                                            "en.\n"));
  // From here on the fixture's language uses the file, so the check of the plain table text has to
  // come first.
  ASSERT_EQ(language_.CheckLanguageFile(folder / "Germanini"), 1);
  {
    BoxWatcher watcher(kCaption,
                       QString::fromUtf8("Programm schlie\xC3\x9F"
                                         "en."),
                       Press(QMessageBox::Ok));
    EXPECT_EQ(halv::AppMessageBox(context_, "IDS_LOG_CLOSE", 61243, MB_OK), IDOK);
    EXPECT_TRUE(watcher.seen().has_value());
  }
  {
    BoxWatcher watcher(kCaption, "Close the program.", Press(QMessageBox::Ok));
    halv::AppMessageBoxId(context_, 61243, MB_OK);
    EXPECT_TRUE(watcher.seen().has_value());
  }
}

TEST_F(MessageBoxTest, ANewBoxClosesTheEarlierOnesButNotTheMainWindow) {
  // Windows of our own: the main window and a stray window share the caption; another window
  // has a different title.
  QWidget main_window;
  main_window.setWindowTitle(kCaption);
  main_window.show();
  QWidget stray;
  stray.setWindowTitle(kCaption);
  stray.show();
  QWidget other;
  other.setWindowTitle(QStringLiteral("Something else"));
  other.show();
  // The main window carries the same caption as the stray one, so only this registration tells
  // them apart.
  context_.SetMainWindow(&main_window);

  std::optional<int> second_answer;
  // This value and the -1 below are ones the final checks reject, so a second watcher that never
  // ran cannot pass.
  bool first_visible_during_second = true;
  int caption_boxes_during_second = -1;
  std::unique_ptr<BoxWatcher> second_watcher;
  // The calls nest. The first box's event loop runs this lambda, which asks for the second box and
  // blocks in turn. The second watcher looks around and presses OK, the inner call returns IDOK,
  // and only after this lambda ends can the outer call return with IDCANCEL.
  BoxWatcher first_watcher(kCaption, "First box.", [&](QMessageBox*) {
    // While the first box is up, the program asks for another one.
    second_watcher = std::make_unique<BoxWatcher>(kCaption, "Second box.", [&](QMessageBox* box) {
      first_visible_during_second = FindBox(kCaption, "First box.") != nullptr;
      caption_boxes_during_second = 0;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // Counts visible message boxes whatever their title, so the expected 1 is the second box
        // alone.
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++caption_boxes_during_second;
      }
      box->button(QMessageBox::Ok)->click();
    });
    second_answer = halv::AppMessageBox(context_, "IDS_SECOND", 61245, MB_OK);
    // Should it have survived, end it so that the test fails instead of hanging.
    if (QMessageBox* first = FindBox(kCaption, "First box.")) first->close();
  });

  // A box closed from outside answers Cancel when it has that choice.
  EXPECT_EQ(halv::AppMessageBox(context_, "IDS_FIRST", 61244, MB_OKCANCEL), IDCANCEL);
  ASSERT_TRUE(first_watcher.seen().has_value());
  ASSERT_TRUE(second_watcher && second_watcher->seen().has_value());
  // An empty optional equals no number, so this also fails if the inner call never returned.
  EXPECT_EQ(second_answer, IDOK);
  EXPECT_FALSE(first_visible_during_second);
  EXPECT_EQ(caption_boxes_during_second, 1);
  EXPECT_TRUE(main_window.isVisible());
  // The stray window is a plain widget, so what gets closed is decided by caption and not by type.
  EXPECT_FALSE(stray.isVisible());
  EXPECT_TRUE(other.isVisible());
  // The context belongs to the fixture and outlives main_window, so the pointer is taken out
  // before the window is destroyed.
  context_.SetMainWindow(nullptr);
}

struct ClosedCase {
  unsigned type;
  int answer;
};

TEST_F(MessageBoxTest, AnEarlierBoxClosedByANewOneAnswersItsEscapeChoice) {
  // A lone OK button is its own escape choice, so that box answers IDOK although nobody pressed
  // it.
  const ClosedCase cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDCANCEL},
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_YESNO, IDNO},  // the answer that changes nothing
      {MB_RETRYCANCEL, IDCANCEL},
  };
  for (const ClosedCase& c : cases) {
    std::unique_ptr<BoxWatcher> second_watcher;
    bool first_survived = false;
    BoxWatcher first_watcher(kCaption, "First box.", [&](QMessageBox*) {
      second_watcher =
          std::make_unique<BoxWatcher>(kCaption, "Second box.", Press(QMessageBox::Ok));
      halv::AppMessageBoxId(context_, 61245, MB_OK);
      if (QMessageBox* first = FindBox(kCaption, "First box.")) {
        first_survived = true;  // end it, so that the test fails instead of hanging
        first->close();
      }
    });
    EXPECT_EQ(halv::AppMessageBox(context_, "IDS_FIRST", 61244, c.type), c.answer) << c.type;
    EXPECT_FALSE(first_survived) << c.type;
    EXPECT_TRUE(second_watcher && second_watcher->seen().has_value()) << c.type;
  }
}

TEST_F(MessageBoxTest, CallsFromAnotherThreadAreShownOnTheGuiThread) {
  BoxWatcher watcher(kCaption, "Close the program.", Press(QMessageBox::Yes));
  QEventLoop loop;
  // -1 stands for no answer yet.
  std::atomic<int> answer{-1};
  std::thread worker([&] {
    answer = halv::AppMessageBox(context_, "IDS_LOG_CLOSE", 61243, MB_YESNO | MB_ICONQUESTION);
    // Queued, because the loop belongs to the GUI thread. A quit posted before exec starts is
    // still delivered once it runs.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Twice the watcher's five seconds, so the watcher gives up and closes the box first, and this
  // only ends a loop that got no quit.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  // This thread must process events while the worker waits; joining at once would leave the
  // worker's box without a thread to show it.
  loop.exec();
  // The worker holds references to loop and answer, so it must have ended before they are read or
  // destroyed.
  worker.join();
  EXPECT_EQ(answer.load(), IDYES);
  ASSERT_TRUE(watcher.seen().has_value());
  EXPECT_TRUE(watcher.seen()->on_gui_thread);
}

TEST_F(MessageBoxTest, ApplicationFormsUseTheProgramsContext) {
  halv::SetAppContext(nullptr);
  EXPECT_EQ(AppMessageBox("IDS_LOG_CLOSE", 61243, MB_OK), 0);  // nothing to show it with

  halv::SetAppContext(&context_);
  {
    BoxWatcher watcher(kCaption, "Close the program.", Press(QMessageBox::Cancel));
    EXPECT_EQ(AppMessageBox("IDS_LOG_CLOSE", 61243, MB_OKCANCEL), IDCANCEL);
  }
  {
    BoxWatcher watcher(kCaption, "First box.", Press(QMessageBox::Ok));
    AppMessageBoxId(61244, MB_ICONEXCLAMATION);
    ASSERT_TRUE(watcher.seen().has_value());
    EXPECT_EQ(watcher.seen()->icon, QMessageBox::Warning);
  }
  // The context goes away with the fixture, so the program-wide pointer to it must not stay set.
  halv::SetAppContext(nullptr);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
