// What the main-frame logic of every program of the suite (station, streaming server, remote
// viewer, player) reaches the world through: its window, the clock, the other programs, the shell
// and the local address. The Qt faces implement these; tests drive the logic with the fakes of
// testing/fake_ports.h. No Qt here.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/message_params.h"

namespace halv {

// A program's main window, as its logic sees it. GUI thread only, except PostToSelf.
class IFrameWindow {
 public:
  virtual ~IFrameWindow() = default;

  // Starts timer `id`, replacing a running one of the same id; KillTimer also drops a pending tick.
  virtual void SetTimer(int id, int64_t period_ms) = 0;
  virtual void KillTimer(int id) = 0;
  // Queues a message to the logic's WindowProc on the GUI thread (any thread may call). `text`
  // travels with the messages that carry one (a log line, a status text). Dropped once the window
  // is destroyed.
  virtual void PostToSelf(uint32_t msg, WParam wParam = 0, LParam lParam = 0,
                          std::string text = {}) = 0;

  // Restores the window when minimised and raises it.
  virtual void BringToFront() = 0;
  // Destroys the window (the end of a close that went ahead).
  virtual void DestroyWindow() = 0;

  // Message boxes under the application caption: by key and id (the language file's text), or by
  // id alone (the built-in table's text). Both wait for the answer.
  virtual int MessageBox(std::string_view key, int id, unsigned type) = 0;
  virtual void MessageBoxId(int id, unsigned type) = 0;
  // The same box without waiting for it: the caller goes on at once.
  virtual void MessageBoxNonBlocking(std::string_view key, int id, unsigned type) = 0;

  // Status bar: whether it is shown, and the text of its message pane.
  virtual bool IsStatusBarVisible() const = 0;
  virtual void SetStatusText(std::string_view text) = 0;

  virtual void SetAlwaysOnTop(bool on) = 0;
  virtual void SetWaitCursor(bool on) = 0;
};

// Time as the logic needs it: a monotonic clock for durations, the local wall-clock time for
// schedules, and the wall clock in seconds for what is stored with a time (clip names, records).
class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  virtual std::tm LocalTime() const = 0;
  // The same instant as LocalTime, as time_t seconds.
  virtual std::time_t WallTime() const { return std::time(nullptr); }
};

// The other programs of the suite, by window class (the message bus in production).
class IPeers {
 public:
  virtual ~IPeers() = default;
  virtual bool FindWindow(std::string_view window_class) = 0;
  virtual bool PostMessage(std::string_view window_class, uint32_t msg, WParam wParam = 0,
                           LParam lParam = 0) = 0;
  virtual std::optional<LResult> SendMessage(std::string_view window_class, uint32_t msg,
                                             WParam wParam = 0, LParam lParam = 0) = 0;
  // A send whose message carries copies of `descriptors` (1 to 4; the caller's stay open), for a
  // receiver that lets the message carry them. None when it cannot go or no answer comes; so
  // by default, for peers that carry no descriptors.
  virtual std::optional<LResult> SendMessageWithDescriptors(std::string_view /*window_class*/,
                                                            uint32_t /*msg*/,
                                                            std::span<const int> /*descriptors*/) {
    return std::nullopt;
  }
  // Shows another program's window and brings it to the top.
  virtual bool ShowWindow(std::string_view window_class) = 0;
};

// Starting programs and opening documents: a path with an argument vector, never a shell.
class IShell {
 public:
  virtual ~IShell() = default;
  // Starts an executable by absolute path (no PATH search). `hidden` asks the program to start
  // without showing its window.
  virtual bool StartProgram(const std::filesystem::path& path, std::span<const std::string> args,
                            bool hidden) = 0;
  // Opens a document with the desktop's handler for its type.
  virtual bool OpenDocument(const std::filesystem::path& path) = 0;
};

// The local IPv4 address; none when it cannot be found. The station mails it when it changes; the
// remote viewer needs it as well.
class INetInfo {
 public:
  virtual ~INetInfo() = default;
  virtual std::optional<std::string> LocalIpAddress() = 0;
};

}  // namespace halv
