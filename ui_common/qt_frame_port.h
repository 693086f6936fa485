// What every Qt window of the suite answers alike when it serves as a program's window port
// (IFrameWindow or a port derived from it): message boxes of the application's context, and the
// wait cursor, counted so that every "on" has its "off" and none is left behind when the window
// goes. `Port` is the port the window implements; the window adds the rest.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <string>
#include <string_view>

#include "ui_common/message_box.h"

namespace halv {

template <typename Port>
class QtFramePort : public Port {
 public:
  ~QtFramePort() override {
    while (wait_cursors_ > 0) SetWaitCursor(false);
  }

  int MessageBox(std::string_view key, int id, unsigned type) override {
    return ::AppMessageBox(key, id, type);
  }
  void MessageBoxId(int id, unsigned type) override { ::AppMessageBoxId(id, type); }
  // The box comes up from the event loop; the caller goes on at once.
  void MessageBoxNonBlocking(std::string_view key, int id, unsigned type) override {
    QTimer::singleShot(0, QCoreApplication::instance(), [key = std::string(key), id, type] {
      ::AppMessageBox(key, id, type);
    });
  }
  void SetWaitCursor(bool on) override {
    if (on) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      ++wait_cursors_;
    } else if (wait_cursors_ > 0) {
      QGuiApplication::restoreOverrideCursor();
      --wait_cursors_;
    }
  }

 private:
  int wait_cursors_ = 0;
};

}  // namespace halv
