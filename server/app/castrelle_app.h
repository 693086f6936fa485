// CCastrelleApp: the streaming server's application object. It holds the text lookup and drives
// start-up (its log, its endpoint "TCastrelle" on the message bus, the program, its window hidden
// unless its starter asked otherwise) and the ordered end. main() makes exactly one.
#pragma once

#include <filesystem>
#include <memory>

#include "common/language.h"

class CCastrelleProgram;

namespace halv {
class BusEndpoint;
class SystemClock;
class BusPeers;
}  // namespace halv

class CCastrelleApp {
 public:
  CCastrelleApp();
  ~CCastrelleApp();
  CCastrelleApp(const CCastrelleApp&) = delete;
  CCastrelleApp& operator=(const CCastrelleApp&) = delete;

  // Start-up, the event loop and the end. The exit code: 0 after a normal run (ended by the
  // station, by a signal, or by itself after the station stayed away), 1 when another streaming
  // server holds the endpoint or the runtime folder cannot be used.
  int Run(int argc, char** argv);

  CLanguage& Language() { return language_; }

 private:
  CLanguage language_;
  std::unique_ptr<halv::SystemClock> clock_;
  std::unique_ptr<halv::BusPeers> peers_;
  std::unique_ptr<halv::BusEndpoint> bus_;
  std::unique_ptr<CCastrelleProgram> program_;
};
