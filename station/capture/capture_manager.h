// CCaptureManager: the station's capture side. It keeps the device choice and [KXCAP], builds and
// runs the preview graph through CCaptureGraphBuilderEx, hands the video format to the frame
// consumers, samples frames for motion detection and the frame feed, turns the detector's verdicts
// into motion events, and brings a camera back that went away while the station ran.
//
// Everything here runs on the user-interface thread, on the capture side's own task loop: the
// motion timers, the frame feed's timer and the graph's reports are served there, not by the main
// frame. Only the graph's callbacks (samples, pictures, bus reports) and the device monitor's
// reports come from other threads, and those touch nothing of this object: they go straight to
// the grabber, the video window, a post to the loop or a post to the main frame.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clip_event_journal.h"
#include "common/log_file.h"
#include "common/record_event.h"
#include "common/record_storage.h"
#include "common/task_loop.h"
#include "station/capture/capture_device.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/capture_settings.h"
#include "station/capture/device_options.h"
#include "station/capture/device_options_ui.h"
#include "station/capture/frame_grabber.h"
#include "station/capture/motion_detector.h"
#include "station/capture/motion_dialogs.h"
#include "station/capture/motion_event_logic.h"
#include "station/capture/video_window.h"
#include "station/core/device_menu.h"
#include "station/core/station_ports.h"

class CLanguage;
namespace halv {
struct ClipIndexEntry;
}

// What the capture manager is wired to. Only `loop` is owned; every pointer must outlive the
// manager. `loop`, `window`, `devices`, `make_builder`, `grabber` and `clock` are required.
struct CaptureManagerPorts {
  // The capture side's own timers (ID_TIMER_MOTION, ID_TIMER_MOTION_TEST, ID_TIMER_FRAME_FEED) and
  // the graph's reports. It goes with the manager, and every tick and report still queued with it.
  std::unique_ptr<halv::ITaskLoop> loop;
  // The main frame's window: posts to the frame (motion events, device states, device changes),
  // message boxes, the wait cursor. Its timers are the frame's, not the capture side's.
  halv::IFrameWindow* window = nullptr;
  halv::IDeviceSource* devices = nullptr;
  std::function<std::unique_ptr<halv::CCaptureGraphBuilderEx>(
      halv::CCaptureGraphBuilderEx::Callbacks)>
      make_builder;
  grabberCallback* grabber = nullptr;        // TheGrabberCallback() in the program
  halv::IStreamLink* stream_link = nullptr;  // suspended/resumed around rebuilds; frame feed
  halv::IWebServer* web = nullptr;
  halv::IVideoWindow* video = nullptr;  // the picture and full screen; may be null
  // Monotonic time for the event logic; wall-clock seconds for clip names and times.
  halv::IClock* clock = nullptr;
  halv::IMotionDialogs* motion_dialogs = nullptr;  // the mask editor and options; may be null
  // The device option windows (property pages, format and input choosers); null: the entries
  // that need them are not offered.
  halv::IDeviceOptionsUi* options_ui = nullptr;
  // Recording: the day folders the clips go to and the index the finished ones are added to.
  // Without it nothing can be recorded (the capture graph has no clip to write).
  CRecordStorage* storage = nullptr;
  // The texts finishing a clip logs (a failed trailer); may be null.
  const CLanguage* language = nullptr;
  // The names of the installed compressors the clip writer can carry, video (true) or audio;
  // empty: none is listed.
  std::function<std::vector<std::string>(bool video)> list_compressors;
};

class CCaptureManager : public halv::ICaptureManager, public CLogFile {
 public:
  // GraphStart modes.
  static constexpr int GRAPH_PREVIEW = 0;
  static constexpr int GRAPH_CAPTURE = 1;
  // The message shown once when the camera stops delivering while the station runs.
  static constexpr int kMsgVideoDeviceLost = 61420;
  // The audio device recorded without a compressor, whatever the chosen one.
  static constexpr std::string_view kUncompressedAudioDevice = "Instant Lumavex, WaveIn";

  explicit CCaptureManager(CaptureManagerPorts ports);
  ~CCaptureManager() override;
  CCaptureManager(const CCaptureManager&) = delete;
  CCaptureManager& operator=(const CCaptureManager&) = delete;

