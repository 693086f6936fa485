// The capture manager's recording bench: the capture manager's test bench with a real record
// storage in a temporary folder (its day folders and index on the virtual wall clock), a fake
// writer that writes a small valid AVI clip for every clip it opens, the time zone pinned to UTC
// (clip names are local time), and the main frame's role played by the test: the motion
// messages it posts are delivered back as the main frame would.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/avi_writer.h"
#include "common/clip_name.h"
#include "common/clip_trailer.h"
#include "common/record_storage.h"
#include "station/capture/tests/capture_manager_fixture.h"
#include "testing/avi_formats.h"

namespace halv::testing_fakes {

// A clip of three QV01 pictures 1/10 s apart, as the writer leaves a clip it closed.
inline void WriteTinyClip(const std::string& path) {
  const AviVideoFormat video = halv::testing::Qv01Format(64, 48);
  AviWriter writer;
  ASSERT_EQ(writer.Open(path, video, nullptr), 1) << path;
  const std::vector<uint8_t> picture(41, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(writer.WriteVideo(picture, i == 0, int64_t{i} * 100000000), 1);
  }
  ASSERT_EQ(writer.Close(), 1);
}

class RecordingTest : public CaptureManagerTest {
 protected:
  RecordingTest() : tz_("TZ", "UTC") {
    tzset();
    storage_.SetClock([this] { return clock_.WallTime(); });
    EXPECT_EQ(storage_.SetFolder((root_ / "records").string()), 1);
    state_.write_clip = [](const std::string& path) { WriteTinyClip(path); };
  }
  ~RecordingTest() override { tzset(); }

  // Started with the stored devices and the storage; the call log starts empty afterwards.
  std::unique_ptr<CCaptureManager> Recorder() {
    CaptureManagerPorts ports = Ports();
    ports.storage = &storage_;
    auto m = MakeManager(std::move(ports));
    EXPECT_EQ(m->LoadSettings(), 1);
    calls_.clear();
    window_.posted.clear();
    return m;
  }

  int64_t Now() const { return clock_.WallTime(); }
  std::string Day() const { return (root_ / "records" / "2023-11-14").string(); }
  std::string InDay(const std::string& name) const { return Day() + "/" + name; }

  // A key picture taken now reaches the writer.
  void Key() { state_.KeyPicture(Now()); }
  // The writer reports; the capture side's loop takes the reports.
  void Reports() { GraphReports(); }

  // The main frame's role: the motion messages go back to the manager as the main frame sends
  // them; every post is kept in delivered_.
  void Deliver(CCaptureManager& m) {
    for (int round = 0; round < 10 && !window_.posted.empty(); ++round) DeliverOnce(m);
  }
  void DeliverOnce(CCaptureManager& m) {
    for (Posted& p : window_.TakePosted()) {
      switch (p.msg) {
        case ostravane::WM_MOTION_START:
          m.MarkEventInClip();
          break;
        case ostravane::WM_MOTION_ALARM:
          m.OnMotionAlarm();
          break;
        case ostravane::WM_MOTION_ALARM_END:
          m.OnMotionAlarmEnd();
          break;
        default:
          break;
      }
      delivered_.push_back(std::move(p));
    }
  }
  // One 200 ms step of the motion timer over a picture of `value`, taken now.
  void Sample(CCaptureManager& m, uint8_t value) {
    wall_ = static_cast<std::time_t>(Now());
    PushFrame(value);
    Tick();
    Deliver(m);
  }
  // Pictures that change at every step, until the virtual clock reaches `until_ms`.
  void MotionUntil(CCaptureManager& m, int64_t until_ms) {
    bool bright = false;
    for (int steps = 0; clock_.ElapsedMs() < until_ms && steps < 5000; ++steps) {
      Sample(m, bright ? 235 : 16);
      bright = !bright;
    }
  }
  // The same picture for `seconds`: the event ends after its hold.
  void StillFor(CCaptureManager& m, int seconds) {
    for (int i = 0; i < seconds * 5; ++i) Sample(m, 16);
  }
  // The wParam of every delivered post `msg`, in order.
  std::vector<WParam> DeliveredParams(uint32_t msg) const {
    std::vector<WParam> out;
    for (const Posted& p : delivered_) {
      if (p.msg == msg) out.push_back(p.wParam);
    }
    return out;
  }
  // The recording slot's states as posted, in order ("1", "0").
  std::vector<std::string> RecordingSlot() const {
    std::vector<std::string> out;
    for (const Posted& p : delivered_) {
      if (p.msg == ostravane::WM_DEVICE_STATE && p.wParam == ostravane::kSlotRecording) {
        out.push_back(p.lParam != 0 ? "1" : "0");
      }
    }
    return out;
  }
  // The record index's entries, oldest first.
  std::vector<RecordDbEntry> Indexed() const {
    std::vector<RecordDbEntry> out;
    if (const RecordDbRoot* root = storage_.Index().Root()) {
      for (const RecordDbNode& year : root->years)
        for (const RecordDbNode& month : year.children)
          for (const RecordDbNode& day : month.children)
            for (const RecordDbEntry& e : day.records) out.push_back(e);
    }
    return out;
  }
  // The clip files in the day folder, by name.
  std::vector<std::string> DayFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Day(), ec)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static ClipTrailer Trailer(const std::string& path) {
    ClipTrailer t;
    EXPECT_EQ(ReadClipTrailer(path, t), 1) << path;
    return t;
  }

  halv::testing::ScopedEnv tz_;
  CRecordStorage storage_;
  std::vector<Posted> delivered_;
};

}  // namespace halv::testing_fakes
