// ostravane-splash: the station's splash in a process of its own. Arguments: the picture, the
// elapse in ms (-1: no timer) and the flags. One byte on standard input says the station's main
// window exists (the splash closes at its next check); the end of standard input says the station
// no longer needs it (it closes at once). "painted" goes to standard output at the first paint.
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "station/ui/splash.h"

namespace {

// Reports the first paint of the splash once.
class PaintReport : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      std::fputs("painted\n", stdout);
      std::fflush(stdout);
    }
    return false;
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fputs("usage: ostravane-splash PICTURE ELAPSE_MS FLAGS\n", stderr);
    return 2;
  }
  const int elapse_ms = std::atoi(argv[2]);
  const int flags = std::atoi(argv[3]);

  // Stands for the station's main window in the splash's check; never shown.
  QWidget main_window_marker;
  bool main_window_exists = false;
  auto* splash = new CSplashWnd([&]() -> QWidget* {  // deletes itself on close
    return main_window_exists ? &main_window_marker : nullptr;
  });
  // The splash is all this program shows: it ends with it.
  QObject::connect(splash, &QObject::destroyed, &app, &QCoreApplication::quit);
  PaintReport report;
  splash->installEventFilter(&report);
  QPointer<CSplashWnd> guard(splash);

  QSocketNotifier station(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&station, &QSocketNotifier::activated, [&] {
    char buffer[64];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      main_window_exists = true;
      return;
    }
    if (n < 0 && errno == EINTR) return;
    station.setEnabled(false);
    if (!guard.isNull()) guard->close();
  });

  if (!splash->Create(argv[1], elapse_ms, flags)) {
    delete splash;
    return 1;
  }
  return app.exec();
}
