#include "station/notify/ftp_uploader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "common/snapshot.h"
#include "station/notify/ftp_address.h"

namespace halv {
namespace {

constexpr std::chrono::milliseconds kFrameStep{200};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Escape(CURL* easy, std::string_view text) {
  const std::unique_ptr<char, CurlStringDeleter> escaped(
      curl_easy_escape(easy, text.data(), static_cast<int>(text.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

// How a request that failed leaves the upload: a refusal of one picture loses that picture, the
// rest ends the upload (a connection that broke or timed out would only time out again).
bool EndsUpload(CURLcode code) {
  switch (code) {
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS:
    case CURLE_QUOTE_ERROR:
    case CURLE_READ_ERROR:
      return false;
    default:
      return true;
  }
}

}  // namespace

// One upload's connection: a multi handle (its connection cache keeps the control connection
// from request to request) driving one easy handle, so that Disconnect can wake the wait at once.
class CFtpUploader::Session {
 public:
  Session(CFtpUploader& owner, const FtpAddress& address, const Job& job)
      : owner_(owner), multi_(curl_multi_init()), easy_(curl_easy_init()) {
    if (!easy_ || !multi_) return;
    base_url_ = "ftp://" + address.host + ":" + std::to_string(address.port) + "/";
    // The settings' account, else one written in the address, else anonymous.
    std::string user = job.user;
    password_ = job.password;
    if (user.empty()) {
      user = address.user;
      password_ = address.password;
    }
    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (!user.empty()) {
      curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, password_.c_str());
    }
    // TLS whenever the server offers it, its certificate checked as libcurl does by default.
    curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    // libcurl's passive mode (no CURLOPT_FTPPORT): an active data connection back to the
    // station rarely passes a NAT. One CWD to the whole folder, as the server will name it.
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    const FtpUploadOptions& o = owner_.options_;
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(o.response_timeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.low_speed_time.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(o.transfer_timeout.count()));
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Session::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Session::OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &owner_);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Session::OnCloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &owner_);
    if (o.verbose) {
      curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Session::OnDebug);
      curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
      curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    }
    owner_.SetActiveMulti(multi_.get());
  }
  ~Session() {
    owner_.SetActiveMulti(nullptr);
    // The easy handle leaves the multi before either goes; the multi goes last (the member
    // order), closing the connection it keeps.
    if (added_) curl_multi_remove_handle(multi_.get(), easy_.get());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return easy_ && multi_; }
  const char* error() const { return error_[0] != '\0' ? error_ : nullptr; }

  // Logs in (or finds the connection open) and changes to `folder`, or stays in the login folder
  // when it is empty. The login folder is what the server named after the login.
  CURLcode Open(const std::string& folder, std::string& login_folder) {
    curl_easy_setopt(easy_.get(), CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 1L);
    folder_url_ = base_url_;
    if (!folder.empty()) folder_url_ += Escape(easy_.get(), folder) + "/";
    curl_easy_setopt(easy_.get(), CURLOPT_URL, folder_url_.c_str());
    const CURLcode code = Perform();
    char* entry = nullptr;
    if (code == CURLE_OK &&
        curl_easy_getinfo(easy_.get(), CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK &&
        entry != nullptr)
      login_folder = entry;
    return code;
  }

  // Stores the file at `path` under `name` in the folder Open changed to, as a binary transfer.
  CURLcode Store(const std::filesystem::path& path, const std::string& name) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!file || ec) return CURLE_READ_ERROR;
    const std::string url = folder_url_ + Escape(easy_.get(), name);
    curl_easy_setopt(easy_.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy_.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_READDATA, file.get());
    curl_easy_setopt(easy_.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const CURLcode code = Perform();
    curl_easy_setopt(easy_.get(), CURLOPT_READDATA, nullptr);
    return code;
  }

 private:
  CURLcode Perform() {
    error_[0] = '\0';
    if (owner_.stop_) return CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) return CURLE_FAILED_INIT;
    added_ = true;
    std::optional<CURLcode> result;
    while (!result) {
      if (owner_.stop_) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get())
          result = message->data.result;
      if (result) break;
      if (running == 0) {
        result = CURLE_GOT_NOTHING;
        break;
      }
      // libcurl's own time-outs fire in curl_multi_perform; the wait never outlasts them, and
      // Disconnect ends it early through curl_multi_wakeup.
      long wait_ms = -1;
      curl_multi_timeout(multi_.get(), &wait_ms);
      if (wait_ms < 0 || wait_ms > 500) wait_ms = 500;
      curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait_ms), nullptr);
    }
    curl_multi_remove_handle(multi_.get(), easy_.get());
    added_ = false;
    return *result;
  }

  static curl_socket_t OnOpenSocket(void* owner, curlsocktype, curl_sockaddr* address) {
    auto& self = *static_cast<CFtpUploader*>(owner);
    const std::lock_guard lock(self.mutex_);
    if (self.stop_) return CURL_SOCKET_BAD;
    const curl_socket_t fd =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) self.sockets_.push_back(fd);
    return fd;
  }

  static int OnCloseSocket(void* owner, curl_socket_t fd) {
    auto& self = *static_cast<CFtpUploader*>(owner);
    {
      const std::lock_guard lock(self.mutex_);
      std::erase(self.sockets_, fd);
    }
    return ::close(fd);
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Session*>(self)->owner_.stop_ ? 1 : 0;
  }

  // The verbose conversation, one log line per line, with the password masked wherever it
  // would stand.
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
      return 0;
    auto& session = *static_cast<Session*>(self);
    std::string text(data, size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (type == CURLINFO_HEADER_OUT && text.rfind("PASS ", 0) == 0) text = "PASS ****";
    const std::string& password = session.password_;
    if (!password.empty())
      for (size_t at = text.find(password); at != std::string::npos;
           at = text.find(password, at + 4))
        text.replace(at, password.size(), "****");
    const char* prefix = type == CURLINFO_HEADER_OUT  ? "FTP > "
                         : type == CURLINFO_HEADER_IN ? "FTP < "
                                                      : "FTP * ";
    session.owner_.log_(prefix + text);
    return 0;
  }

  CFtpUploader& owner_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  bool added_ = false;
  std::string base_url_;
  std::string folder_url_;
  std::string password_;
  char error_[CURL_ERROR_SIZE] = {};
};

