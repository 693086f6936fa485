#include "ui_common/qt_task_loop.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <utility>

namespace halv {

QtTaskLoop::QtTaskLoop()
    : gate_([this](Task task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
      }) {}

QtTaskLoop::~QtTaskLoop() {
  // First the gate, so no other thread queues onto an object on its way out; QObject's destructor
  // then drops the invocations still queued, and the timers with the children.
  gate_.Shut();
  for (auto& [id, timer] : timers_) timer.timer->stop();
}

void QtTaskLoop::SetTimer(int id, int64_t period_ms, Task tick) {
  Timer& entry = timers_[id];
  if (entry.timer == nullptr) {
    entry.timer = new QTimer(this);
    QObject::connect(entry.timer, &QTimer::timeout, this, [this, id] {
      const auto it = timers_.find(id);
      if (it == timers_.end()) return;
      const Task current = it->second.tick;  // the tick may replace or stop its own timer
      current();
    });
  }
  entry.tick = std::move(tick);
  entry.timer->start(std::chrono::milliseconds(period_ms));
}

void QtTaskLoop::KillTimer(int id) {
  // Stopped, not deleted: a tick may stop its own timer while it runs.
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second.timer->stop();
}

bool QtTaskLoop::TimerActive(int id) const {
  const auto it = timers_.find(id);
  return it != timers_.end() && it->second.timer->isActive();
}

}  // namespace halv
