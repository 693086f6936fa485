// Fakes of the ports every program's logic reaches the world through (common/program_ports.h) and
// of the task loop (common/task_loop.h): calls land in one ordered log, timers run on a virtual
// clock, and posted messages and work run between timer ticks. A program's own window port derives
// from IFrameWindow; its fake derives from FakeWindowOf<ThatPort> and adds the program's parts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/program_ports.h"
#include "common/task_loop.h"

namespace halv::testing_fakes {

using CallLog = std::vector<std::string>;

class FakeClock : public IClock {
 public:
  // `start` is read as UTC, so tests do not depend on the machine's time zone.
  explicit FakeClock(std::time_t start) : wall_(start) {}
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed_ms_));
  }
  std::tm LocalTime() const override {
    const std::time_t t = WallTime();
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
  }
  std::time_t WallTime() const override {
    return wall_ + static_cast<std::time_t>(elapsed_ms_ / 1000);
  }
  void AdvanceMs(int64_t ms) { elapsed_ms_ += ms; }
  // The user sets the clock: the wall time jumps, the monotonic time does not.
  void JumpWall(std::time_t delta_s) { wall_ += delta_s; }
  int64_t ElapsedMs() const { return elapsed_ms_; }

 private:
  std::time_t wall_;
  int64_t elapsed_ms_ = 0;
};

struct Posted {
  uint32_t msg;
  WParam wParam;
  LParam lParam;
  std::string text;
};

// The window port `Window` (IFrameWindow or a program's port derived from it) with the general
// parts faked: timers on the virtual clock, posts kept until delivered (from any thread), boxes
// and window calls in the log. A program's fake derives from this and fakes the rest.
template <typename Window>
class FakeWindowOf : public Window {
 public:
  FakeWindowOf(CallLog& log, FakeClock& clock) : log_(log), clock_(clock) {}

  void SetTimer(int id, int64_t period_ms) override {
    timers_[id] = {clock_.ElapsedMs() + period_ms, period_ms};
    log_.push_back("SetTimer " + std::to_string(id) + " " + std::to_string(period_ms));
  }
  void KillTimer(int id) override {
    timers_.erase(id);
    log_.push_back("KillTimer " + std::to_string(id));
  }
  void PostToSelf(uint32_t msg, WParam w, LParam l, std::string text) override {
    std::lock_guard lock(posted_mutex_);
    if (destroyed) return;
    posted.push_back({msg, w, l, std::move(text)});
  }
  void BringToFront() override { log_.push_back("BringToFront"); }
  void DestroyWindow() override {
    std::lock_guard lock(posted_mutex_);
    destroyed = true;
    log_.push_back("DestroyWindow");
  }
  int MessageBox(std::string_view, int id, unsigned) override {
    log_.push_back("MessageBox " + std::to_string(id));
    return message_box_answer;
  }
  void MessageBoxId(int id, unsigned) override {
    log_.push_back("MessageBoxId " + std::to_string(id));
  }
  void MessageBoxNonBlocking(std::string_view, int id, unsigned) override {
    log_.push_back("MessageBoxNonBlocking " + std::to_string(id));
  }
  bool IsStatusBarVisible() const override { return status_bar; }
  void SetStatusText(std::string_view text) override { status_text = text; }
  void SetAlwaysOnTop(bool on) override { log_.push_back(on ? "OnTop 1" : "OnTop 0"); }
  void SetWaitCursor(bool) override {}

  // What every waiting box with a key answers (1: OK).
  int message_box_answer = 1;

  bool HasTimer(int id) const { return timers_.count(id) != 0; }
  int64_t TimerDueMs(int id) const { return timers_.at(id).due; }

  // The posts so far, and taking them, while other threads may still post.
  std::vector<Posted> PostedSoFar() const {
    std::lock_guard lock(posted_mutex_);
    return {posted.begin(), posted.end()};
  }
  std::vector<Posted> TakePosted() {
    std::lock_guard lock(posted_mutex_);
    std::vector<Posted> taken(std::make_move_iterator(posted.begin()),
                              std::make_move_iterator(posted.end()));
    posted.clear();
    return taken;
  }
  bool HasPosted(uint32_t msg) const {
    const std::vector<Posted> all = PostedSoFar();
    return std::any_of(all.begin(), all.end(), [msg](const Posted& p) { return p.msg == msg; });
  }

