// Fakes of the station's own ports for the main frame's tests, on the general fakes of
// testing/fake_ports.h: every call lands in one ordered log, timers run on a virtual clock, and
// posted messages are delivered between timer ticks.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "station/core/station_ports.h"
#include "testing/fake_ports.h"

namespace halv::testing_fakes {

// The station's window: the general fake with the skin, the info bar, the bars' switches, the
// sizing and the login in the log.
class FakeStationWindow : public FakeWindowOf<IStationWindow> {
 public:
  using FakeWindowOf::FakeWindowOf;

  // Answers at once with login_answer, so no dialog holds up the test. The log gets the bare word
  // RunLogin; the password goes to last_login_password, where a second call overwrites the first.
  int RunLogin(const std::string& password) override {
    log_.push_back("RunLogin");
    last_login_password = password;
    return login_answer;
  }
  // Keeps the value and logs nothing, so a test checks the final state and status bar calls do not
  // disturb its comparisons of the log.
  void ShowStatusBar(bool shown) override { status_bar = shown; }
  void SetMenuBarShown(bool shown) override { log_.push_back(shown ? "MenuBar 1" : "MenuBar 0"); }
  void SetSkinButtonState(int id, int state) override { buttons[id] = state; }
  // An id that was never set reads as state 1, so a test need not fill the map first.
  int SkinButtonState(int id) const override {
    const auto it = buttons.find(id);
    return it == buttons.end() ? 1 : it->second;
  }
  void SetInfoBarSlot(int slot, int state) override { slots[slot] = state; }
  // Size and placement share one entry: a 640 by 480 video with centre set gives "SizeToVideo
  // 640x480 centre"; without it the text ends after the height.
  void SizeToVideo(FrameSize video, bool centre) override {
    log_.push_back("SizeToVideo " + std::to_string(video.cx) + "x" + std::to_string(video.cy) +
                   (centre ? " centre" : ""));
  }
  void ShowAbout() override { log_.push_back("About"); }

  // Last state set per id; a missing key means no call came for that id. These calls are not
  // logged, so their order relative to other calls cannot be checked.
  std::map<int, int> buttons;
  std::map<int, int> slots;
  int login_answer = 2;  // Cancel unless a test says otherwise
  std::string last_login_password;
};

// Holds the log by reference, as the other fakes below do, so the test's CallLog must be made
// before the fakes and outlive them.
class FakePower : public IPower {
 public:
  explicit FakePower(CallLog& log) : log_(log) {}
  void KeepDisplayOn() override { log_.push_back("KeepDisplayOn"); }

 private:
  CallLog& log_;
};

// The public fields are both the answers to queries and the state that commands change: a test
// presets them for its scenario and reads them back afterwards. Methods with an empty body leave
// no trace, so a test cannot tell from this fake whether they were called.
class FakeCapture : public ICaptureManager {
 public:
  explicit FakeCapture(CallLog& log) : log_(log) {}
  // Stored without a log entry and given back by VideoSize, so a caller reads the size it set
  // last.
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
  // Switching detection has no failure path here, unlike the two recording switches below.
  void SetDetection(bool on) override {
    detecting = on;
    log_.push_back(on ? "Detect 1" : "Detect 0");
  }
  bool IsDetecting() const override { return detecting; }
  // The request is logged before the outcome is decided, so a failed start still shows as
  // "EventRec 1". With record_result 0 a start returns 0 and leaves capturing as it was; switching
  // off succeeds whatever record_result is.
  int SetEventRecording(bool on) override {
    log_.push_back(on ? "EventRec 1" : "EventRec 0");
    if (on && record_result == 0) return 0;
    capturing = on;
    return 1;
  }
  // Follows the same rules as SetEventRecording and writes the same capturing flag. The flag does
  // not count the two kinds of recording: switching off either one clears it, even if the other
  // was switched on.
  int SetContinuousRecording(bool on) override {
    log_.push_back(on ? "ContRec 1" : "ContRec 0");
    if (on && record_result == 0) return 0;
    capturing = on;
    return 1;
  }
  void SwitchRecordFile() override { log_.push_back("SwitchRecordFile"); }
  void MarkEventInClip() override { log_.push_back("MarkEventInClip"); }
  void OnMotionAlarm() override { log_.push_back("Capture.OnMotionAlarm"); }
  void OnMotionAlarmEnd() override { log_.push_back("Capture.OnMotionAlarmEnd"); }
  void EditMotion(int which) override {
    log_.push_back("Capture.EditMotion " + std::to_string(which));
  }
  // The log shows what was asked for, live_sound_on what came of it: with sound_output false, a
  // request to switch on logs "Capture.SetLiveSound 1" while IsLiveSoundOn stays false.
  void SetLiveSound(bool on) override {
    log_.push_back(on ? "Capture.SetLiveSound 1" : "Capture.SetLiveSound 0");
    live_sound_on = on && sound_output;
  }
  bool IsLiveSoundOn() const override { return live_sound_on; }
  void ToggleFullScreen() override {}

