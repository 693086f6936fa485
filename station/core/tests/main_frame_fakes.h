// Fakes of the main frame's ports for its tests: every call lands in one ordered log, timers run
// on a virtual clock, and posted messages are delivered between timer ticks.
#pragma once

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "station/core/frame_ports.h"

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
    const std::time_t t = wall_ + static_cast<std::time_t>(elapsed_ms_ / 1000);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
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

class FakeWindow : public IFrameWindow {
 public:
  FakeWindow(CallLog& log, FakeClock& clock) : log_(log), clock_(clock) {}

  void SetTimer(int id, int64_t period_ms) override {
    timers_[id] = {clock_.ElapsedMs() + period_ms, period_ms};
    log_.push_back("SetTimer " + std::to_string(id) + " " + std::to_string(period_ms));
  }
  void KillTimer(int id) override {
    timers_.erase(id);
    log_.push_back("KillTimer " + std::to_string(id));
  }
  void PostToSelf(uint32_t msg, WParam w, LParam l, std::string text) override {
    if (destroyed) return;
    posted.push_back({msg, w, l, std::move(text)});
  }
  void BringToFront() override { log_.push_back("BringToFront"); }
  void DestroyWindow() override {
    destroyed = true;
    log_.push_back("DestroyWindow");
  }
  int MessageBox(std::string_view, int id, unsigned) override {
    log_.push_back("MessageBox " + std::to_string(id));
    return 1;
  }
  void MessageBoxId(int id, unsigned) override { log_.push_back("MessageBoxId " + std::to_string(id)); }
  void MessageBoxNonBlocking(std::string_view, int id, unsigned) override {
    log_.push_back("MessageBoxNonBlocking " + std::to_string(id));
  }
  int RunLogin(const std::string& password) override {
    log_.push_back("RunLogin");
    last_login_password = password;
    return login_answer;
  }
  bool IsStatusBarVisible() const override { return status_bar; }
  void SetStatusText(std::string_view text) override { status_text = text; }
  void ShowStatusBar(bool shown) override { status_bar = shown; }
  void SetMenuBarShown(bool shown) override { log_.push_back(shown ? "MenuBar 1" : "MenuBar 0"); }
  void SetAlwaysOnTop(bool on) override { log_.push_back(on ? "OnTop 1" : "OnTop 0"); }
  void SetWaitCursor(bool) override {}
  void SetSkinButtonState(int id, int state) override { buttons[id] = state; }
  int SkinButtonState(int id) const override {
    const auto it = buttons.find(id);
    return it == buttons.end() ? 1 : it->second;
  }
  void SetInfoBarSlot(int slot, int state) override { slots[slot] = state; }
  void SizeToVideo(FrameSize video, bool centre) override {
    log_.push_back("SizeToVideo " + std::to_string(video.cx) + "x" + std::to_string(video.cy) +
                   (centre ? " centre" : ""));
  }
  void ShowAbout() override { log_.push_back("About"); }

  bool HasTimer(int id) const { return timers_.count(id) != 0; }
  int64_t TimerDueMs(int id) const { return timers_.at(id).due; }

  // Runs the virtual clock on by `ms`: due timers fire in time order (periodic, as window timers
  // are), and the posted messages are delivered after each tick.
  template <typename Frame>
  void Advance(Frame& frame, FakeClock& clock, int64_t ms) {
    const int64_t end = clock.ElapsedMs() + ms;
    Drain(frame);
    for (;;) {
      auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.second.due < b.second.due;
      });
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
    while (!posted.empty() && !destroyed) {
      Posted p = std::move(posted.front());
      posted.pop_front();
      frame.WindowProc(p.msg, p.wParam, p.lParam, p.text);
    }
  }

  std::deque<Posted> posted;
  std::map<int, int> buttons;
  std::map<int, int> slots;
  bool status_bar = true;
  std::string status_text;
  int login_answer = 2;  // Cancel unless a test says otherwise
  std::string last_login_password;
  bool destroyed = false;

 private:
  struct Timer {
    int64_t due;
    int64_t period;
  };
  CallLog& log_;
  FakeClock& clock_;
  std::map<int, Timer> timers_;
};

