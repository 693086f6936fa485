// CWebServer: the web service switched with the station's settings, and the picture writer that
// keeps the camera picture fresh while web clients watch.
#include "station/notify/web_server.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "common/log_file.h"
#include "station/core/station_ids.h"
#include "tandrel/tandrel.h"

namespace halv {

namespace fs = std::filesystem;
namespace ids = ostravane;

namespace {

// The longest wait for a newer frame, taken in short steps so a stop is seen within one step.
constexpr std::chrono::milliseconds kFrameWait{2000};
constexpr std::chrono::milliseconds kFrameWaitStep{50};
using tandrel::kPictureName;

// The writer's own file: a dot name, which the library never serves.
fs::path TempPicture(const fs::path& folder) {
  return folder / ("." + std::string(kPictureName) + ".new");
}

void Log(const std::string& text) { CLogFile::Write("Web server: " + text); }

// Makes `folder` (0700) when it is missing. False when it cannot be had.
bool MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Log("cannot make the web folder " + folder.string() + ": " + std::strerror(errno));
    return false;
  }
  return fs::is_directory(folder, ec);
}

}  // namespace

CWebServer::CWebServer(IWebLibrary& library, IAlarmPictureSource& pictures)
    : library_(library), pictures_(pictures) {}

CWebServer::~CWebServer() {
  StopSnapshots();
  {
    std::lock_guard lock(config_lock_);
    StopLocked();
  }
  // The callback and the notify function point here: the library's threads end before we do.
  if (library_.WebServerIsRunning() != 0) library_.WebServerStop();
}

void CWebServer::SetWindow(IFrameWindow* window) { window_.store(window); }

void CWebServer::SetCallback(tandrel::RemoteCommandCallback callback) {
  std::lock_guard lock(config_lock_);
  callback_ = std::move(callback);
  if (service_enabled_) library_.WebServerSetCallBackFunction(callback_);
}

void CWebServer::Configure(const fs::path& root, int port, int width, int height) {
  std::lock_guard lock(config_lock_);
  bool changed = false;
  if (!root.empty()) {
    folder_ = root / "Web";
    changed = true;
  }
  if (port != 0) {
    port_ = port;
    changed = true;
  }
  if (width != 0) {
    width_ = width;
    changed = true;
  }
  if (height != 0) {
    height_ = height;
    changed = true;
  }
  if (!changed || !service_enabled_) return;
  StopLocked();  // stops the writer too
  if (!StartLocked()) Log("the service did not start again after its settings changed");
}

bool CWebServer::Start() {
  std::lock_guard lock(config_lock_);
  return StartLocked();
}

void CWebServer::Stop() {
  std::lock_guard lock(config_lock_);
  StopLocked();
}

bool CWebServer::IsServiceEnabled() const { return service_enabled_.load(); }

void CWebServer::SetPassword(const std::string& password) {
  std::lock_guard lock(config_lock_);
  password_ = password;
  // A new password counts at once, not only from the next start.
  if (service_enabled_) library_.WebServerSetAccessPassword(password_);
}

bool CWebServer::StartLocked() {
  if (service_enabled_) return true;
  if (folder_.empty()) {
    Log("no web folder is configured");
    return false;
  }
  if (!MakeFolder(folder_)) return false;
  // A picture left by an earlier run is older than anything a client may be shown.
  if (!writer_running_) RemovePicture(folder_);
  if (library_.WebServerIsRunning() == 0 && library_.WebServerStart(&picture_lock_) == 0) {
    Log("the web-service library did not start");
    return false;
  }
  library_.WebServerSetAccessPassword(password_);
  // The notice and the callback are in place before the first request can arrive.
  library_.WebServerSetNotifyWindow([this] {
    if (IFrameWindow* window = window_.load()) window->PostToSelf(ids::WM_WEBSERVER_NOTIFY);
  });
  library_.WebServerSetCallBackFunction(callback_);
  const bool enabled = library_.WebServerEnableService(1, folder_, kIndexPage, port_, 0) != 0;
  service_enabled_ = enabled;
  if (!enabled) {
    Log("cannot serve " + folder_.string() + " on port " + std::to_string(port_) +
        " (the port is taken or needs privileges)");
  }
  return enabled;
}