  // Runs the virtual clock on by `ms`: due timers fire in time order (periodic, as window timers
  // are), and the posted messages are delivered after each tick.
  template <typename Frame>
  void Advance(Frame& frame, FakeClock& clock, int64_t ms) {
    const int64_t end = clock.ElapsedMs() + ms;
    Drain(frame);
    for (;;) {
      auto next = std::min_element(
          timers_.begin(), timers_.end(),
          [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      if (next == timers_.end() || next->second.due > end || destroyed) break;
      clock.AdvanceMs(next->second.due - clock.ElapsedMs());
      const int id = next->first;
      next->second.due += next->second.period;
      frame.OnTimer(id);
      Drain(frame);
    }
    clock.AdvanceMs(end - clock.ElapsedMs());
  }
  template <typename Frame>
  void Drain(Frame& frame) {
    for (;;) {
      Posted p;
      {
        std::lock_guard lock(posted_mutex_);
        if (posted.empty() || destroyed) return;
        p = std::move(posted.front());
        posted.pop_front();
      }
      frame.WindowProc(p.msg, p.wParam, p.lParam, p.text);
    }
  }

  // Single-threaded tests read and clear these directly.
  std::deque<Posted> posted;
  bool status_bar = true;
  std::string status_text;
  bool destroyed = false;

 protected:
  CallLog& log_;

 private:
  struct Timer {
    int64_t due;
    int64_t period;
  };
  FakeClock& clock_;
  std::map<int, Timer> timers_;
  mutable std::mutex posted_mutex_;
};

using FakeWindow = FakeWindowOf<IFrameWindow>;

// The task loop on the virtual clock. Timers are logged ("SetTimer <id> <period>", "KillTimer
// <id>") and tick when the test runs the clock on or fires them; work posted from any thread runs
// when the test runs it, on the test's thread. Destroying the loop drops both, as a real loop does.
class FakeTaskLoop : public ITaskLoop {
 public:
  // More work than this from one RunPosted is a task that keeps posting itself: a fault.
  static constexpr int kMaxRunPerCall = 10000;

  FakeTaskLoop(CallLog& log, FakeClock& clock)
      : log_(log), clock_(clock), gate_([this](Task task) {
          std::lock_guard lock(queued_mutex_);
          queued_.push_back(std::move(task));
        }) {}
  ~FakeTaskLoop() override { gate_.Shut(); }
  FakeTaskLoop(const FakeTaskLoop&) = delete;
  FakeTaskLoop& operator=(const FakeTaskLoop&) = delete;

  void SetTimer(int id, int64_t period_ms, Task tick) override {
    timers_[id] = {clock_.ElapsedMs() + period_ms, period_ms, std::move(tick)};
    log_.push_back("SetTimer " + std::to_string(id) + " " + std::to_string(period_ms));
  }
  void KillTimer(int id) override {
    timers_.erase(id);
    log_.push_back("KillTimer " + std::to_string(id));
  }
  TaskPoster Poster() override { return gate_.Poster(); }

  bool HasTimer(int id) const { return timers_.count(id) != 0; }
  int64_t TimerPeriodMs(int id) const { return timers_.at(id).period; }
  int64_t TimerDueMs(int id) const { return timers_.at(id).due; }

  // Runs timer `id`'s tick once now; false when the timer does not run.
  bool FireTimer(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    const Task tick = it->second.tick;  // the tick may replace or kill its own timer
    tick();
    return true;
  }

  size_t QueuedCount() const {
    std::lock_guard lock(queued_mutex_);
    return queued_.size();
  }
  // Runs the queued work in order, with what it queues in turn; how many tasks ran.
  int RunPosted() {
    int ran = 0;
    for (; ran < kMaxRunPerCall; ++ran) {
      Task task;
      {
        std::lock_guard lock(queued_mutex_);
        if (queued_.empty()) return ran;
        task = std::move(queued_.front());
        queued_.pop_front();
      }
      task();
    }
    ADD_FAILURE() << "posted work keeps posting more";
    return ran;
  }

  // Runs the virtual clock on by `ms`: due timers tick in time order, the queued work runs after
  // each tick.
  void Advance(int64_t ms) {
    const int64_t end = clock_.ElapsedMs() + ms;
    RunPosted();
    for (;;) {
      const auto next = std::min_element(
          timers_.begin(), timers_.end(),
          [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      if (next == timers_.end() || next->second.due > end) break;
      clock_.AdvanceMs(next->second.due - clock_.ElapsedMs());
      next->second.due += next->second.period;
      FireTimer(next->first);
      RunPosted();
    }
    clock_.AdvanceMs(end - clock_.ElapsedMs());
  }

 private:
  struct Timer {
    int64_t due;
    int64_t period;
    Task tick;
  };
  CallLog& log_;
  FakeClock& clock_;
  std::map<int, Timer> timers_;
  mutable std::mutex queued_mutex_;
  std::deque<Task> queued_;
  TaskGate gate_;  // last: shut before the queue it fills goes
};

class FakePeers : public IPeers {
 public:
  explicit FakePeers(CallLog& log) : log_(log) {}
  bool FindWindow(std::string_view cls) override { return present.count(std::string(cls)) != 0; }
  bool PostMessage(std::string_view cls, uint32_t msg, WParam wParam, LParam lParam) override {
    log_.push_back("Post " + std::string(cls) + " " + std::to_string(msg));
    last_post_params = {wParam, lParam};
    return FindWindow(cls);
  }
  std::optional<LResult> SendMessage(std::string_view cls, uint32_t msg, WParam, LParam) override {
    log_.push_back("Send " + std::string(cls) + " " + std::to_string(msg));
    return std::nullopt;
  }
  bool ShowWindow(std::string_view cls) override {
    log_.push_back("Show " + std::string(cls));
    return true;
  }
  std::set<std::string> present;
  std::pair<WParam, LParam> last_post_params{};  // of the last PostMessage

 private:
  CallLog& log_;
};

class FakeShell : public IShell {
 public:
  explicit FakeShell(CallLog& log) : log_(log) {}
  bool StartProgram(const std::filesystem::path& path, std::span<const std::string>,
                    bool hidden) override {
    log_.push_back("Start " + path.filename().string() + (hidden ? " hidden" : ""));
    return true;
  }
  bool OpenDocument(const std::filesystem::path& path) override {
    log_.push_back("Open " + path.filename().string());
    return open_answer;
  }
  bool open_answer = true;

 private:
  CallLog& log_;
};

class FakeNet : public INetInfo {
 public:
  std::optional<std::string> LocalIpAddress() override { return address; }
  std::optional<std::string> address;
};

}  // namespace halv::testing_fakes
