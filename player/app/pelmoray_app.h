// CPelmorayApp: the player's application object. Start-up in order: one player per user (a second
// start brings the first forward), the media framework, the folders and log, the main window with
// the playback window and the record tree, the engine and the two logics behind them, the
// start-up password (before any record is shown), the record index, the message endpoint
// "TPelmoray". main() makes exactly one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/language.h"

class PlayerAssembly;
class QSocketNotifier;

namespace halv {
class AppContext;
class BusEndpoint;
class BusPeers;
class SingleInstance;
class TerminationSignals;
}  // namespace halv

class CPelmorayApp {
 public:
  CPelmorayApp();
  ~CPelmorayApp();
  CPelmorayApp(const CPelmorayApp&) = delete;
  CPelmorayApp& operator=(const CPelmorayApp&) = delete;

  // The whole life of the program; the exit code (0 also when another player was brought forward
  // or the start-up password was cancelled, 1 when the player cannot start).
  int Run(int argc, char** argv);

 private:
  int InitInstance(const std::vector<std::string>& args);
  void ListenOnBus();
  // SIGTERM, SIGINT and SIGHUP close the window as the user would.
  void WatchTerminationSignals();
  void ExitInstance();

  CLanguage language_;
  std::unique_ptr<halv::SingleInstance> instance_;
  std::unique_ptr<halv::AppContext> context_;
  std::unique_ptr<halv::BusPeers> peers_;
  std::unique_ptr<PlayerAssembly> assembly_;
  std::unique_ptr<halv::BusEndpoint> bus_;
  std::unique_ptr<halv::TerminationSignals> termination_;
  bool ending_ = false;  // a termination signal arrived
};
