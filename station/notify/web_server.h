// CWebServer: the station's web service. It switches the library's service on and off with the
// station's settings, hands it the access password and the remote-command callback, and keeps
// the web folder's camera picture (tandrel::kPictureName) fresh, once a second, while web clients
// watch.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/program_ports.h"
#include "station/core/station_ports.h"
#include "station/notify/alarm_picture.h"
#include "station/notify/web_library.h"

namespace halv {

class CWebServer : public IWebServer {
 public:
  static constexpr std::chrono::milliseconds kPictureInterval{1000};
  static constexpr int64_t kIdleTimerMs = 30000;  // timer 11
  static constexpr const char* kIndexPage = "Index.html";

  // `library` and `pictures` must outlive the server.
  CWebServer(IWebLibrary& library, IAlarmPictureSource& pictures);
  // Stops the picture writer, the service and the library's server, in that order.
  ~CWebServer() override;
  CWebServer(const CWebServer&) = delete;
  CWebServer& operator=(const CWebServer&) = delete;

  // The main window: timer 11 goes to it, and the library's picture notice is posted to it as
  // WM_WEBSERVER_NOTIFY. None: neither happens.
  void SetWindow(IFrameWindow* window);
  void SetCallback(tandrel::RemoteCommandCallback callback);

  // IWebServer. `root` non-empty: the web folder becomes root/"Web"; a non-zero port, width or
  // height replaces the stored one (width -1: the camera's own size); with something changed
  // while the service is on, the service restarts (a failure is logged and the service stays
  // off). Start, Stop, Configure and SetPassword run one at a time, from any thread.
  void Configure(const std::filesystem::path& root, int port, int width, int height) override;
  bool Start() override;
  void Stop() override;
  bool IsServiceEnabled() const override;
  void SetPassword(const std::string& password) override;
  // The picture writer: starts when it does not run (and sets timer 11); stops within about one
  // frame wait step, never blocking the caller for long. Stopping removes the picture, so a client
  // never gets a picture older than the writer's current run.
  void StartSnapshots() override;
  void StopSnapshots();
  bool IsPictureWriterRunning() const override;
  // Timer 11: stops the writer when the library counts no client (or cannot say).
  void CheckIdle() override;

  const std::filesystem::path& WebFolder() const { return folder_; }
  int Port() const { return port_; }

 private:
  // What one run of the writer writes: fixed when it starts.
  struct WriterSettings {
    std::filesystem::path folder;
    int width = 320;
    int height = 240;
  };
  void WriterLoop(WriterSettings settings);
  // Writes one picture (under the picture lock for the rename); false when it could not.
  bool WritePicture(const AlarmPicture& picture, const WriterSettings& settings);
  void RemovePicture(const std::filesystem::path& folder);
  bool StartLocked();
  void StopLocked();

  IWebLibrary& library_;
  IAlarmPictureSource& pictures_;
  mutable std::mutex config_lock_;  // Start, Stop, Configure, SetPassword one at a time
  std::mutex picture_lock_;         // shared with the library: held while the picture is replaced
  std::string password_;
  tandrel::RemoteCommandCallback callback_;
  std::atomic<IFrameWindow*> window_{nullptr};
  std::atomic<bool> service_enabled_{false};
  std::filesystem::path folder_;
  int port_ = 80;
  int width_ = 320;
  int height_ = 240;

  std::mutex writer_lock_;  // the writer's thread and its start and stop
  std::thread writer_;
  std::atomic<bool> writer_running_{false};
  std::atomic<bool> writer_stop_{false};
  std::mutex wake_lock_;  // the writer's interval wait, which a stop cuts short
  std::condition_variable wake_;
};

}  // namespace halv
