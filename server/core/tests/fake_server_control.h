// The streaming server's core as the station link's tests see it: every call recorded, from
// whichever thread the link runs on.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/core/station_link.h"

namespace halv::testing_fakes {

// Turns the link's calls into lines of text, the method's name followed by its arguments, which
// tests compare with the sequence they expect. Add appends each line, and Take or Calls reads them
// back. The listening flag is held beside the list, so that IsListening, which leaves no line,
// answers according to the last start or stop. One mutex guards both, since the link and the test
// may run on different threads.
class FakeServerControl : public IStreamServerControl {
 public:
  void SetPort(int port) override { Add("SetPort " + std::to_string(port)); }
  void SetConnectionLimit(int limit) override {
    Add("SetConnectionLimit " + std::to_string(limit));
  }
  int SetSourceFormat(const FormatBlock& format) override {
    Add("SetSourceFormat " + std::to_string(format.header.biWidth) + "x" +
        std::to_string(format.header.biHeight));
    // Any format is accepted, whatever its size.
    return 1;
  }
  void SetEventState(bool in_event) override {
    Add(std::string("SetEventState ") + (in_event ? "1" : "0"));
  }
  void StartListening() override {
    Add("StartListening");
    // Locked only after Add has returned: Add takes the same non-recursive mutex, so calling it
    // with the lock held would deadlock. The line can therefore be seen a moment before the flag
    // changes.
    std::lock_guard lock(mutex_);
    listening_ = true;
  }
  void StopListening() override {
    Add("StopListening");
    std::lock_guard lock(mutex_);
    listening_ = false;
  }
  bool IsListening() const override {
    std::lock_guard lock(mutex_);
    return listening_;
  }
  void OnAccessChanged(uint64_t generation) override {
    Add("OnAccessChanged " + std::to_string(generation));
  }
  void OnStationLost() override { Add("OnStationLost"); }
  void OnStationBack() override { Add("OnStationBack"); }
  void OnStationGone(std::chrono::seconds gone, bool past_limit) override {
    // 90 seconds past the limit reads "OnStationGone 90 past"; within it, "OnStationGone 90".
    Add("OnStationGone " + std::to_string(gone.count()) + (past_limit ? " past" : ""));
  }

  // Sets the flag without recording a line, so a test can arrange the state and leave the expected
  // sequence undisturbed.
  void SetListening(bool on) {
    std::lock_guard lock(mutex_);
    listening_ = on;
  }
  // The calls so far, and forgets them.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    // Read and emptied under one lock, so a call arriving from another thread lands in this batch
    // or the next and is never lost.
    return std::exchange(calls_, {});
  }
  // Returns a copy and keeps the list, so a test can poll it repeatedly before it calls Take.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  bool listening_ = false;
};

}  // namespace halv::testing_fakes
