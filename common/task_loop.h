// ITaskLoop: a user-interface thread's event loop as Qt-free code reaches it: timers by id, and
// work queued from any thread to run on the loop's thread.
//
// A loop belongs to one owner (the object whose work it runs) and goes with it: destroying the
// loop stops its timers and drops the work still queued, so nothing the owner left behind runs
// after the owner is gone. Threads that may outlive the owner (a media framework's streaming
// threads, a device monitor) never keep the loop itself but a TaskPoster: a post through it after
// the loop is gone runs nothing and touches nothing of the loop or its owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace halv {

using Task = std::function<void()>;

// Queues work onto a loop from any thread. Copies share one gate with their loop, which shuts it
// as it goes; a default-made poster, or one whose loop is gone, queues nothing.
class TaskPoster {
 public:
  TaskPoster() = default;
  // Queues `task` to run once on the loop's thread; false (and `task` dropped here) once the loop
  // is gone.
  bool Post(Task task) const;

 private:
  friend class TaskGate;
  struct Shared {
    std::mutex mutex;
    std::function<void(Task)> enqueue;  // empty once shut
  };
  explicit TaskPoster(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// A loop implementation's side of its posters. Made with the function that queues a task on the
// loop's thread; Shut (at the latest in the gate's destructor) waits for a post under way and
// turns every later post away. A loop shuts its gate before anything `enqueue` reaches goes.
class TaskGate {
 public:
  explicit TaskGate(std::function<void(Task)> enqueue);
  ~TaskGate();
  TaskGate(const TaskGate&) = delete;
  TaskGate& operator=(const TaskGate&) = delete;

  void Shut();
  TaskPoster Poster() const { return TaskPoster(shared_); }

 private:
  std::shared_ptr<TaskPoster::Shared> shared_;
};

class ITaskLoop {
 public:
  virtual ~ITaskLoop() = default;

  // Calls `tick` on the loop's thread every `period_ms` until KillTimer(id), replacing a running
  // timer of the same id. Loop thread only.
  virtual void SetTimer(int id, int64_t period_ms, Task tick) = 0;
  // Stops timer `id` (nothing when it does not run); a tick not yet run is dropped. Loop thread
  // only.
  virtual void KillTimer(int id) = 0;
  // The handle other threads post through; valid (and harmless) after the loop is gone.
  virtual TaskPoster Poster() = 0;

  // Queues `task` to run once on the loop's thread, after what is queued already. Any thread, while
  // the loop lives; a thread that may outlive it posts through Poster() instead.
  void Post(Task task) { Poster().Post(std::move(task)); }
};

}  // namespace halv
