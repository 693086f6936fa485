// Tandrel: the station's web service. It serves a web folder over HTTP (the index page, static
// files, the camera picture Cam01.jpg), passes remote commands to the station's callback, and
// counts the clients it serves. The station drives it through the entry points at the end of this
// file, which work on one service for the whole process; tests make services of their own.
//
// What a client meets (the same on every service):
//   GET  /              the index page of the web folder
//   GET  /<file>        a file of the web folder (GET and HEAD only; names that start with a dot,
//                       leave the folder or are not regular files are refused with 404)
//   GET  /Cam01.jpg     the camera picture, never cached, never half-written; asking for it tells
//                       the station (the notify function) that a client wants pictures. When the
//                       service has an access password, the picture needs it in an Authorization
//                       header (Basic, any user name).
//   POST /command       form fields "cmd" and "password" (application/x-www-form-urlencoded, a
//                       few KiB at most): the callback's answer as text/plain, "<return>\n<text>".
//                       A request whose Origin is another site is refused with 403.
// While the service is switched off (EnableService(0)) the listener stays up for /command alone,
// so a remote user can switch it on again; everything else answers 503.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace tandrel {

// The size of the result buffer the callback writes its zero-terminated text into.
inline constexpr size_t kResultSize = 64;

// The camera picture's name in the web folder: the one name the station writes and the service
// serves under a password, never as a plain file of the folder.
inline constexpr std::string_view kPictureName = "Cam01.jpg";

// The station's remote-command callback: (command, argument, result buffer) -> 1, 0 or -1.
// The argument is the peer's address for "Inf_Connection" and the password for every other
// command. A piece that is missing from the request arrives as a view with no data (nullptr).
using RemoteCommandCallback =
    std::function<int(std::string_view command, std::string_view argument, std::span<char> result)>;

// The callback's result text for a wrong password: the library counts it as a refusal of the
// asking address, like a wrong picture password, and slows that address down.
inline constexpr std::string_view kWrongPasswordResult = "Result: The password is not correct!";

// Called (on a library thread, never blocking) when a client asks for the camera picture.
using PictureNotify = std::function<void()>;

// 40 bytes; `clients` is what the station relies on.
struct StatisticsTag {
  uint32_t clients = 0;   // addresses that made a request within the activity window
  uint32_t requests = 0;  // requests answered since the service started
  uint32_t refused = 0;   // requests refused (bad password, cross-site, too large, limits)
  uint32_t commands = 0;  // commands passed to the callback
  uint32_t pictures = 0;  // camera pictures served
  std::array<uint32_t, 5> reserved{};
};
static_assert(sizeof(StatisticsTag) == 40);

struct ServiceOptions {
  using Clock = std::chrono::steady_clock;
  // The clock the activity window, the client sessions and the refusal delays are measured on.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // A client counts as connected while its last request is at most this old.
  std::chrono::milliseconds activity_window{30000};
  // An address silent for longer starts a new session: "Inf_Connection" is passed once a session.
  std::chrono::milliseconds session_gap{600000};
  // How long a picture request waits for a fresh picture when there is none yet.
  std::chrono::milliseconds picture_wait{3000};
  // A wrong password is answered after refusal_delay x the refusals its address made within
  // refusal_window, at most max_refusal_delay.
  std::chrono::milliseconds refusal_delay{1000};
  std::chrono::milliseconds max_refusal_delay{4000};
  std::chrono::milliseconds refusal_window{600000};
  // Connections: at most this many at once, and per address.
  unsigned connection_limit = 256;
  unsigned connections_per_address = 16;
  // A connection idle this long is closed.
  std::chrono::seconds idle_timeout{10};
  // Threads that serve connections.
  unsigned threads = 4;
};

class CWebService {
 public:
  explicit CWebService(ServiceOptions options = {});
  // Stops everything (as Stop).
  ~CWebService();
  CWebService(const CWebService&) = delete;
  CWebService& operator=(const CWebService&) = delete;

  // Makes the server run, sharing `picture_lock` with the writer of Cam01.jpg (held while the
  // picture is replaced; the service holds it while it opens the picture). Non-zero when it runs.
  int Start(std::mutex* picture_lock);
  int IsRunning() const;
  // Closes the listener and waits for every library thread; the callback is not called after.
  void Stop();
  // The password the picture needs; empty: none.
  int SetAccessPassword(std::string_view password);
  // enable 1: serve `folder` with `index_page` on `port` (any address, IPv6 and IPv4); non-zero
  // when the service is up there. A new port moves the listener. enable 0: the service is off
  // (the command listener stays); the other arguments are not used. `reserved` is 0.
  int EnableService(int enable, const std::filesystem::path& folder, std::string_view index_page,
                    int port, int reserved);
  int SetNotifyWindow(PictureNotify notify);
  int SetCallBackFunction(RemoteCommandCallback callback);
  // Non-zero on success.
  int GetConnectionStatus(StatisticsTag& statistics) const;
  // The port the listener is bound to; 0 when none.
  int ListeningPort() const;
  // Answers held back (a refusal delay, a picture awaited) whose connection has not been handled
  // again yet; 0 once every such client was answered or went away.
  int HeldAnswers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- The entry points, on the process-wide service ----
int WebServerStart(std::mutex* picture_lock);
int WebServerIsRunning();
void WebServerStop();
int WebServerSetAccessPassword(std::string_view password);
int WebServerEnableService(int enable, const std::filesystem::path& folder,
                           std::string_view index_page, int port, int reserved);
int WebServerSetNotifyWindow(PictureNotify notify);
int WebServerSetCallBackFunction(RemoteCommandCallback callback);
int WebServerGetConnectionStatus(StatisticsTag& statistics);

}  // namespace tandrel