  FrameSize size{320, 240};
  bool sound_output = true;  // false: live sound never starts, as on a machine without output
  bool live_sound_on = false;
  bool capturing = false;
  bool detecting = false;
  // The defaults describe a working machine with a running graph, a video format and an audio
  // device; a test clears the one whose absence it wants to study.
  bool graph = true;
  bool has_format = true;
  bool audio = true;
  int load_result = 1;
  int record_result = 1;  // 0: a recording cannot start (the capture graph failed)

 private:
  CallLog& log_;
};

// The outcomes are fixed by the fields below, and no method changes them. Recycle in particular
// does not set enough_space, so a test that wants room after recycling must set it itself.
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
  // Logs the call and reports 0 each time; there is no field to choose another result.
  int RunWhenSpaceFreed() override {
    log_.push_back("RunWhenSpaceFreed");
    return 0;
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
  // Claims messages 1055 to 1057, both ends included, and turns down the rest, so a test can send
  // 1054 or 1058 to see what the caller does with an unclaimed message. Neither parameter matters,
  // and nothing is logged.
  bool OnServerMessage(uint32_t msg, WParam, LParam) override { return msg >= 1055 && msg <= 1057; }
  // Only the fact of the call is logged. A test that needs the password or the flag must use a
  // fake of its own.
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
  // Destruction is logged because the queue comes from a factory and belongs to whoever called it:
  // the log is how a test sees that the queue was dropped, and whether Mail.Stop came before. The
  // log must therefore still exist when the owner goes away.
  ~FakeMailQueue() override { log_.push_back("Mail.Deleted"); }
  void SetFolder(const std::filesystem::path&) override {}
  // All three values are in the entry, separated by single spaces, so a test can compare the exact
  // credentials; an empty one shows up as two spaces in a row or a space at the end.
  void SetServer(const std::string& server, const std::string& user,
                 const std::string& password) override {
    log_.push_back("Mail.Server " + server + " " + user + " " + password);
  }
  // Both choices are spelled out: implicit TLS with checked certificates gives "Mail.Tls implicit
  // verified", STARTTLS with unchecked ones "Mail.Tls starttls untrusted".
  void SetTls(const MailTls& tls) override {
    log_.push_back(std::string("Mail.Tls ") + (tls.implicit_tls ? "implicit" : "starttls") +
                   (tls.accept_untrusted ? " untrusted" : " verified"));
  }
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
  // Logged for the same reason as in FakeMailQueue: the uploader is made on demand and its owner
  // decides when it ends.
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
  // Not logged, unlike Stop. The result comes from starts alone; enabled is a separate switch, so
  // a service can be enabled and still fail to start.
  bool Start() override { return starts; }
  void Stop() override { log_.push_back("Web.Stop"); }
  bool IsServiceEnabled() const override { return enabled; }
  void SetPassword(const std::string&) override {}
  void StartSnapshots() override {}
  bool IsPictureWriterRunning() const override { return false; }
  void CheckIdle() override {}
  bool enabled = true;
  bool starts = true;  // false: a service that never runs

 private:
  CallLog& log_;
};

class FakeSound : public ISound {
 public:
  explicit FakeSound(CallLog& log) : log_(log) {}
  // Reports success whatever the file, so no sound file has to exist for the test.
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
  // The type goes in as its number right after "Log": a type of value 1 with the text "x" gives
  // "Log1 x". The text is copied into the entry, so the caller's view may end with the call.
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

// The fakes of every port of the frame but its window, on one log and one clock, and the frame's
// ports over them. A test points a port at a fake of its own before it makes the frame.
struct FramePortFakes {
  // Hands the same log to each fake that records, which is what puts calls on different ports into
  // one order. FakeNet takes no log and is default constructed.
  FramePortFakes(CallLog& calls, FakeClock& time)
      : log(calls),
        clock(time),
        peers(calls),
        shell(calls),
        power(calls),
        capture(calls),
        storage(calls),
        link(calls),
        web(calls),
        sound(calls),
        event_log(calls),
        snap(calls) {}

  // The ports point at members of this object, so it must outlive the frame and stay where it is;
  // the window, the log and the clock belong to the caller. Each call builds a new set of ports
  // over the same fakes.
  FramePorts Ports(IStationWindow& window) {
    FramePorts ports;
    ports.window = &window;
    ports.clock = &clock;
    ports.peers = &peers;
    ports.shell = &shell;
    ports.net = &net;
    ports.power = &power;
    ports.capture = &capture;
    ports.storage = &storage;
    ports.stream_link = &link;
    ports.web = &web;
    ports.sound = &sound;
    ports.event_log = &event_log;
    ports.snap = &snap;
    // The capture binds to the CallLog itself, not to this struct. Each call makes a new queue
    // owned by the caller, so a test follows it through the log and not through a member here.
    ports.make_mail_queue = [&calls = log] { return std::make_unique<FakeMailQueue>(calls); };
    ports.make_ftp_uploader = [&calls = log] { return std::make_unique<FakeFtp>(calls); };
    return ports;
  }

  CallLog& log;
  FakeClock& clock;
  FakePeers peers;
  FakeShell shell;
  FakeNet net;
  FakePower power;
  FakeCapture capture;
  FakeStorage storage;
  FakeStreamLink link;
  FakeWeb web;
  FakeSound sound;
  FakeEventLog event_log;
  FakeSnap snap;
};

}  // namespace halv::testing_fakes
