// QtTaskLoop: the task loop (common/task_loop.h) on the Qt event loop of the thread that makes it.
// Timers are QTimers keyed by id; posts are queued invocations on this object, which Qt drops when
// the object is destroyed, and the gate is shut before that, so a post from another thread after
// the loop is gone runs nothing and reaches no freed memory.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>

#include "common/task_loop.h"

class QTimer;

namespace halv {

class QtTaskLoop final : public QObject, public ITaskLoop {
 public:
  QtTaskLoop();
  ~QtTaskLoop() override;
  QtTaskLoop(const QtTaskLoop&) = delete;
  QtTaskLoop& operator=(const QtTaskLoop&) = delete;

  void SetTimer(int id, int64_t period_ms, Task tick) override;
  void KillTimer(int id) override;
  TaskPoster Poster() override { return gate_.Poster(); }

  bool TimerActive(int id) const;

 private:
  struct Timer {
    QTimer* timer = nullptr;  // a child of this object
    Task tick;
  };
  std::map<int, Timer> timers_;
  TaskGate gate_;
};

}  // namespace halv