class FakePeers : public IPeers {
 public:
  explicit FakePeers(CallLog& log) : log_(log) {}
  bool FindWindow(std::string_view cls) override { return present.count(std::string(cls)) != 0; }
  bool PostMessage(std::string_view cls, uint32_t msg, WParam, LParam) override {
    log_.push_back("Post " + std::string(cls) + " " + std::to_string(msg));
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

class FakePower : public IPower {
 public:
  explicit FakePower(CallLog& log) : log_(log) {}
  void KeepDisplayOn() override { log_.push_back("KeepDisplayOn"); }

 private:
  CallLog& log_;
};

class FakeCapture : public ICaptureManager {
 public:
  explicit FakeCapture(CallLog& log) : log_(log) {}
  void SetVideoSize(FrameSize s) override { size = s; }
  void SetSettingsPath(const std::filesystem::path&) override {}
  void InitMotionDetector(const std::filesystem::path&) override {}
  void SetRecordFileLength(int) override {}
  void SetRecordAudio(bool) override {}
  void SetAudioFormat(int, int, int) override {}
  int LoadSettings() override {
    log_.push_back("Capture.LoadSettings");
    return load_result;
  }
  void SaveSettings() override { log_.push_back("Capture.SaveSettings"); }
  void ReleaseDevices() override { log_.push_back("Capture.ReleaseDevices"); }
  bool IsCapturing() const override { return capturing; }
  bool IsGraphRunning() const override { return graph; }
  bool HasVideoFormat() const override { return has_format; }
  FrameSize VideoSize() const override { return size; }
  bool HasAudioDevice() const override { return audio; }
  bool IsFullScreen() const override { return false; }
  void ChooseVideoDevice(int i) override { log_.push_back("ChooseVideo " + std::to_string(i)); }
  void ChooseAudioDevice(int i) override { log_.push_back("ChooseAudio " + std::to_string(i)); }
  bool OnOptionsCommand(int) override { return false; }
  void MarkDeviceMenusStale() override { log_.push_back("Capture.MenusStale"); }
  void SetDetection(bool on) override {
    detecting = on;
    log_.push_back(on ? "Detect 1" : "Detect 0");
  }
  bool IsDetecting() const override { return detecting; }
  int SetEventRecording(bool on) override {
    capturing = on;
    log_.push_back(on ? "EventRec 1" : "EventRec 0");
    return 1;
  }
  int SetContinuousRecording(bool on) override {
    capturing = on;
    log_.push_back(on ? "ContRec 1" : "ContRec 0");
    return 1;
  }
  void SwitchRecordFile() override { log_.push_back("SwitchRecordFile"); }
  void MarkEventInClip() override { log_.push_back("MarkEventInClip"); }
  void OnMotionAlarm() override { log_.push_back("Capture.OnMotionAlarm"); }
  void OnMotionAlarmEnd() override { log_.push_back("Capture.OnMotionAlarmEnd"); }
  void OnMotionTimer() override { log_.push_back("MotionTick"); }
  void OnFrameFeedTimer() override { log_.push_back("FeedTick"); }
  void OnGraphNotify() override {}
  void EditMotion(int) override {}
  void SetLiveSound(bool) override {}
  void ToggleFullScreen() override {}

  FrameSize size{320, 240};
  bool capturing = false;
  bool detecting = false;
  bool graph = true;
  bool has_format = true;
  bool audio = true;
  int load_result = 1;

 private:
  CallLog& log_;
};

class FakeStorage : public IRecordStorage {
 public:
  explicit FakeStorage(CallLog& log) : log_(log) {}
  int SetFolder(const std::filesystem::path&) override { return 1; }
  void SetMinimumFree(int) override {}
  void SetRecycle(bool) override {}
  bool HasEnoughSpace() override { return enough_space; }
  int Recycle() override {
    log_.push_back("Recycle");
    return recycle_result;
  }
  int SaveIndex() override {
    log_.push_back("SaveIndex");
    return save_result;
  }
  int ReloadIndex() override { return 1; }
  void DeleteRecord(int64_t t) override { log_.push_back("DeleteRecord " + std::to_string(t)); }
  void DeleteRecordDay(int64_t t) override { log_.push_back("DeleteDay " + std::to_string(t)); }
  void DeleteAllRecords() override { log_.push_back("DeleteAll"); }

  bool enough_space = true;
  int recycle_result = 1;
  int save_result = 1;

 private:
  CallLog& log_;
};

class FakeStreamLink : public IStreamLink {
 public:
  explicit FakeStreamLink(CallLog& log) : log_(log) {}
  bool OnServerMessage(uint32_t msg, WParam, LParam) override {
    return msg >= 1055 && msg <= 1057;
  }
  void SetPassword(bool, const std::string&) override { log_.push_back("Link.SetPassword"); }
  void StopFeed() override { log_.push_back("Link.StopFeed"); }
  bool IsFeeding() const override { return false; }
  void ConfigureServer(int, int, bool) override { log_.push_back("Link.Configure"); }
  void SendEnabled(bool) override {}
  void SendStartListening() override {}
  void SendStopListening() override { log_.push_back("Link.StopListening"); }
  void SendMotionStart() override { log_.push_back("Link.MotionStart"); }
  void SendMotionEnd() override { log_.push_back("Link.MotionEnd"); }

 private:
  CallLog& log_;
};

class FakeMailQueue : public IMailQueue {
 public:
  explicit FakeMailQueue(CallLog& log) : log_(log) {}
  ~FakeMailQueue() override { log_.push_back("Mail.Deleted"); }
  void SetFolder(const std::filesystem::path&) override {}
  void SetServer(const std::string&, const std::string&, const std::string&) override {}
  void PostEventMail() override { log_.push_back("Mail.Event"); }
  void PostIpChangeMail(const std::string& from, const std::string& to) override {
    log_.push_back("Mail.IpChange " + from + " " + to);
  }
  void Stop() override { log_.push_back("Mail.Stop"); }

 private:
  CallLog& log_;
};

class FakeFtp : public IFtpUploader {
 public:
  explicit FakeFtp(CallLog& log) : log_(log) {}
  ~FakeFtp() override { log_.push_back("Ftp.Deleted"); }
  void SetFolder(const std::filesystem::path&) override {}
  void SetServer(const std::string&, const std::string&, const std::string&, int, int) override {}
  void Start() override { log_.push_back("Ftp.Start"); }
  void Disconnect() override {}

 private:
  CallLog& log_;
};

class FakeWeb : public IWebServer {
 public:
  explicit FakeWeb(CallLog& log) : log_(log) {}
  void Configure(const std::filesystem::path&, int, int, int) override {}
  bool Start() override { return true; }
  void Stop() override { log_.push_back("Web.Stop"); }
  bool IsServiceEnabled() const override { return enabled; }
  void SetPassword(const std::string&) override {}
  void StartSnapshots() override {}
  bool IsPictureWriterRunning() const override { return false; }
  void CheckIdle() override {}
  bool enabled = true;

 private:
  CallLog& log_;
};

class FakeSound : public ISound {
 public:
  explicit FakeSound(CallLog& log) : log_(log) {}
  bool Play(const std::filesystem::path&, bool) override {
    log_.push_back("Sound.Play");
    return true;
  }
  void Stop() override { log_.push_back("Sound.Stop"); }

 private:
  CallLog& log_;
};

class FakeEventLog : public IEventLog {
 public:
  explicit FakeEventLog(CallLog& log) : log_(log) {}
  void Open(const std::filesystem::path&, const std::filesystem::path&) override {}
  void Write(EventLogType type, std::string_view text) override {
    log_.push_back("Log" + std::to_string(static_cast<int>(type)) + " " + std::string(text));
  }
  void ShowDialog() override {}
  void SaveSettings(const std::filesystem::path&) override { log_.push_back("EventLog.Save"); }

 private:
  CallLog& log_;
};

class FakeSnap : public ISnap {
 public:
  explicit FakeSnap(CallLog& log) : log_(log) {}
  void LoadSettings(const std::filesystem::path&) override {}
  void SaveSettings(const std::filesystem::path&) override { log_.push_back("Snap.Save"); }
  void ShowSnapshotDB() override { log_.push_back("Snapshot"); }

 private:
  CallLog& log_;
};

}  // namespace halv::testing_fakes
