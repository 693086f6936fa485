// SIGTERM, SIGHUP and SIGINT (logout, shutdown, `kill`, Ctrl+C in the terminal that started a
// program) turned into something the GUI thread can wait on: the handler only writes the signal
// number into a pipe, and a QSocketNotifier on read_fd() lets the event loop run the ordered
// shutdown outside the signal handler.
#pragma once

#include <csignal>
#include <optional>

#include "platform/unique_fd.h"

namespace halv {

// Blocks SIGTERM, SIGHUP and SIGINT in the calling thread, and so in every thread it starts from
// then on. Called first thing in main(): a signal that comes before the program is ready waits,
// pending, until a TerminationSignals object takes it, instead of ending the program by its
// default action. False when the mask could not be changed.
bool BlockTerminationSignals();

class TerminationSignals {
 public:
  // Installs the handlers for SIGTERM, SIGHUP and SIGINT, then unblocks the three in the calling
  // thread, so one that waited pending since BlockTerminationSignals reaches the pipe at once.
  // The old handlers come back on destruction, and the signals are blocked again in the
  // destroying thread when they were unblocked here (one that comes during the rest of the exit
  // does not cut it short). A SIGINT ignored from the start stays ignored: a shell starts its
  // background jobs that way so that Ctrl+C meant for the foreground does not end them. Only one
  // object may exist at a time; a second one stays inactive (valid() false).
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  bool valid() const { return active_; }
  int read_fd() const { return read_.get(); }

  // The next signal number waiting in the pipe, without blocking; none when nothing waits.
  std::optional<int> Take();

 private:
  UniqueFd read_;
  UniqueFd write_;
  bool active_ = false;
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
  struct sigaction old_int_ {};
  bool int_handled_ = false;
  bool unblocked_ = false;  // the constructor took the three out of the thread's mask
};

}  // namespace halv
