// Bringing a program's main window to the front, as a second start, a show request or an alarm
// asks: restored when minimised, shown, raised and activated; where the desktop refuses to hand
// over the focus, the window at least asks for attention.
#pragma once

class QWidget;

namespace halv {

void BringWindowToFront(QWidget& window);

}  // namespace halv