  // halv::ICaptureManager: set-up.
  void SetVideoSize(halv::FrameSize size) override;
  void SetSettingsPath(const std::filesystem::path& path) override;
  void InitMotionDetector(const std::filesystem::path& settings_path) override;
  void SetRecordFileLength(int minutes) override;
  void SetRecordAudio(bool on) override;
  void SetAudioFormat(int channels, int bytes_per_sample, int frequency) override;
  int LoadSettings() override;
  void SaveSettings() override;
  void ReleaseDevices() override;

  // State.
  bool IsCapturing() const override;
  bool IsGraphRunning() const override;
  bool HasVideoFormat() const override;
  halv::FrameSize VideoSize() const override;
  bool HasAudioDevice() const override;
  bool IsFullScreen() const override;
  bool IsLiveSoundOn() const override { return live_sound_state_ == 1; }

  // Devices.
  void ChooseVideoDevice(int index) override;
  void ChooseAudioDevice(int index) override;
  bool OnOptionsCommand(int index) override;
  std::vector<halv::DeviceMenuItem> OptionMenuItems() override;
  void MarkDeviceMenusStale() override;
  std::vector<halv::DeviceMenuItem> BuildDeviceMenus() override;
  void ReselectDevices() override;

  // Detection and recording.
  void SetDetection(bool on) override;
  bool IsDetecting() const override;
  int SetEventRecording(bool on) override;
  int SetContinuousRecording(bool on) override;
  // The record-switch timer's step: SwitchRecordFile(true).
  void SwitchRecordFile() override;
  void MarkEventInClip() override;
  // Writes the events of the clip being written down beside it (its event journal).
  void JournalOpenClipEvents();
  void OnMotionAlarm() override;
  void OnMotionAlarmEnd() override;

  void EditMotion(int which) override;
  void SetLiveSound(bool on) override;
  void ToggleFullScreen() override;

  // Preferences.
  std::string VideoCompressor() const override;
  std::string AudioCompressor() const override;
  int VideoQuality() const override;
  int RendererType() const override;
  void SetCompressors(const std::string& video, const std::string& audio) override;
  void SetVideoQuality(int quality) override;
  void SetRendererType(int type) override;
  int CountVideoCompressors() const override;
  int CountAudioCompressors() const override;
  int ListVideoCompressors(int max_count, std::span<char> buffer, size_t slot_size) const override;
  int ListAudioCompressors(int max_count, std::span<char> buffer, size_t slot_size) const override;
  int OpenVideoCompressor(std::string_view name) const override;
  int OpenAudioCompressor(std::string_view name) const override;

  // Recording (each 1 or 0). SetCapture switches between the capture graph (on) and the preview
  // graph. SwitchRecordFile ends the clip being written and goes on in a new one (event-only
  // between events: holds the stream instead); `clear`: the new clip starts without the old
  // one's event flag. StartEventClip lets the held stream run into a new clip (event-only).
  int SetCapture(bool on);
  int SwitchRecordFile(bool clear);
  int StartEventClip();
  // The clip length for the record-switch timer, from its next arming on.
  void SetRecordMinutes(int minutes) { SetRecordFileLength(minutes); }
  bool IsEventOnly() const { return event_only_; }
  // The capture graph runs (the camera delivers into a clip or a held stream).
  bool IsCaptureRunning() const { return capture_running_; }
  // A clip is being written (handed to the writer and not yet ended).
  bool IsClipOpen() const { return clip_open_; }

  // The graph's life (each 1 or 0; a failure is logged with its label and shown to the user).
  int GraphCreate();
  int GraphStart(int mode);
  int GraphStop();
  int GraphBreak();
  int GraphClose();

  // The frame feed: while on, the newest frame goes to the stream link every kFrameFeedPeriodMs
  // (timer ID_TIMER_FRAME_FEED on the capture side's loop).
  void SetFrameFeed(bool on);

  // The device option entries of the graph built last (none without a graph), rebuilt after
  // every device change.
  void BuildOptionsMenu();
  const std::vector<halv::OptionEntry>& OptionEntries() const { return options_; }

  // Chooses the devices with these stored ids (falling back to the first of each kind) and
  // switches to them; 1 when a video device resulted.
  int ChooseDevicesByName(std::string_view video_id, std::string_view audio_id);

