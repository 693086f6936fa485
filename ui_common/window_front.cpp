/*
 * Restores or shows the window before raising and activating it, then checks whether it became
 * active before alerting.
 */
#include "ui_common/window_front.h"

#include <QApplication>
#include <QWidget>

namespace halv {

void BringWindowToFront(QWidget& window) {
  if (window.isMinimized()) window.showNormal();
  if (!window.isVisible()) window.show();
  window.raise();
  window.activateWindow();
  if (!window.isActiveWindow()) QApplication::alert(&window);
}

}  // namespace halv
