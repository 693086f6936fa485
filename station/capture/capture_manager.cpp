// CCaptureManager: the object, [KXCAP], the device lists and the device choice.
#include "station/capture/capture_manager.h"

#include <algorithm>
#include <utility>

namespace ids = halv::ostravane;

namespace {
// "An error occurred when connecting between video/audio capture devices, codecs and renderers."
constexpr int kMsgGraphError = 61304;
}  // namespace

using halv::CaptureDevice;
using halv::DeviceKind;

CCaptureManager::CCaptureManager(CaptureManagerPorts ports)
    : ports_(std::move(ports)),
      logic_(halv::MotionEventLogic::Sink{
          [this](const halv::MotionMessage& m) { Post(m.msg, m.wParam, m.lParam); },
          [this](uint32_t start) { events_.Begin(RecordEvent::kMotion, start); },
          [this](uint32_t end) {
            events_.End(end);
            // An event that really ended (not one carried over a clip switch) is written down.
            if (!logic_.InEvent()) JournalOpenClipEvents();
          }}) {
  if (ports_.motion_dialogs != nullptr) detector_.SetDialogs(ports_.motion_dialogs);
}

CCaptureManager::~CCaptureManager() {
  if (notifications_registered_ && ports_.devices != nullptr) ports_.devices->SetChangeCallback({});
  // A clip still being written is finished, not left under its provisional name.
  if (capture_running_) GraphStopCapture();
  // A clip the full disk cut gets its last chance at its index and its finish.
  if (ports_.storage != nullptr) ports_.storage->RunWaitingNow();
  KillSwitchTimer();
  detector_.StopChannel(0);
  if (detection_consumer_ && ports_.grabber != nullptr) ports_.grabber->RemoveConsumer();
  detection_consumer_ = false;
  // The pipeline goes before the members its callbacks could reach.
  if (builder_) builder_->Release();
  builder_.reset();
}

void CCaptureManager::SetVideoSize(halv::FrameSize size) {
  if (size.cx > 0 && size.cy > 0) {
    wanted_width_ = size.cx;
    wanted_height_ = size.cy;
  }
}

void CCaptureManager::SetSettingsPath(const std::filesystem::path& path) { settings_path_ = path; }

void CCaptureManager::SetRecordFileLength(int minutes) {
  if (minutes > 0) record_minutes_ = minutes;
}

void CCaptureManager::SetRecordAudio(bool on) { settings_.capture_audio = on; }

// The capture pin keeps the format it has; nothing to apply.
void CCaptureManager::SetAudioFormat(int, int, int) {}

int CCaptureManager::LoadSettings() {
  video_.reset();
  audio_.reset();
  halv::CaptureSettings defaults;
  defaults.capture_audio = settings_.capture_audio;
  settings_ = halv::LoadCaptureSettings(settings_path_, defaults);

  lists_valid_ = false;
  RefreshDeviceLists();
  if (ports_.devices != nullptr && ports_.devices->MonitorFailed()) {
    // The station goes on with the built-in devices, which are always listed.
    Write("Error Creating Device Enumerator");
    ShowMessage(kMsgGraphError);
  }
  if (video_list_.empty() ||
      ChooseDevicesByName(settings_.video_device, settings_.audio_device) == 0) {
    ShowMessage(61303);  // "Sorry, you have no video capture hardware!"
    return 0;
  }

  if (ports_.devices != nullptr) {
    halv::IFrameWindow* window = ports_.window;
    ports_.devices->SetChangeCallback([window](const CaptureDevice&, bool arrived) {
      if (window != nullptr) {
        window->PostToSelf(ids::WM_DEVICECHANGE,
                           arrived ? ids::DBT_DEVICEARRIVAL : ids::DBT_DEVICEREMOVECOMPLETE);
      }
    });
    notifications_registered_ = true;
  }
  return 1;
}

void CCaptureManager::SaveSettings() {
  if (notifications_registered_ && ports_.devices != nullptr) ports_.devices->SetChangeCallback({});
  notifications_registered_ = false;
  if (!video_) return;
  GraphStop();
  GraphBreak();
  GraphClose();

  halv::CaptureSettings out = settings_;
  out.video_device = video_->id;
  out.audio_device = audio_ ? audio_->id : std::string();
  if (!halv::SaveCaptureSettings(settings_path_, out)) {
    Write("Cannot write the capture settings to " + settings_path_.string());
  }
}

void CCaptureManager::ReleaseDevices() {
  if (notifications_registered_ && ports_.devices != nullptr) ports_.devices->SetChangeCallback({});
  notifications_registered_ = false;
  GraphStop();
  GraphBreak();
  GraphClose();
}

bool CCaptureManager::IsCapturing() const { return capture_wanted_; }
bool CCaptureManager::IsGraphRunning() const { return GraphRunning(); }
bool CCaptureManager::HasVideoFormat() const { return video_format_.has_value(); }
halv::FrameSize CCaptureManager::VideoSize() const { return {wanted_width_, wanted_height_}; }
bool CCaptureManager::HasAudioDevice() const { return builder_ && builder_->HasAudioSource(); }
bool CCaptureManager::IsFullScreen() const {
  return ports_.video != nullptr && ports_.video->IsFullScreen();
}

void CCaptureManager::RefreshDeviceLists() {
  if (lists_valid_) return;
  lists_valid_ = true;
  if (ports_.devices == nullptr) {
    video_list_.clear();
    audio_list_.clear();
    return;
  }
  video_list_ = ports_.devices->Devices(DeviceKind::kVideo);
  audio_list_ = ports_.devices->Devices(DeviceKind::kAudio);
}

