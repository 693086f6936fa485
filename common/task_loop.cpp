#include "common/task_loop.h"

#include <utility>

namespace halv {

bool TaskPoster::Post(Task task) const {
  if (!shared_) return false;
  // Queued under the lock: the loop cannot shut its gate and go while the task is handed over.
  std::lock_guard lock(shared_->mutex);
  if (!shared_->enqueue) return false;
  shared_->enqueue(std::move(task));
  return true;
}

TaskGate::TaskGate(std::function<void(Task)> enqueue)
    : shared_(std::make_shared<TaskPoster::Shared>()) {
  shared_->enqueue = std::move(enqueue);
}

TaskGate::~TaskGate() { Shut(); }

void TaskGate::Shut() {
  std::function<void(Task)> gone;
  {
    std::lock_guard lock(shared_->mutex);
    gone.swap(shared_->enqueue);
  }
}

}  // namespace halv
