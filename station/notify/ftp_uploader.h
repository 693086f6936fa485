// The FTP upload of event pictures: on a motion alarm a thread of its own logs in to the server,
// changes to the folder the address names and stores a few pictures of the camera there, one
// capture second apart, each named after its second ("%Y%m%d-%H%M%S.jpg").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "station/core/station_ports.h"
#include "station/notify/alarm_picture.h"

namespace halv {

// Bounds on the network and on the picture loop. The defaults are the program's; tests shorten
// them.
struct FtpUploadOptions {
  std::chrono::milliseconds connect_timeout{10000};   // the connection and the server's greeting
  std::chrono::seconds response_timeout{15};          // each reply of the server
  std::chrono::seconds low_speed_time{15};            // a transfer slower than 1 byte/s that long
  std::chrono::milliseconds transfer_timeout{60000};  // any one request, whole
  std::chrono::milliseconds picture_pause{1000};      // after each picture taken
  std::chrono::milliseconds frame_wait{2000};         // for a frame of a later second
  // libcurl's conversation goes to the log, the password masked. Never on in the program.
  bool verbose = false;
};

class CFtpUploader final : public IFtpUploader {
 public:
  using LogFunction = std::function<void(std::string_view)>;

  CFtpUploader(IAlarmPictureSource& pictures, LogFunction log, FtpUploadOptions options = {});
  // Stops a running upload at once and waits for its thread.
  ~CFtpUploader() override;
  CFtpUploader(const CFtpUploader&) = delete;
  CFtpUploader& operator=(const CFtpUploader&) = delete;

  // The pictures wait in `folder`/ftp/ (created here) until they are sent.
  void SetFolder(const std::filesystem::path& folder) override;
  // The address ("host[:port][/path]" or a URL), the account (an empty user name logs in
  // anonymously), the number of pictures (1 to 5) and their size (AlarmPictureSizeFor).
  void SetServer(const std::string& address, const std::string& user, const std::string& password,
                 int pictures, int size_index) override;
  // Starts an upload on its own thread and returns at once; does nothing while one runs.
  void Start() override;
  // Stops a running upload at once (a transfer in progress is aborted) and waits for its thread.
  void Disconnect() override;

  bool IsUploading() const { return running_; }

 private:
  struct Job {
    std::string address;
    std::string user;
    std::string password;
    int pictures = 1;
    int size_index = 0;
    std::filesystem::path folder;
  };
  class Session;

  void Run(const Job& job);
  // Waits `time` unless stopped first; false when stopped.
  bool Pause(std::chrono::milliseconds time);
  // While a session runs, Disconnect wakes its network wait through this handle.
  void SetActiveMulti(CURLM* multi);

  IAlarmPictureSource& pictures_;
  LogFunction log_;
  const FtpUploadOptions options_;

  std::filesystem::path folder_;
  std::string address_, user_, password_;
  int picture_count_ = 1;
  int size_index_ = 0;

  std::mutex mutex_;  // stop_'s changes, the pause's wait, active_multi_, sockets_
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  CURLM* active_multi_ = nullptr;
  // The session's open sockets: Disconnect shuts them down, so that no wait of libcurl's (the
  // QUIT's reply at the end included) outlasts a stop.
  std::vector<curl_socket_t> sockets_;

  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace halv
