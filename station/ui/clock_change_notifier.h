// Tells the station's window when the real-time clock was set, so that what runs at wall-clock
// moments (the recording schedule's next full hour) re-aligns at once instead of firing at the
// old clock's hour.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "platform/clock_change_watch.h"

namespace halv {

// Where clock steps come from: a descriptor that becomes readable, and the question whether a
// step happened (which also makes the descriptor quiet again).
class ClockChangeSource {
 public:
  virtual ~ClockChangeSource() = default;
  virtual int fd() const = 0;
  virtual bool TakeChange() = 0;
};

// The kernel's: the real-time clock being set.
class SystemClockChangeSource : public ClockChangeSource {
 public:
  bool valid() const { return watch_.valid(); }
  int fd() const override { return watch_.fd(); }
  bool TakeChange() override { return watch_.TakeChange(); }

 private:
  ClockChangeWatch watch_;
};

// Waits on a source in the event loop of the thread that made it and calls `changed` for every
// step seen.
class ClockChangeNotifier : public QObject {
 public:
  ClockChangeNotifier(std::unique_ptr<ClockChangeSource> source, std::function<void()> changed,
                      QObject* parent = nullptr);

  // False when the source has no descriptor (the kernel refused the watch).
  bool Watching() const { return notifier_ != nullptr && notifier_->isEnabled(); }

 private:
  void OnReadable();

  std::unique_ptr<ClockChangeSource> source_;
  std::function<void()> changed_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace halv