void CWebServer::StopLocked() {
  if (!service_enabled_) return;
  library_.WebServerEnableService(0, {}, {}, 0, 0);
  service_enabled_ = false;
  StopSnapshots();
}

void CWebServer::StartSnapshots() {
  WriterSettings settings;
  {
    std::lock_guard lock(config_lock_);
    settings = {folder_, width_, height_};
  }
  if (settings.folder.empty()) return;
  {
    std::lock_guard lock(writer_lock_);
    if (writer_running_) return;
    // A writer that ended by itself (no pictures) is gone but not yet joined.
    if (writer_.joinable()) writer_.join();
    writer_stop_ = false;
    writer_running_ = true;
    try {
      writer_ = std::thread(&CWebServer::WriterLoop, this, std::move(settings));
    } catch (const std::system_error& e) {
      writer_running_ = false;
      Log(std::string("cannot start the picture writer: ") + e.what());
      return;
    }
  }
  if (IFrameWindow* window = window_.load()) window->SetTimer(ids::ID_TIMER_WEB_IDLE, kIdleTimerMs);
}

void CWebServer::StopSnapshots() {
  std::lock_guard lock(writer_lock_);
  if (!writer_.joinable()) return;
  {
    std::lock_guard wake(wake_lock_);
    writer_stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
  writer_running_ = false;
}

bool CWebServer::IsPictureWriterRunning() const { return writer_running_.load(); }

void CWebServer::CheckIdle() {
  if (!writer_running_) return;
  tandrel::StatisticsTag statistics;
  if (library_.WebServerGetConnectionStatus(statistics) == 0 || statistics.clients == 0) {
    StopSnapshots();
  }
}

void CWebServer::RemovePicture(const fs::path& folder) {
  std::error_code ec;
  std::lock_guard lock(picture_lock_);
  fs::remove(folder / kPictureName, ec);
}

bool CWebServer::WritePicture(const AlarmPicture& picture, const WriterSettings& settings) {
  const fs::path temp = TempPicture(settings.folder);
  const AlarmPictureSize own{picture.header.biWidth, std::abs(picture.header.biHeight)};
  // The configured size, or the camera's own when that is asked for or cannot be made.
  bool saved = false;
  if (settings.width != -1) {
    saved = SaveAlarmPicture(picture, {settings.width, settings.height}, temp);
  }
  if (!saved) saved = SaveAlarmPicture(picture, own, temp);
  if (!saved) return false;
  std::error_code ec;
  {
    // The library opens the picture under this lock: it gets the old picture or the new one.
    std::lock_guard lock(picture_lock_);
    fs::rename(temp, settings.folder / kPictureName, ec);
  }
  if (ec) fs::remove(temp, ec);
  return !ec;
}

void CWebServer::WriterLoop(WriterSettings settings) {
  uint32_t last_second = 0;
  bool failure_logged = false;
  while (!writer_stop_) {
    std::optional<AlarmPicture> picture;
    for (auto waited = std::chrono::milliseconds{0}; !writer_stop_ && waited < kFrameWait;
         waited += kFrameWaitStep) {
      picture = pictures_.TakePicture(last_second, kFrameWaitStep);
      if (picture) break;
    }
    if (writer_stop_) break;
    if (!picture) {
      // No camera picture at all: the writer ends, and the next client's request starts it again.
      Log("no camera picture for the web page; the picture writer stops");
      break;
    }
    last_second = picture->second;
    if (!WritePicture(*picture, settings) && !failure_logged) {
      Log("cannot write " + (settings.folder / kPictureName).string());
      failure_logged = true;
    }
    std::unique_lock lock(wake_lock_);
    wake_.wait_for(lock, kPictureInterval, [this] { return writer_stop_.load(); });
  }
  std::error_code ec;
  fs::remove(TempPicture(settings.folder), ec);
  // A stopped writer leaves no picture behind that a client could take for a live one.
  RemovePicture(settings.folder);
  writer_running_ = false;
}

}  // namespace halv
