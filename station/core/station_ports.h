// What the station's main-frame core reaches the world through beyond the ports every program has
// (common/program_ports.h): the station's own parts of its window, keeping the display on, and the
// subsystems it drives. The Qt face and the real subsystems implement these; tests drive the core
// with fakes and a virtual clock. No Qt here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame_format.h"
#include "common/program_ports.h"
#include "station/core/device_menu.h"
#include "station/core/station_ids.h"

namespace halv {

class ISettingsDialogUi;

struct FrameSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The station's main window: the window every program has, with the skin, the info bar, the
// menu-bar and status-bar switches, the sizing around the video and the station's own dialogs.
// GUI thread only.
class IStationWindow : public IFrameWindow {
 public:
  // The login dialog in its verifying mode: the user must type `password`. IDOK or IDCANCEL.
  virtual int RunLogin(const std::string& password) = 0;

  // Shows or hides the status bar, changing the window's height by the bar's height.
  virtual void ShowStatusBar(bool shown) = 0;
  // Menu bar shown (1) or skin mode (0): the window shape, the frame and the drag lock follow.
  virtual void SetMenuBarShown(bool shown) = 0;

  // Skin button states (kButtonUp, kButtonDown, kButtonDisabled) by control id, and info-bar slots.
  virtual void SetSkinButtonState(int control_id, int state) = 0;
  virtual int SkinButtonState(int control_id) const = 0;
  virtual void SetInfoBarSlot(int slot, int state) = 0;

  // Sizes the window around a video area of `video` (already widened to the minimum); `centre`
  // once at start-up, which also creates the skin buttons.
  virtual void SizeToVideo(FrameSize video, bool centre) = 0;

  virtual void ShowAbout() = 0;
};

// Keeping the display on and refusing suspend while the station runs: an unattended station must
// keep watching, which no other program of the suite asks for.
class IPower {
 public:
  virtual ~IPower() = default;
  virtual void KeepDisplayOn() = 0;
};

// The capture side: devices, preview and recording graphs, motion detection.
class ICaptureManager {
 public:
  virtual ~ICaptureManager() = default;

  // Set-up before LoadSettings.
  virtual void SetVideoSize(FrameSize size) = 0;
  virtual void SetSettingsPath(const std::filesystem::path& path) = 0;
  virtual void InitMotionDetector(const std::filesystem::path& settings_path) = 0;
  virtual void SetRecordFileLength(int minutes) = 0;
  virtual void SetRecordAudio(bool on) = 0;
  virtual void SetAudioFormat(int channels, int bytes_per_sample, int frequency) = 0;
  // Reads its section, chooses the devices and builds the preview. 1 or 0.
  virtual int LoadSettings() = 0;
  // Stops and closes the graph and writes its section.
  virtual void SaveSettings() = 0;
  // Releases the devices (the window is gone).
  virtual void ReleaseDevices() = 0;

  // State.
  virtual bool IsCapturing() const = 0;
  virtual bool IsGraphRunning() const = 0;
  virtual bool HasVideoFormat() const = 0;
  virtual FrameSize VideoSize() const = 0;
  virtual bool HasAudioDevice() const = 0;
  virtual bool IsFullScreen() const = 0;

  // Devices.
  virtual void ChooseVideoDevice(int index) = 0;
  virtual void ChooseAudioDevice(int index) = 0;
  // Runs device option `index`; true when it changed the video format.
  virtual bool OnOptionsCommand(int index) = 0;
  // The device option items to append to the Options popup (ids from ID_DEVICE_OPTION_FIRST in
  // popup order), as the last device change left them.
  virtual std::vector<DeviceMenuItem> OptionMenuItems() { return {}; }
  virtual void MarkDeviceMenusStale() = 0;

  // Detection and recording. 1 or 0.
  virtual void SetDetection(bool on) = 0;
  virtual bool IsDetecting() const = 0;
  virtual int SetEventRecording(bool on) = 0;
  virtual int SetContinuousRecording(bool on) = 0;
  virtual void SwitchRecordFile() = 0;
  virtual void MarkEventInClip() = 0;
  virtual void OnMotionAlarm() = 0;
  virtual void OnMotionAlarmEnd() = 0;

  // Editors: 1 the motion mask, 2 the motion options.
  virtual void EditMotion(int which) = 0;
  virtual void SetLiveSound(bool on) = 0;
  // Live sound really plays (rendered and switched on): what the menu's check mark shows.
  virtual bool IsLiveSoundOn() const = 0;
  virtual void ToggleFullScreen() = 0;

