// CLindqvarApp: the remote viewer's application object. Start-up in order: one viewer per user (a
// second start brings the first forward and ends), the folders and log, the main window with the
// skinned live view, the frame logic and the stream client, the window sized to 320 x 240 and
// shown, the language file, the message endpoint "TLindqvar", the announcement to an outside test
// window. main() makes exactly one.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

#include "common/language.h"

class ViewerAssembly;
class QSocketNotifier;

namespace halv {
class AppContext;
class BusEndpoint;
class BusPeers;
class IPeers;
class ProcessShell;
class SingleInstance;
class TerminationSignals;
}  // namespace halv

namespace halv::lindqvar {

// The viewer's window class, by which the player and a second start find it.
inline constexpr std::string_view kViewerClass = "TLindqvar";
// The outside test window the viewer announces itself to, and the message it posts there.
inline constexpr std::string_view kAnnounceClass = "SkypeTest";
inline constexpr uint32_t WM_ANNOUNCE_WINDOW = 34781;

// What other programs may post or send to the viewer: the player's record-index requests (2037,
// 2039-2041; 2038 is the player's own answer, never the viewer's) and the show request of
// IPeers::ShowWindow. A second start's activation always passes.
std::set<uint32_t> ViewerMessagesFromOutside();

}  // namespace halv::lindqvar

class CLindqvarApp {
 public:
  CLindqvarApp();
  ~CLindqvarApp();
  CLindqvarApp(const CLindqvarApp&) = delete;
  CLindqvarApp& operator=(const CLindqvarApp&) = delete;

  // The whole life of the program; the exit code (0 also when another viewer was brought
  // forward, 1 when the viewer cannot start).
  int Run(int argc, char** argv);

  // Posts WM_ANNOUNCE_WINDOW to "SkypeTest" when that endpoint exists: 1 when posted, 0 when it
  // does not exist or the post failed. There is no window handle a Linux desktop hands another
  // program, so wParam carries this process's id: the receiver can check it against the sender
  // id the bus takes from the kernel, and reach the viewer through its class.
  static int AnnounceWindow(halv::IPeers& peers);

 private:
  // 0 running; 1 cannot start.
  int InitInstance();
  void ListenOnBus();
  // SIGTERM, SIGINT and SIGHUP end the viewer as the user's close would.
  void WatchTerminationSignals();
  void ExitInstance();

  CLanguage language_;
  std::unique_ptr<halv::SingleInstance> instance_;
  std::unique_ptr<halv::AppContext> context_;
  std::unique_ptr<halv::BusPeers> peers_;
  std::unique_ptr<halv::ProcessShell> shell_;
  std::unique_ptr<ViewerAssembly> assembly_;
  std::unique_ptr<halv::BusEndpoint> bus_;
  std::unique_ptr<QSocketNotifier> bus_notifier_;
  std::unique_ptr<halv::TerminationSignals> termination_;
  std::unique_ptr<QSocketNotifier> termination_notifier_;
  bool ending_ = false;  // a termination signal arrived
};
