// The station's remote commands: the access rules, the command table and the result texts.
#include "station/core/remote_commands.h"

#include "platform/constant_time.h"
#include "tandrel/result_text.h"

namespace halv {

namespace {

// Result text ids of the station's string table.
constexpr int kOk = 61271;
constexpr int kUnsupported = 61272;
constexpr int kWrongPassword = 61273;
constexpr int kLoggedInNow = 61274;
constexpr int kLoggedOutNow = 61275;
constexpr int kLogInFirst = 61276;
constexpr int kIsLoggedIn = 61277;
constexpr int kIsLoggedOut = 61278;
constexpr int kWebIsOff = 61279;
constexpr int kWebIsOn = 61280;
constexpr int kStreamIsOn = 61281;
constexpr int kStreamIsOff = 61282;
constexpr int kRecordStarted = 61283;
constexpr int kRecordStopped = 61284;
constexpr int kDetectionIsOn = 61285;
constexpr int kDetectionIsOff = 61286;
constexpr int kRecordIsOn = 61287;
constexpr int kRecordIsOff = 61288;
constexpr int kClosed = 61289;
constexpr int kWebStopped = 61290;
constexpr int kWebStarted = 61291;
constexpr int kStreamStopped = 61292;
constexpr int kStreamStarted = 61293;
constexpr int kDetectionStarted = 61294;
constexpr int kDetectionStopped = 61295;
constexpr int kWebCannotStart = 61296;

// Not in the string table: the answer when there is nothing to act on.
constexpr std::string_view kCannotExecute = "Result: The commmand cannot be executed!";

struct Answer {
  int text_id;
  int code;
};

Answer State(bool on, int on_id, int off_id) { return on ? Answer{on_id, 1} : Answer{off_id, 0}; }

// The command table after the password check; nullopt-like {0, -1} for an unknown command.
Answer Execute(IRemoteStation& station, std::string_view command) {
  const auto needs_login = [&station](auto action) -> Answer {
    if (!station.IsLoggedIn()) return {kLogInFirst, -1};
    return action();
  };

  if (command == "Cmd_LogIn") {
    station.SetLoggedIn(true);
    return {kLoggedInNow, 1};
  }
  if (command == "Cmd_LogOut") {
    // Without password protection the station is always logged in: a remote logout must not
    // lock the local user out of the protected menus.
    if (station.IsProtected()) station.SetLoggedIn(false);
    return {kLoggedOutNow, 1};
  }
  if (command == "Cmd_Record_Start") {
    return needs_login([&] {
      if (!station.IsRecordingOn()) station.RequestRecording(true);
      return Answer{kRecordStarted, 1};
    });
  }
  if (command == "Cmd_Record_Stop") {
    return needs_login([&] {
      if (station.IsRecordingOn()) station.RequestRecording(false);
      return Answer{kRecordStopped, 1};
    });
  }
  if (command == "Cmd_Detection_Start") {
    return needs_login([&] {
      if (!station.IsDetectionOn()) station.RequestDetection(true);
      return Answer{kDetectionStarted, 1};
    });
  }
  if (command == "Cmd_Detection_Stop") {
    return needs_login([&] {
      if (station.IsDetectionOn()) station.RequestDetection(false);
      return Answer{kDetectionStopped, 1};
    });
  }
  if (command == "Cmd_Castrelle_Start") {
    if (!station.IsStreamServerEnabled()) station.SetStreamServerEnabled(true);
    return {kStreamStarted, 1};
  }
  if (command == "Cmd_Castrelle_Stop") {
    if (station.IsStreamServerEnabled()) station.SetStreamServerEnabled(false);
    return {kStreamStopped, 1};
  }
  if (command == "Cmd_WebServer_Start") {
    // The service is started whenever it is not on, so one that failed earlier (while the
    // setting already said on) can be started from afar. The setting stays on after a failure:
    // the next start of the station tries again.
    if (!station.IsWebEnabled()) station.SetWebEnabled(true);
    if (!station.IsWebServiceEnabled() && !station.StartWebService()) return {kWebCannotStart, 0};
    return {kWebStarted, 1};
  }
  if (command == "Cmd_WebServer_Stop") {
    if (station.IsWebEnabled()) station.SetWebEnabled(false);
    if (station.IsWebServiceEnabled()) station.StopWebService();
    return {kWebStopped, 1};
  }
  if (command == "Cmd_Close") {
    return needs_login([&] {
      station.RequestClose();
      return Answer{kClosed, 1};
    });
  }
  if (command == "Ask_Record_State")
    return State(station.IsRecordingOn(), kRecordIsOn, kRecordIsOff);
  if (command == "Ask_Detection_State") {
    return State(station.IsDetectionOn(), kDetectionIsOn, kDetectionIsOff);
  }
  if (command == "Ask_Castrelle_State") {
    return State(station.IsStreamServerEnabled(), kStreamIsOn, kStreamIsOff);
  }
  if (command == "Ask_WebServer_State") return State(station.IsWebEnabled(), kWebIsOn, kWebIsOff);
  if (command == "Ask_LogIn_State") return State(station.IsLoggedIn(), kIsLoggedIn, kIsLoggedOut);
  return {kUnsupported, -1};
}

}  // namespace

int OnRemoteCommand(IRemoteStation* station, std::string_view command, std::string_view argument,
                    std::span<char> result) {
  if (station == nullptr || command.data() == nullptr || argument.data() == nullptr ||
      result.data() == nullptr || result.empty()) {
    if (result.data() != nullptr) tandrel::FillResult(result, kCannotExecute);
    return -1;
  }
  const auto answer = [&](Answer a) {
    tandrel::FillResult(result, station->Text(a.text_id));
    return a.code;
  };
  if (command == "Inf_Connection") {
    station->LogConnection(argument);
    return answer({kOk, 1});
  }
  // A copy taken under the settings' lock: the Preferences may replace the password meanwhile.
  const std::string password = station->AccessPassword();
  if (password.empty()) return answer({kUnsupported, -1});
  if (!EqualInConstantTime(argument, password)) return answer({kWrongPassword, -1});
  return answer(Execute(*station, command));
}

}  // namespace halv