  // Live-sound state: 0 not rendered, 1 playing, 2 rendered but disconnected.
  int LiveSoundState() const { return live_sound_state_; }
  // The chosen devices (none before LoadSettings).
  const std::optional<halv::CaptureDevice>& VideoDevice() const { return video_; }
  const std::optional<halv::CaptureDevice>& AudioDevice() const { return audio_; }
  // The audio capture pin's format held for the chosen audio device (saved with [KXCAP]).
  const halv::AudioPinFormat& HeldAudioPinFormat() const { return settings_.audio_format; }
  // The camera stopped while running and is waited for.
  bool IsVideoDeviceLost() const { return lost_; }
  // The clip being written holds an event (kept for the clip writer).
  bool ClipHoldsEvent() const { return clip_holds_event_; }
  const CRecordEventList& Events() const { return events_; }
  CMotionDetector& MotionDetector() { return detector_; }

 private:
  void ChooseDevices(const std::optional<halv::CaptureDevice>& video,
                     const std::optional<halv::CaptureDevice>& audio);
  // Suspend, stop, break, close, create, start, resume; step failures logged as "<who>-<step>".
  void RebuildGraph(std::string_view who);
  void RefreshDeviceLists();

  int SetupDefaultVideoSourceMediaType(int* width, int* height);
  int GraphBuildPreview();
  int GraphStartPreview();
  int GraphStopPreview();
  // The steps the preview and the capture builds share: the grabber's plan for the source's
  // format (with the refusal box of a format the converters do not take), live sound when asked
  // for, and the new format handed to the grabber, the detector and the frame-feed link.
  halv::PreviewPlan PlanForSource();
  void StartLiveSoundForBuild();
  // The reason the graph gave for its last failure (its reports are logged on the way).
  std::string LastGraphErrorText();
  // The main window is drawn again (no picture left over from a stopped graph).
  void RepaintOwner();
  void HandOverVideoFormat();
  int GraphBuildCapture();
  int GraphStartCapture();
  int GraphStopCapture();
  bool GraphRunning() const { return preview_running_ || capture_running_; }

  // A clip handed to the writer: what finishing it needs once the writer reports it closed.
  struct RecordClip {
    std::string path;
    int64_t start = 0;
    std::optional<int64_t> end;  // when the manager ended it (switch, hold, stop)
    bool event_only = false;
    bool holds_event = false;
    CRecordEventList events;  // taken when it ended
  };
  int64_t WallNow() const;
  // storage day folder + provisional clip name for `start`; "" without a storage or a free name.
  std::string NewClipPath(int64_t start);
  // A free clip path for `start`, handed to the writer as its next clip; "" when there is none or
  // the writer refused it.
  std::string HandNewClip(int64_t start);
  // The path handed over becomes the clip being written, from `start`.
  void AddOpenClip(const std::string& path, int64_t start);
  // The clip being written ends at `end`: its event flag and events are taken with it, with an
  // event still going on listed up to `end` when `list_open_event`.
  void EndCurrentClip(int64_t end, bool list_open_event);
  // Takes the writer's closed clips and finishes each (name, trailer, index entry).
  void FinishClosedClips();
  void FinishClip(halv::ClosedClip closed);
  void AddToIndex(const halv::ClipIndexEntry& entry);
  void ArmSwitchTimer();
  void KillSwitchTimer();
  void SetRecordingSlot(bool on);
  int ListCompressors(bool video, int max_count, std::span<char> buffer, size_t slot_size) const;
  std::vector<std::string> Compressors(bool video) const;
  // The live-sound switch on a built graph (no stop or start around it). 1, 0 on failure, -1 when
  // the machine has no sound output (logged once; not a failure of the graph).
  int SwitchLiveSound(bool on);

  void SuspendConsumers();
  void ResumeConsumers();
  // Detection on or off without touching what the user asked for.
  void SwitchDetection(bool on);

  // The loop's work: a motion sample (timers 4 and 5), a frame-feed step (timer 7), the graph's
  // reports.
  void OnMotionTimer();
  void OnFrameFeedTimer();
  void OnGraphNotify();