  // What the Preferences dialog shows and changes of the capture side, and the Devices popup. A
  // capture side with none of these to offer keeps the bodies: no compressor, quality 0, renderer
  // 0, changes ignored, an empty popup.
  virtual std::string VideoCompressor() const { return {}; }
  virtual std::string AudioCompressor() const { return {}; }
  virtual int VideoQuality() const { return 0; }
  virtual int RendererType() const { return 0; }
  virtual void SetCompressors(const std::string& /*video*/, const std::string& /*audio*/) {}
  virtual void SetVideoQuality(int /*quality*/) {}
  virtual void SetRendererType(int /*type*/) {}
  // The compressors the Preferences dialog offers. Count: how many are installed. List: the names
  // in fixed slots of `slot_size` bytes one after another (at most `max_count` slots, as many as
  // `buffer` holds), each cut to fit its slot with its terminating zero; how many were written.
  // Open: 1 when a compressor of exactly that name is installed.
  virtual int CountVideoCompressors() const { return 0; }
  virtual int CountAudioCompressors() const { return 0; }
  virtual int ListVideoCompressors(int /*max_count*/, std::span<char> /*buffer*/,
                                   size_t /*slot_size*/) const {
    return 0;
  }
  virtual int ListAudioCompressors(int /*max_count*/, std::span<char> /*buffer*/,
                                   size_t /*slot_size*/) const {
    return 0;
  }
  virtual int OpenVideoCompressor(std::string_view /*name*/) const { return 0; }
  virtual int OpenAudioCompressor(std::string_view /*name*/) const { return 0; }
  // Rebuilds the capture side with the same devices, chosen again by name.
  virtual void ReselectDevices() {}
  // The Devices popup as it should be shown now (device lists read again when marked stale).
  virtual std::vector<DeviceMenuItem> BuildDeviceMenus() { return {}; }
};

// The record storage and its index (rdb.ndx).
class IRecordStorage {
 public:
  virtual ~IRecordStorage() = default;
  virtual int SetFolder(const std::filesystem::path& folder) = 0;
  virtual void SetMinimumFree(int megabytes) = 0;
  virtual void SetRecycle(bool on) = 0;
  virtual bool HasEnoughSpace() = 0;
  // Frees space by deleting the oldest records. 1 when enough space is free afterwards.
  virtual int Recycle() = 0;
  // Runs the work that waits for free space (a clip a full disk cut, still to be indexed) when
  // there is enough space now; deletes nothing. The number of tasks run.
  virtual int RunWhenSpaceFreed() = 0;
  // 1 when the index reached the disk.
  virtual int SaveIndex() = 0;
  virtual int ReloadIndex() = 0;
  virtual void DeleteRecord(int64_t start_time) = 0;
  virtual void DeleteRecordDay(int64_t day_first_start_time) = 0;
  virtual void DeleteAllRecords() = 0;
};

// The link that feeds frames to the streaming server and configures it.
class IStreamLink {
 public:
  virtual ~IStreamLink() = default;
  // Handles the streaming server's messages; true when it consumed the message.
  virtual bool OnServerMessage(uint32_t msg, WParam wParam, LParam lParam) = 0;
  virtual void SetPassword(bool required, const std::string& password) = 0;
  virtual void StopFeed() = 0;
  virtual bool IsFeeding() const = 0;
  // The configuration sequence (stop listening, port, limit, format, enabled, start listening).
  virtual void ConfigureServer(int port, int connection_limit, bool enabled) = 0;
  virtual void SendEnabled(bool enabled) = 0;
  virtual void SendPort(int /*port*/) {}
  virtual void SendConnectionLimit(int /*limit*/) {}
  virtual void SendStartListening() = 0;
  virtual void SendStopListening() = 0;
  virtual void SendMotionStart() = 0;
  virtual void SendMotionEnd() = 0;

