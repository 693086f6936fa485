// The station as remote commands reach it: IRemoteStation over the main frame, and the way the
// web-command thread runs a command through the frame's gate.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "station/core/remote_commands.h"

class CMainFrame;

namespace halv {

class FrameGate;

// IRemoteStation over a CMainFrame: its settings, ports and flags. Everything a web thread
// touches is an atomic flag, the password under the settings' lock, a post to the frame's window,
// the web service (which serialises itself) or the event log (which has its own lock). Live only
// inside the frame's gate.
class FrameRemoteStation : public IRemoteStation {
 public:
  explicit FrameRemoteStation(::CMainFrame& frame) : frame_(frame) {}

  std::string AccessPassword() const override;
  bool IsProtected() const override;
  bool IsLoggedIn() const override;
  void SetLoggedIn(bool on) override;
  bool IsRecordingOn() const override;
  bool IsDetectionOn() const override;
  // Posts WM_COMMAND ID_COMMAND_RECORD / ID_COMMAND_DETECTION with the wanted state.
  void RequestRecording(bool on) override;
  void RequestDetection(bool on) override;
  // Posts WM_CLOSE.
  void RequestClose() override;
  bool IsStreamServerEnabled() const override;
  // Sets [Castrelle] fEnable at once and posts WM_STREAM_SERVER_SWITCHED, on which the GUI thread
  // tells the streaming server.
  void SetStreamServerEnabled(bool on) override;
  bool IsWebEnabled() const override;
  void SetWebEnabled(bool on) override;
  bool IsWebServiceEnabled() const override;
  bool StartWebService() override;
  void StopWebService() override;
  // LOG_CONNECTION with the text of 61267; the event log keeps it only when it counts remote
  // connections.
  void LogConnection(std::string_view address) override;
  // The built-in table's text (never a language file's).
  std::string Text(int id) const override;

 private:
  ::CMainFrame& frame_;
};

// Runs one remote command with the frame behind `gate`, or without a station once the gate is
// closed (the station is going away): the answer is then "cannot be executed".
int RunRemoteCommand(FrameGate& gate, std::string_view command, std::string_view argument,
                     std::span<char> result);

}  // namespace halv