  void OnVideoSourceLost();
  // Takes the graph's reports and writes them to the log. Says whether the video source was lost
  // and whether another part of the graph failed.
  struct GraphReports {
    bool source_lost = false;
    bool graph_failed = false;
    bool renderer_failed = false;  // the X11 sink failed: the preview is built again
    std::string last_error;        // the last error reported, "<element>: <text>"
  };
  GraphReports LogGraphEvents();
  void BringBackLostDevice();
  // The X11 sink failed while drawing: the graph is built again in the mode that ran, and the
  // preview then draws with the station's widget (the fallback's log line says why).
  void RedrawWithOwnWidget();

  // The device option entries: the capture format chooser (true when a new format was set) and
  // a source's property page.
  bool RunCapturePinOptions(int string_id);
  void RunInputOptions(int string_id);
  void RunAudioPinOptions(int string_id);
  // Asks the new graph's audio source for the format held for the chosen audio device; one the
  // device no longer gives is dropped (logged) and the device's own is taken.
  void ApplyHeldAudioFormat();
  // Around an option that needs the graph stopped: asks before a recording is paused (false:
  // the user refused, nothing changed), suspends the consumers and stops; then starts the graph
  // again in the mode that ran, tells the streaming server, and resumes the consumers.
  bool PauseForOptions(bool recording);
  void RestartAfterOptions(bool running, bool recording);
  void ShowSourceProperties(halv::DeviceKind kind, int string_id);
  std::string Text(int string_id) const;

  void ShowMessage(int id) const;
  void Post(uint32_t msg, halv::WParam wParam, halv::LParam lParam) const;

  CaptureManagerPorts ports_;

  // Settings.
  std::filesystem::path settings_path_;
  // capture_audio is the user's choice and stays so; what a graph could do is capture_audio_, so
  // one session without a microphone never switches audio recording off for good.
  halv::CaptureSettings settings_;
  int record_minutes_ = 5;
  int wanted_width_ = 320;
  int wanted_height_ = 240;

  // Devices.
  std::vector<halv::CaptureDevice> video_list_;
  std::vector<halv::CaptureDevice> audio_list_;
  bool lists_valid_ = false;
  bool notifications_registered_ = false;
  std::optional<halv::CaptureDevice> video_;
  std::optional<halv::CaptureDevice> audio_;
  bool lost_ = false;
  bool restore_detection_ = false;  // detection ran when the camera was lost

  // Graph.
  std::unique_ptr<halv::CCaptureGraphBuilderEx> builder_;
  bool capture_audio_ = true;  // this graph records audio (cleared without an audio source)
  // The audio device's sound goes through the audio compressor (the device named
  // kUncompressedAudioDevice records as it comes).
  bool audio_compressed_ = true;
  bool preview_built_ = false;
  bool preview_running_ = false;
  bool graph_error_shown_ = false;
  int live_sound_state_ = 0;  // 0 not rendered, 1 playing, 2 rendered and switched off
  bool no_sound_output_logged_ = false;
  std::optional<halv::VideoFormat> video_format_;

  std::vector<halv::OptionEntry> options_;

  // Consumers suspended around a rebuild.
  bool feed_suspended_ = false;
  bool web_suspended_ = false;
  bool detection_suspended_ = false;

  // Motion.
  CMotionDetector detector_;
  CRecordEventList events_;
  halv::MotionEventLogic logic_;
  bool detection_consumer_ = false;
  std::vector<uint8_t> sample_;
  halv::FrameStamp sample_stamp_;
  bool clip_holds_event_ = false;

  // Recording.
  bool event_only_ = false;
  bool capture_wanted_ = false;  // recording is on (kept while a lost camera is waited for)
  bool capture_built_ = false;
  bool capture_running_ = false;
  bool running_event_only_ = false;  // the running capture graph was started event-only
  bool stream_control_ = false;      // the last stream control on the capture stream succeeded
  bool switch_timer_armed_ = false;
  bool recording_slot_on_ = false;  // WM_DEVICE_STATE (2, 1) was posted last
  bool write_failed_ = false;       // the writer failed: no new clip until the capture restarts
  bool clip_open_ = false;          // clips_.back() is the clip being written
  // Clips handed to the writer and not yet reported closed, oldest first.
  std::deque<RecordClip> clips_;
};
