// The station's remote commands: what a web client may ask of the station (log in and out, switch
// recording, detection, the streaming server and the web service, close it, ask its state), with
// the access password and login rules and the result texts the client is answered with.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace halv {

// What a remote command reaches of the station. Called from the web service's threads: every
// member is safe to call from any thread, and none waits for the GUI thread.
class IRemoteStation {
 public:
  virtual ~IRemoteStation() = default;
  // The stored access password (read under the lock that guards it), and whether the station is
  // password-protected (fHasMask).
  virtual std::string AccessPassword() const = 0;
  virtual bool IsProtected() const = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual void SetLoggedIn(bool on) = 0;
  virtual bool IsRecordingOn() const = 0;
  virtual bool IsDetectionOn() const = 0;
  // Queued to the GUI thread, which switches only when the switch is not already `on` there.
  virtual void RequestRecording(bool on) = 0;
  virtual void RequestDetection(bool on) = 0;
  // The normal close, queued to the GUI thread.
  virtual void RequestClose() = 0;
  // [Castrelle] fEnable; setting it switches the streaming server's listener (queued).
  virtual bool IsStreamServerEnabled() const = 0;
  virtual void SetStreamServerEnabled(bool on) = 0;
  // [WebServer] fEnable, and the web service itself (CWebServer's Start, Stop, IsServiceEnabled).
  virtual bool IsWebEnabled() const = 0;
  virtual void SetWebEnabled(bool on) = 0;
  virtual bool IsWebServiceEnabled() const = 0;
  virtual bool StartWebService() = 0;
  // Switches the service off; its listener stays up for commands, so the answer still reaches
  // the client that asked.
  virtual void StopWebService() = 0;
  // "Received a web server request from <address>." in the event log, when the log counts
  // remote connections.
  virtual void LogConnection(std::string_view address) = 0;
  // The station's text of string `id` (its built-in table).
  virtual std::string Text(int id) const = 0;
};

// Answers one remote command: writes the result text (zero-terminated, cut to the buffer) into
// `result` and returns 1, 0 or -1. A command, argument or result buffer that is missing (no
// data) is answered "Result: The commmand cannot be executed!" with -1; so is a call without a
// station (`station` null: the station has no main window, or it is closing).
int OnRemoteCommand(IRemoteStation* station, std::string_view command, std::string_view argument,
                    std::span<char> result);

}  // namespace halv
