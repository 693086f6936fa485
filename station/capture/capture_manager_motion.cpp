// CCaptureManager: motion detection and its timers, the frame feed and its timer, and the frame
// consumers suspended around every rebuild.
#include <new>

#include "station/capture/capture_manager.h"

namespace ids = halv::ostravane;

void CCaptureManager::InitMotionDetector(const std::filesystem::path& settings_path) {
  // Both of the detector's timers take a sample; the detector tells the channels apart.
  halv::ITaskLoop* loop = ports_.loop.get();
  detector_.SetTimers(CMotionDetector::Timers{[this, loop](int id, int period_ms) {
                                                if (loop != nullptr)
                                                  loop->SetTimer(id, period_ms,
                                                                 [this] { OnMotionTimer(); });
                                              },
                                              [loop](int id) {
                                                if (loop != nullptr) loop->KillTimer(id);
                                              }});
  detector_.Init(settings_path);
  logic_.SetShortMotion(detector_.IgnoreShortMotion(), detector_.ShortMotionLength());
}

void CCaptureManager::SetDetection(bool on) {
  // The user decided: a detection waiting for a lost camera is not switched on behind them.
  restore_detection_ = false;
  SwitchDetection(on);
}

bool CCaptureManager::IsDetecting() const { return detector_.IsChannelActive(0); }

void CCaptureManager::SwitchDetection(bool on) {
  if (on) {
    if (detector_.IsChannelActive(0)) return;
    if (ports_.grabber != nullptr) {
      if (const auto format = ports_.grabber->GetVideoFormat()) {
        detector_.SetVideoFormat(format->header, format->subtype);
      }
      if (!detection_consumer_) {
        ports_.grabber->AddConsumer();
        detection_consumer_ = true;
      }
    }
    detector_.StartChannel(0);
    logic_.ClearAlarmRaised();
    return;
  }
  const bool was_active = detector_.IsChannelActive(0);
  if (was_active) detector_.StopChannel(0);
  // Also a registration whose channel never started (no format yet) is given back.
  if (detection_consumer_ && ports_.grabber != nullptr) ports_.grabber->RemoveConsumer();
  detection_consumer_ = false;
  if (was_active) logic_.OnDetectionOff();
}

void CCaptureManager::OnMotionTimer() {
  if (ports_.grabber == nullptr) return;
  grabberCallback& grabber = *ports_.grabber;
  const bool detecting = detector_.IsChannelActive(0);
  const auto now =
      ports_.clock != nullptr ? ports_.clock->Now() : halv::MotionEventLogic::Clock::now();
  // A stopped graph sends nothing: asking the grabber would only wait out its frame wait on the
  // user-interface thread.
  if (!GraphRunning()) {
    if (detecting) logic_.OnNoFrame(now);
    return;
  }
  const int length = grabber.GetCurrentVideoFrame({}, nullptr, nullptr);
  if (length <= 0) {
    if (detecting) logic_.OnNoFrame(now);
    return;
  }
  if (sample_.size() != static_cast<size_t>(length)) {
    try {
      sample_.assign(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
      sample_.clear();
      return;
    }
  }
  const int copied =
      grabber.GetCurrentVideoFrame(sample_, &sample_stamp_.second, &sample_stamp_.sequence);
  if (copied <= 0) {
    if (detecting) logic_.OnNoFrame(now);
    return;
  }
  // Detect also hands the frame to an open mask editor or options dialog.
  const bool motion = detector_.Detect(0, std::span<const uint8_t>(
                                              sample_.data(), static_cast<size_t>(copied))) == 1;
  if (detecting) logic_.OnSample(motion, sample_stamp_.second, now);
}

void CCaptureManager::SetFrameFeed(bool on) {
  if (ports_.loop == nullptr) return;
  if (on) {
    ports_.loop->SetTimer(ids::ID_TIMER_FRAME_FEED, ids::kFrameFeedPeriodMs,
                          [this] { OnFrameFeedTimer(); });
  } else {
    ports_.loop->KillTimer(ids::ID_TIMER_FRAME_FEED);
  }
}

void CCaptureManager::OnFrameFeedTimer() {
  if (ports_.grabber == nullptr || ports_.stream_link == nullptr || !GraphRunning()) return;
  const int length = ports_.grabber->GetCurrentVideoFrame({}, nullptr, nullptr);
  if (length <= 0) return;
  const halv::IStreamLink::FeedBuffer buffer =
      ports_.stream_link->FrameBuffer(static_cast<size_t>(length));
  if (buffer.data.empty()) return;
  if (ports_.grabber->GetCurrentVideoFrame(buffer.data, buffer.second, buffer.sequence) > 0) {
    ports_.stream_link->PublishFrame();
  }
}

void CCaptureManager::EditMotion(int which) {
  // The dialogs show the live picture, so frames must be kept while they are open.
  if (ports_.grabber != nullptr) ports_.grabber->AddConsumer();
  if (which == 1) {
    detector_.EditMask();
  } else if (which == 2) {
    if (detector_.EditOptions() == halv::IMotionDialogs::kIdOk) {
      logic_.SetShortMotion(detector_.IgnoreShortMotion(), detector_.ShortMotionLength());
    }
  }
  if (ports_.grabber != nullptr) ports_.grabber->RemoveConsumer();
}

void CCaptureManager::SuspendConsumers() {
  feed_suspended_ = ports_.stream_link != nullptr && ports_.stream_link->IsFeeding();
  if (feed_suspended_) ports_.stream_link->StopFeed();
  web_suspended_ = ports_.web != nullptr && ports_.web->IsServiceEnabled();
  if (web_suspended_) ports_.web->Stop();
  detection_suspended_ = IsDetecting();
  if (detection_suspended_) SwitchDetection(false);
}

void CCaptureManager::ResumeConsumers() {
  if (detection_suspended_) SwitchDetection(true);
  if (web_suspended_) ports_.web->Start();
  if (feed_suspended_) ports_.stream_link->StartFeed();
  detection_suspended_ = web_suspended_ = feed_suspended_ = false;
}