  // The frame feed, driven by the capture side. A link that keeps no frames keeps the bodies: it
  // takes no format, starts no feed and offers no buffer, so the feed step publishes nothing.
  // The format of a newly built graph, published to the streaming server. 1 or 0.
  virtual int SetVideoFormat(const VideoFormat& /*format*/) { return 0; }
  // Joins the frame consumers; nothing when already feeding. The capture side's feed timer then
  // steps the feed.
  virtual void StartFeed() {}
  // The link's frame buffer for a frame of `length` bytes (reallocated when the length changed),
  // with the stamp pair of the frame it holds. No data when the link keeps no frames or the
  // buffer could not be had.
  struct FeedBuffer {
    std::span<uint8_t> data;
    uint32_t* second = nullptr;
    uint32_t* sequence = nullptr;
  };
  virtual FeedBuffer FrameBuffer(size_t /*length*/) { return {}; }
  // Writes the held frame to the streaming server while feeding; 1 when written or not feeding.
  virtual int PublishFrame() { return 1; }
};

// How the mail queue secures its SMTP connection.
struct MailTls {
  // TLS from the first byte (port 465 when the server names none); otherwise STARTTLS whenever
  // the server offers it.
  bool implicit_tls = false;
  // Accept a server certificate that does not verify against the system's (the user's choice).
  bool accept_untrusted = false;

  friend bool operator==(const MailTls&, const MailTls&) = default;
};

// The mail queue: sends the event and IP-change mails on its own threads.
class IMailQueue {
 public:
  virtual ~IMailQueue() = default;
  virtual void SetFolder(const std::filesystem::path& folder) = 0;
  virtual void SetServer(const std::string& server, const std::string& user,
                         const std::string& password) = 0;
  // Given with every SetServer, right after it: the TLS choices of that server.
  virtual void SetTls(const MailTls& tls) = 0;
  virtual void PostEventMail() = 0;
  virtual void PostIpChangeMail(const std::string& old_address, const std::string& new_address) = 0;
  virtual void Stop() = 0;
};

// The FTP uploader of event pictures.
class IFtpUploader {
 public:
  virtual ~IFtpUploader() = default;
  virtual void SetFolder(const std::filesystem::path& folder) = 0;
  virtual void SetServer(const std::string& address, const std::string& user,
                         const std::string& password, int pictures, int size_index) = 0;
  virtual void Start() = 0;
  virtual void Disconnect() = 0;
};

// The web service (remote commands and pictures).
class IWebServer {
 public:
  virtual ~IWebServer() = default;
  virtual void Configure(const std::filesystem::path& root, int port, int width, int height) = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsServiceEnabled() const = 0;
  virtual void SetPassword(const std::string& password) = 0;
  virtual void StartSnapshots() = 0;
  virtual bool IsPictureWriterRunning() const = 0;
  virtual void CheckIdle() = 0;
};

// The alarm sound.
class ISound {
 public:
  virtual ~ISound() = default;
  virtual bool Play(const std::filesystem::path& file, bool loop) = 0;
  virtual void Stop() = 0;
};

// The event log (Log.Dat) record types.
enum EventLogType : int { LOG_OPERATION = 0, LOG_EVENT = 1, LOG_OPTION = 2, LOG_CONNECTION = 3 };

class IEventLog {
 public:
  virtual ~IEventLog() = default;
  virtual void Open(const std::filesystem::path& settings_path,
                    const std::filesystem::path& data_folder) = 0;
  virtual void Write(EventLogType type, std::string_view text) = 0;
  virtual void ShowDialog() = 0;
  virtual void SaveSettings(const std::filesystem::path& settings_path) = 0;
};

// Snapshot caption settings and the snapshot dialog.
class ISnap {
 public:
  virtual ~ISnap() = default;
  virtual void LoadSettings(const std::filesystem::path& settings_path) = 0;
  virtual void SaveSettings(const std::filesystem::path& settings_path) = 0;
  virtual void ShowSnapshotDB() = 0;
};

// Everything the core is wired to. The pointers are not owned except through the factories; each
// must outlive the frame. Factories make the objects the frame creates and deletes at run time.
struct FramePorts {
  IStationWindow* window = nullptr;
  IClock* clock = nullptr;
  IPeers* peers = nullptr;
  IShell* shell = nullptr;
  INetInfo* net = nullptr;
  IPower* power = nullptr;
  ICaptureManager* capture = nullptr;
  IRecordStorage* storage = nullptr;
  IStreamLink* stream_link = nullptr;
  IWebServer* web = nullptr;
  ISound* sound = nullptr;
  IEventLog* event_log = nullptr;
  ISnap* snap = nullptr;
  // The settings dialogs, run by the settings runner; none: their commands do nothing.
  ISettingsDialogUi* settings_ui = nullptr;
  std::function<std::unique_ptr<IMailQueue>()> make_mail_queue;
  std::function<std::unique_ptr<IFtpUploader>()> make_ftp_uploader;
};

}  // namespace halv
