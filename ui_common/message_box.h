// Message boxes that show looked-up texts under the application caption. Any thread may call
// them: a box is always shown on the GUI thread, the caller waiting for the answer. So a thread
// that the GUI thread waits for (joins) must not ask for a box, or both wait for ever.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class CLanguage;

// Box types and answers, with the values the programs have always used.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;
inline constexpr unsigned MB_APPLMODAL = 0x0000;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TASKMODAL = 0x2000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace halv {

// What the message boxes of one program need: its text lookup, its caption (the title of every
// box, by which earlier boxes are found) and its main window. The application object owns one.
class AppContext {
 public:
  AppContext(const CLanguage& language, std::string caption)
      : language_(language), caption_(std::move(caption)) {}

  const CLanguage& Language() const { return language_; }
  const std::string& Caption() const { return caption_; }

  // GUI thread only.
  void SetMainWindow(QWidget* window) { main_window_ = window; }
  QWidget* MainWindow() const { return main_window_.data(); }

 private:
  const CLanguage& language_;
  std::string caption_;
  QPointer<QWidget> main_window_;
};

// The application's context, which the 3- and 2-argument forms below use: the program-wide
// application state, set once at start-up (and cleared before the context goes away).
void SetAppContext(AppContext* context);
AppContext* CurrentAppContext();

// Closes every visible top-level window of this process titled `caption`, except `main_window`.
// GUI thread only.
void CloseOtherMessageBoxes(const QString& caption, const QWidget* main_window);

// Shows `text` (plain, never markup) titled `caption` with the buttons, icon and default button
// of `type`; owned by `owner` when given. Returns the button pressed (IDOK...). A box closed
// another way (by a newer box) answers with its escape choice: Cancel where it has one, OK for a
// box with only OK, No for Yes/No, Abort for Abort/Retry/Ignore. Runs on the GUI thread whoever
// calls; 0 without a QApplication.
int ShowMessageBox(const QString& text, const QString& caption, unsigned type, QWidget* owner);

// Closes the program's other boxes, then shows the key's text (GetLangText) under the caption.
// Owned by the main window when called on the GUI thread, without owner from other threads.
int AppMessageBox(AppContext& context, std::string_view key, int id, unsigned type);
// The same with the table text of the id (GetLangTextById).
void AppMessageBoxId(AppContext& context, int id, unsigned type);

}  // namespace halv

// The application's boxes through its context; 0 (nothing shown) when none is set.
int AppMessageBox(std::string_view key, int id, unsigned type);
void AppMessageBoxId(int id, unsigned type);
