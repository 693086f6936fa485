// The real capture graph on the Test Pattern at 320 x 240 I420, previewing, with the grabber's
// newest picture kept: for tests that change the device and look at what the grabber gets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <vector>

#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_device_source.h"

namespace halv::testing {

class LiveTestPattern {
 public:
  static constexpr size_t kPixels = 320 * 240;

  LiveTestPattern() {
    CCaptureGraphBuilderEx::Callbacks callbacks;
    callbacks.on_grabber_sample = [this](std::span<const uint8_t> frame) {
      std::lock_guard lock(mutex_);
      last_.assign(frame.begin(), frame.end());
      ++frames_;
      changed_.notify_all();
    };
    graph_ = CCaptureGraphBuilderEx::Create(
        [this](const CaptureDevice& d) { return devices_.CreateElement(d); }, callbacks);
  }
  ~LiveTestPattern() {
    if (graph_ == nullptr) return;
    graph_->Stop();
    graph_->Release();
  }
  LiveTestPattern(const LiveTestPattern&) = delete;
  LiveTestPattern& operator=(const LiveTestPattern&) = delete;

  // Builds the preview graph and runs it; false (with the failure reported) when it does not.
  bool Start() {
    EXPECT_EQ(graph_->SetFiltergraph(), GraphResult::kOk);
    EXPECT_EQ(graph_->AddVideoSource(TestPatternDevice()), GraphResult::kOk);
    EXPECT_EQ(graph_->SetFormat({"video/x-raw", "I420", 320, 240, 30, 1}), GraphResult::kOk);
    EXPECT_EQ(graph_->RenderPreview({}), GraphResult::kOk);
    const bool running = Succeeded(graph_->Run());
    EXPECT_TRUE(running);
    return running && !::testing::Test::HasFailure();
  }

  // Waits (at most 10 s) for a new picture whose luma mean satisfies `done`; the last mean seen,
  // -1 when no picture came.
  double WaitForLumaMean(const std::function<bool(double)>& done) {
    std::unique_lock lock(mutex_);
    const int first = frames_;
    double mean = -1;
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      if (frames_ == first || last_.size() < kPixels) return false;
      mean = std::accumulate(last_.begin(), last_.begin() + kPixels, 0.0) / kPixels;
      return done(mean);
    });
    return mean;
  }

  CCaptureGraphBuilderEx& graph() { return *graph_; }

 private:
  GstDeviceSource devices_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> last_;
  int frames_ = 0;
  std::unique_ptr<CCaptureGraphBuilderEx> graph_;
};

}  // namespace halv::testing