CFtpUploader::CFtpUploader(IAlarmPictureSource& pictures, LogFunction log, FtpUploadOptions options)
    : pictures_(pictures), log_(std::move(log)), options_(options) {
  if (!log_) log_ = [](std::string_view) {};
  // libcurl's global set-up is not for the upload threads to race over.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CFtpUploader::~CFtpUploader() {
  Disconnect();
  curl_global_cleanup();
}

void CFtpUploader::SetFolder(const std::filesystem::path& folder) {
  folder_ = folder / "ftp";
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) log_("FTP upload: cannot create the picture folder " + folder_.string());
  // Pictures a stopped or killed station left behind were never sent and never will be: the
  // folder is this uploader's alone, and no upload runs before the folder is set.
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code kind_ec;
    if (it->path().extension() == ".jpg" && it->is_regular_file(kind_ec))
      std::filesystem::remove(it->path(), kind_ec);
  }
}

void CFtpUploader::SetServer(const std::string& address, const std::string& user,
                             const std::string& password, int pictures, int size_index) {
  address_ = address;
  user_ = user;
  password_ = password;
  // A count from an edited settings file still takes a bounded time.
  picture_count_ = std::clamp(pictures, 1, 5);
  size_index_ = size_index;
}

void CFtpUploader::Start() {
  if (running_) return;
  if (thread_.joinable()) thread_.join();  // the last upload, already ended
  if (folder_.empty()) {
    log_("FTP upload: no picture folder; nothing is uploaded");
    return;
  }
  // The thread works on its own copy: the settings may change while it runs.
  Job job{address_, user_, password_, picture_count_, size_index_, folder_};
  {
    const std::lock_guard lock(mutex_);
    stop_ = false;
  }
  running_ = true;
  thread_ = std::thread([this, job = std::move(job)] {
    Run(job);
    running_ = false;
  });
}

void CFtpUploader::Disconnect() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    if (active_multi_) curl_multi_wakeup(active_multi_);
    for (const curl_socket_t fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CFtpUploader::SetActiveMulti(CURLM* multi) {
  const std::lock_guard lock(mutex_);
  active_multi_ = multi;
}

bool CFtpUploader::Pause(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, time, [this] { return stop_.load(); });
}

void CFtpUploader::Run(const Job& job) {
  const std::optional<FtpAddress> address = ParseFtpAddress(job.address);
  if (!address) {
    // The address itself may carry a password: it is not repeated here.
    log_("FTP upload: the FTP address is not a server name or URL; nothing is uploaded");
    return;
  }
  const std::string server = address->host + ":" + std::to_string(address->port);
  Session session(*this, *address, job);
  if (!session.ok()) {
    log_("FTP upload: libcurl cannot be set up");
    return;
  }
  // One line per failure; a stop (the station closing, the settings changing) is none, whatever
  // error the cut connection gave.
  const auto failed = [&](const std::string& what, CURLcode code) {
    if (stop_ || code == CURLE_ABORTED_BY_CALLBACK) return;
    const char* detail = session.error();
    log_("FTP upload to " + server + ": " + what + " (" +
         (detail ? detail : curl_easy_strerror(code)) + ")");
  };

  // Log in; then change to the folder the address names, read against the login folder.
  std::string login_folder;
  CURLcode code = session.Open({}, login_folder);
  if (code != CURLE_OK) return failed("cannot connect and log in", code);
  if (!address->path.empty()) {
    const std::string folder = FtpTargetFolder(address->path, login_folder);
    code = session.Open(folder, login_folder);
    if (code != CURLE_OK)
      return failed("cannot change to the folder \"" + folder + "\"; nothing is uploaded", code);
  }

  uint32_t last_second = 0;
  for (int i = 0; i < job.pictures && !stop_; ++i) {
    // A frame of a later capture second than the last one, waited for in short steps so that
    // a stop is never held up by the camera.
    std::optional<AlarmPicture> picture;
    for (auto waited = std::chrono::milliseconds(0);
         !picture && !stop_ && waited < options_.frame_wait; waited += kFrameStep)
      picture = pictures_.TakePicture(last_second, std::min(kFrameStep, options_.frame_wait));
    if (!picture) continue;  // no new frame: skipped without a pause
    last_second = picture->second;
    const std::string name = SnapshotName(static_cast<std::time_t>(picture->second), ".jpg");
    const std::filesystem::path file = job.folder / name;
    if (!name.empty() &&
        SaveAlarmPicture(*picture, AlarmPictureSizeFor(job.size_index, *picture), file)) {
      code = stop_ ? CURLE_ABORTED_BY_CALLBACK : session.Store(file, name);
      std::error_code ec;
      std::filesystem::remove(file, ec);
      if (code != CURLE_OK) {
        if (stop_ || EndsUpload(code)) return failed("the upload ended at " + name, code);
        failed(name + " was refused", code);
      }
    }
    if (i + 1 < job.pictures && !Pause(options_.picture_pause)) return;
  }
}

}  // namespace halv