std::vector<halv::DeviceMenuItem> CCaptureManager::BuildDeviceMenus() {
  RefreshDeviceLists();
  return halv::BuildDeviceMenuItems(video_list_, audio_list_, video_ ? video_->id : std::string(),
                                    audio_ ? audio_->id : std::string(), IsCapturing());
}

void CCaptureManager::ChooseVideoDevice(int index) {
  RefreshDeviceLists();
  if (index < 0 ||
      static_cast<size_t>(index) >= std::min(video_list_.size(), halv::kMaxMenuDevices))
    return;
  ChooseDevices(video_list_[static_cast<size_t>(index)], audio_);
}

void CCaptureManager::ChooseAudioDevice(int index) {
  RefreshDeviceLists();
  if (index < 0 ||
      static_cast<size_t>(index) >= std::min(audio_list_.size(), halv::kMaxMenuDevices))
    return;
  if (!video_) return;  // audio alone makes no graph
  ChooseDevices(video_, audio_list_[static_cast<size_t>(index)]);
}

int CCaptureManager::ChooseDevicesByName(std::string_view video_id, std::string_view audio_id) {
  RefreshDeviceLists();
  const auto video_index = halv::ChooseDeviceById(video_list_, video_id);
  if (!video_index) return 0;
  std::optional<CaptureDevice> audio;
  if (const auto audio_index = halv::ChooseDeviceById(audio_list_, audio_id)) {
    audio = audio_list_[*audio_index];
  }
  ChooseDevices(video_list_[*video_index], audio);
  return 1;
}

void CCaptureManager::ReselectDevices() {
  const std::string video_id = video_ ? video_->id : std::string();
  const std::string audio_id = audio_ ? audio_->id : std::string();
  GraphStop();
  GraphBreak();
  GraphClose();
  video_.reset();
  audio_.reset();
  lists_valid_ = false;
  ChooseDevicesByName(video_id, audio_id);
}

void CCaptureManager::ChooseDevices(const std::optional<CaptureDevice>& video,
                                    const std::optional<CaptureDevice>& audio) {
  const auto same = [](const std::optional<CaptureDevice>& a,
                       const std::optional<CaptureDevice>& b) {
    return a.has_value() == b.has_value() && (!a || a->id == b->id);
  };
  if (same(video, video_) && same(audio, audio_)) return;
  // The audio pin's format belongs to the device it was chosen for (settings_.audio_device, the
  // stored one until another is chosen); another device starts with its own.
  const std::string audio_id = audio ? audio->id : std::string();
  if (audio_id != settings_.audio_device) {
    settings_.audio_format = {};
    settings_.audio_device = audio_id;
  }
  video_ = video;
  audio_ = audio;
  RebuildGraph("ChooseDevices");
}

void CCaptureManager::RebuildGraph(std::string_view who) {
  const std::string prefix(who);
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(true);
  SuspendConsumers();
  if (GraphStop() == 0) Write(prefix + "-GraphStop()");
  if (GraphBreak() == 0) Write(prefix + "-GraphBreak()");
  if (GraphClose() == 0) Write(prefix + "-GraphClose()");
  if (GraphCreate() == 0) Write(prefix + "-GraphCreate()");
  // The graph comes back in the mode that ran: a recording goes on in a new clip.
  if (capture_wanted_) {
    if (GraphStart(GRAPH_CAPTURE) == 0) Write(prefix + "-GraphStart(GRAPH_CAPTURE)");
  } else if (GraphStart(GRAPH_PREVIEW) == 0) {
    Write(prefix + "-GraphStart(GRAPH_PREVIEW)");
  }
  // A fresh graph for the chosen camera: whatever was lost is not waited for any more.
  lost_ = false;
  ResumeConsumers();
  // Detection that stopped with a lost camera runs again once a picture is back.
  if (restore_detection_ && GraphRunning()) {
    restore_detection_ = false;
    SwitchDetection(true);
  }
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(false);
}

void CCaptureManager::MarkDeviceMenusStale() {
  lists_valid_ = false;
  if (!video_ || ports_.devices == nullptr) return;
  // A camera that went away or came back shows in the list at once; the list is cheap to read.
  RefreshDeviceLists();
  const std::string& id = video_->id;
  const bool present = std::any_of(video_list_.begin(), video_list_.end(),
                                   [&id](const CaptureDevice& d) { return d.id == id; });
  if (lost_ && present) {
    BringBackLostDevice();
  } else if (!lost_ && !present && GraphRunning()) {
    OnVideoSourceLost();
  }
}

std::string CCaptureManager::VideoCompressor() const { return settings_.video_codec; }
std::string CCaptureManager::AudioCompressor() const { return settings_.audio_codec; }
int CCaptureManager::VideoQuality() const { return settings_.video_quality; }
int CCaptureManager::RendererType() const { return settings_.renderer_type; }

void CCaptureManager::SetCompressors(const std::string& video, const std::string& audio) {
  if (!video.empty() && video.size() <= halv::kMaxCodecNameBytes) settings_.video_codec = video;
  if (!audio.empty() && audio.size() <= halv::kMaxCodecNameBytes) settings_.audio_codec = audio;
}

void CCaptureManager::SetVideoQuality(int quality) {
  if (quality >= 1 && quality <= 100) settings_.video_quality = quality;
}

void CCaptureManager::SetRendererType(int type) {
  if (type >= 0 && type <= 3) settings_.renderer_type = type;
}

void CCaptureManager::ShowMessage(int id) const {
  if (ports_.window != nullptr) ports_.window->MessageBoxId(id, ids::kBoxExclamation);
}

void CCaptureManager::Post(uint32_t msg, halv::WParam wParam, halv::LParam lParam) const {
  if (ports_.window != nullptr) ports_.window->PostToSelf(msg, wParam, lParam);
}
