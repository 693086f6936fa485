#include "ui_common/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include <array>
#include <atomic>

#include "common/language.h"
#include "ui_common/qt_text.h"

namespace halv {
namespace {

std::atomic<AppContext*> g_app_context{nullptr};

// Runs `show(on_gui_thread)` on the GUI thread and hands back its result: directly when called
// there, else through a blocking queued call, because widgets live on the GUI thread only.
template <class Show>
int RunOnGuiThread(Show show) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return 0;
  if (QThread::currentThread() == app->thread()) return show(true);
  int result = 0;
  QMetaObject::invokeMethod(
      app, [&result, &show] { result = show(false); }, Qt::BlockingQueuedConnection);
  return result;
}

struct ButtonSet {
  std::array<QMessageBox::StandardButton, 3> buttons;
  int count;
};

ButtonSet ButtonsFor(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, QMessageBox::Cancel}, 2};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, 3};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, 3};
    case MB_YESNO:
      return {{QMessageBox::Yes, QMessageBox::No}, 2};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, QMessageBox::Cancel}, 2};
    default:
      return {{QMessageBox::Ok}, 1};
  }
}

QMessageBox::Icon IconFor(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int AnswerFor(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Abort:
      return IDABORT;
    case QMessageBox::Retry:
      return IDRETRY;
    case QMessageBox::Ignore:
      return IDIGNORE;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return 0;
  }
}

// GUI thread only.
int ShowOnGuiThread(const QString& text, const QString& caption, unsigned type, QWidget* owner) {
  // No QObject parent: the owner could be destroyed while the box's loop runs. The owner only
  // becomes the window the box stays above.
  QMessageBox box;
  box.setWindowTitle(caption);
  box.setText(text);
  box.setTextFormat(Qt::PlainText);  // texts come from files and peers: never markup
  box.setIcon(IconFor(type));
  const ButtonSet set = ButtonsFor(type);
  std::array<QAbstractButton*, 3> added{};
  for (int i = 0; i < set.count; ++i) {
    added[static_cast<std::size_t>(i)] = box.addButton(set.buttons[static_cast<std::size_t>(i)]);
  }
  const int default_index = static_cast<int>((type & MB_DEFMASK) >> 8);
  box.setDefaultButton(qobject_cast<QPushButton*>(
      added[static_cast<std::size_t>(default_index < set.count ? default_index : 0)]));

  if (owner != nullptr && owner->window()->windowHandle() != nullptr) {
    box.winId();  // creates the native window so that it can name its owner
    if (QWindow* handle = box.windowHandle()) {
      handle->setTransientParent(owner->window()->windowHandle());
    }
  }
  box.exec();

  if (QAbstractButton* clicked = box.clickedButton()) {
    if (const int answer = AnswerFor(box.standardButton(clicked)); answer != 0) return answer;
  }
  // Closed without a button: the answer a close has always given.
  return set.count == 1 ? IDOK : IDCANCEL;
}

}  // namespace

void SetAppContext(AppContext* context) { g_app_context.store(context); }

AppContext* CurrentAppContext() { return g_app_context.load(); }

void CloseOtherMessageBoxes(const QString& caption, const QWidget* main_window) {
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) windows.append(w);
  for (const QPointer<QWidget>& w : windows) {
    // A close handler may have taken another window with it.
    if (w.isNull() || w.data() == main_window || !w->isVisible()) continue;
    if (w->windowTitle() == caption) w->close();
  }
}

int ShowMessageBox(const QString& text, const QString& caption, unsigned type, QWidget* owner) {
  return RunOnGuiThread(
      [&](bool /*on_gui_thread*/) { return ShowOnGuiThread(text, caption, type, owner); });
}

namespace {

int ShowAppBox(AppContext& context, const std::string& text, unsigned type) {
  const QString qtext = halv::FromUtf8(text);
  const QString caption = QString::fromStdString(context.Caption());
  return RunOnGuiThread([&](bool on_gui_thread) {
    CloseOtherMessageBoxes(caption, context.MainWindow());
    // Only the GUI thread has the main window; a box asked for by another thread has no owner.
    QWidget* owner = on_gui_thread ? context.MainWindow() : nullptr;
    return ShowOnGuiThread(qtext, caption, type, owner);
  });
}

}  // namespace

int AppMessageBox(AppContext& context, std::string_view key, int id, unsigned type) {
  return ShowAppBox(context, context.Language().LangText(key, id), type);
}

void AppMessageBoxId(AppContext& context, int id, unsigned type) {
  ShowAppBox(context, context.Language().LangTextById(id), type);
}

}  // namespace halv

int AppMessageBox(std::string_view key, int id, unsigned type) {
  halv::AppContext* context = halv::CurrentAppContext();
  return context != nullptr ? halv::AppMessageBox(*context, key, id, type) : 0;
}

void AppMessageBoxId(int id, unsigned type) {
  if (halv::AppContext* context = halv::CurrentAppContext()) {
    halv::AppMessageBoxId(*context, id, type);
  }
}
