// The remote commands against a fake station: the access rules (missing pieces, the stored
// password, the login), every command's answer and effect, and the result buffer's bounds.
#include "station/core/remote_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/string_table.h"

namespace {

using halv::OnRemoteCommand;

// Stands in for the station: the queries return public fields that a test sets beforehand, and the
// actions append to one string, so a test can compare what was done and in which order. Some
// actions also change the matching field; the Request methods only record that they were called.
class FakeStation : public halv::IRemoteStation {
 public:
  std::string AccessPassword() const override { return password; }
  bool IsProtected() const override { return is_protected; }
  bool IsLoggedIn() const override { return logged_in; }
  void SetLoggedIn(bool on) override { logged_in = on; }
  bool IsRecordingOn() const override { return recording; }
  bool IsDetectionOn() const override { return detection; }
  // Leaves the recording field as it was, since this is a request and not the switch itself. A row
  // therefore sees the request once, and only if the command chose to make it.
  void RequestRecording(bool on) override { Effect(on ? "Recording 1" : "Recording 0"); }
  void RequestDetection(bool on) override { Effect(on ? "Detection 1" : "Detection 0"); }
  void RequestClose() override { Effect("Close"); }
  bool IsStreamServerEnabled() const override { return stream; }
  // Changes the setting at once, unlike the Request methods, so a query later in the same command
  // would already see the new value.
  void SetStreamServerEnabled(bool on) override {
    stream = on;
    Effect(on ? "Stream 1" : "Stream 0");
  }
  bool IsWebEnabled() const override { return web; }
  void SetWebEnabled(bool on) override {
    web = on;
    Effect(on ? "Web 1" : "Web 0");
  }
  bool IsWebServiceEnabled() const override { return service; }
  // The attempt is recorded before its outcome, so a failed start still shows "Start" in the
  // effects. With start_ok false the service stays off and the caller gets false.
  bool StartWebService() override {
    Effect("Start");
    service = start_ok;
    return start_ok;
  }
  // Recorded even if the service is already off. The row that stops an idle web server expects no
  // effects, so it proves that the command skips this call by itself.
  void StopWebService() override {
    Effect("Stop");
    service = false;
  }
  // Whether a connection is logged is decided here, not in the command's answer: with counting off
  // the row still expects code 1 and the OK text, but no effect.
  void LogConnection(std::string_view address) override {
    if (!counting) return;
    // Entry 61267 must exist in the table and contain "%s", as the lines below rely on both.
    std::string text(*halv::FindStringText(halv::OstravaneStringTable(), 61267));
    text.replace(text.find("%s"), 2, address);
    Effect("Log " + text);
  }
  // Reads the program's own string table, so a text obtained here is the real one. An id that is
  // not in the table gives "?", which matches no expected answer.
  std::string Text(int id) const override {
    return std::string(halv::FindStringText(halv::OstravaneStringTable(), id).value_or("?"));
  }

  // Puts the separator only between entries: "Web 1" followed by "Start" becomes "Web 1; Start",
  // and a single action stays bare.
  void Effect(const std::string& e) { effects += (effects.empty() ? "" : "; ") + e; }

  // The defaults describe a protected station with the user logged in and everything switched off.
  // Row repeats them, so keep the two in step.
  std::string password = "pw";
  bool is_protected = true;
  bool logged_in = true;
  bool recording = false;
  bool detection = false;
  bool stream = false;
  bool web = false;
  // Whether the service is running, kept apart from the web setting above: SetWebEnabled does not
  // touch it, and starting or stopping the service does not touch the setting.
  bool service = false;
  bool start_ok = true;
  bool counting = true;
  std::string effects;
};

// A missing piece, as opposed to an empty one. The rows expect kCannot for this and kWrong for ""
// when a password is stored, so the two must stay distinct on the way to the command.
constexpr const char* kMissing = nullptr;

// One case: the call, the expected answer and effects, and the station's state before it. Defaults
// let a row name only what differs. Designated initializers must follow the declaration order, so
// moving a member here breaks rows that name it.
struct Row {
  const char* command;
  const char* argument;
  // -1 is a refusal, 1 is success or "on", and 0 is "off" or a web server that could not start.
  int code;
  const char* text;
  // A row that leaves this out still checks it: it demands that the command did nothing to the
  // station.
  const char* effects = "";
  // The station before the command.
  const char* stored = "pw";
  bool is_protected = true;
  bool logged_in = true;
  bool recording = false;
  bool detection = false;
  bool stream = false;
  bool web = false;
  bool service = false;
  bool start_ok = true;
  bool counting = true;
  // The login afterwards, when the row is about it.
  std::optional<bool> logged_in_after = std::nullopt;
};

constexpr const char* kCannot = "Result: The commmand cannot be executed!";
// Expected in two cases: no password is stored, whatever the argument, or the password is right
// but the command name is unknown.
constexpr const char* kNoRemote = "Result: Vigilor doesn't support commands from remote site!";
constexpr const char* kWrong = "Result: The password is not correct!";
constexpr const char* kLogInFirst = "Result: You must log in first!";

// Rows are independent, as each runs on a new station. The web rows keep setting and service
// apart: Cmd_WebServer_Start with web on but service off expects just "Start", while
// Ask_WebServer_State follows the setting, answering 0 with only the service on and 1 with only
// the setting on. A failed start answers 0 and still expects "Web 1; Start", so the setting is not
// taken back.
const Row kRows[] = {
    // Missing pieces, before anything else.
    {.command = "Cmd_LogIn", .argument = kMissing, .code = -1, .text = kCannot},
    {.command = kMissing, .argument = "pw", .code = -1, .text = kCannot},
    {.command = kMissing, .argument = kMissing, .code = -1, .text = kCannot},
    // The connection notice: no password at all, logged only when the log counts connections.
    {.command = "Inf_Connection",
     .argument = "127.0.0.1",
     .code = 1,
     .text = "Result: OK!",
     .effects = "Log Received a web server request from 127.0.0.1."},
    {.command = "Inf_Connection",
     .argument = "10.0.0.7",
     .code = 1,
     .text = "Result: OK!",
     .counting = false},
    {.command = "Inf_Connection",
     .argument = "::1",
     .code = 1,
     .text = "Result: OK!",
     .effects = "Log Received a web server request from ::1.",
     .stored = ""},
    // The stored password: none refuses everything; a wrong, empty or differently cased one too.
    {.command = "Cmd_LogIn",
     .argument = "",
     .code = -1,
     .text = kNoRemote,
     .stored = "",
     .logged_in = false,
     .logged_in_after = false},
    {.command = "Ask_Record_State", .argument = "pw", .code = -1, .text = kNoRemote, .stored = ""},
    {.command = "Cmd_LogIn",
     .argument = "wrong",
     .code = -1,
     .text = kWrong,
     .logged_in = false,
     .logged_in_after = false},
    {.command = "Cmd_LogIn",
     .argument = "",
     .code = -1,
     .text = kWrong,
     .logged_in = false,
     .logged_in_after = false},
    {.command = "Cmd_Castrelle_Stop", .argument = "PW", .code = -1, .text = kWrong, .stream = true},
    {.command = "Cmd_Close", .argument = "pw2", .code = -1, .text = kWrong},
    {.command = "Ask_Record_State", .argument = "wrong", .code = -1, .text = kWrong},
    // Exact command names only.
    {.command = "cmd_login",
     .argument = "pw",
     .code = -1,
     .text = kNoRemote,
     .logged_in = false,
     .logged_in_after = false},
    {.command = "Cmd_Reboot", .argument = "pw", .code = -1, .text = kNoRemote},
    {.command = "", .argument = "pw", .code = -1, .text = kNoRemote},
    // Login and logout.
    {.command = "Cmd_LogIn",
     .argument = "pw",
     .code = 1,
     .text = "Result: Log in successfully!",
     .logged_in = false,
     .logged_in_after = true},
    {.command = "Cmd_LogOut",
     .argument = "pw",
     .code = 1,
     .text = "Result: Log out successfully!",
     .logged_in_after = false},
    // Without protection the station stays logged in, so the local user is never locked out.
    {.command = "Cmd_LogOut",
     .argument = "pw",
     .code = 1,
     .text = "Result: Log out successfully!",
     .is_protected = false,
     .logged_in_after = true},
    // Recording and detection: login first; a post only when the switch is not already there.
    {.command = "Cmd_Record_Start",
     .argument = "pw",
     .code = -1,
     .text = kLogInFirst,
     .logged_in = false},
    {.command = "Cmd_Record_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Start the video recording successfully!",
     .effects = "Recording 1"},
    {.command = "Cmd_Record_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Start the video recording successfully!",
     .recording = true},
    {.command = "Cmd_Record_Stop",
     .argument = "pw",
     .code = -1,
     .text = kLogInFirst,
     .logged_in = false,
     .recording = true},
    {.command = "Cmd_Record_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Stop the video recording successfully!",
     .effects = "Recording 0",
     .recording = true},
    {.command = "Cmd_Record_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Stop the video recording successfully!"},
    {.command = "Cmd_Detection_Start",
     .argument = "pw",
     .code = -1,
     .text = kLogInFirst,
     .logged_in = false},
    {.command = "Cmd_Detection_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Detection is started successfully!",
     .effects = "Detection 1"},
    {.command = "Cmd_Detection_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Detection is started successfully!",
     .detection = true},
    {.command = "Cmd_Detection_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Detection is stopped successfully!",
     .effects = "Detection 0",
     .detection = true},
    {.command = "Cmd_Detection_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Detection is stopped successfully!"},
    {.command = "Cmd_Detection_Stop",
     .argument = "pw",
     .code = -1,
     .text = kLogInFirst,
     .logged_in = false,
     .detection = true},
    // The streaming server needs no login.
    {.command = "Cmd_Castrelle_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Castrelle is started successfully!",
     .effects = "Stream 1",
     .logged_in = false},
    {.command = "Cmd_Castrelle_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Castrelle is started successfully!",
     .stream = true},
    {.command = "Cmd_Castrelle_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Castrelle is stopped successfully!",
     .effects = "Stream 0",
     .logged_in = false,
     .stream = true},
    {.command = "Cmd_Castrelle_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Castrelle is stopped successfully!"},
    // The web service: started whenever it is not on, also when the setting already says on.
    {.command = "Cmd_WebServer_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Web server is started successfully!",
     .effects = "Web 1; Start",
     .logged_in = false},
    {.command = "Cmd_WebServer_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Web server is started successfully!",
     .effects = "Start",
     .web = true},
    {.command = "Cmd_WebServer_Start",
     .argument = "pw",
     .code = 1,
     .text = "Result: Web server is started successfully!",
     .web = true,
     .service = true},
    {.command = "Cmd_WebServer_Start",
     .argument = "pw",
     .code = 0,
     .text = "Result: Cannot start web server!",
     .effects = "Web 1; Start",
     .start_ok = false},
    {.command = "Cmd_WebServer_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Web server is stopped successfully!",
     .effects = "Web 0; Stop",
     .logged_in = false,
     .web = true,
     .service = true},
    {.command = "Cmd_WebServer_Stop",
     .argument = "pw",
     .code = 1,
     .text = "Result: Web server is stopped successfully!"},
    // Close needs the login.
    {.command = "Cmd_Close",
     .argument = "pw",
     .code = 1,
     .text = "Result: Vigilor is closed successfully!",
     .effects = "Close"},
    {.command = "Cmd_Close", .argument = "pw", .code = -1, .text = kLogInFirst, .logged_in = false},
    // The state questions: 1 on, 0 off, no login.
    {.command = "Ask_Record_State",
     .argument = "pw",
     .code = 0,
     .text = "Result: The video recording is off!",
     .logged_in = false},
    {.command = "Ask_Record_State",
     .argument = "pw",
     .code = 1,
     .text = "Result: The video recording is on!",
     .recording = true},
    {.command = "Ask_Detection_State",
     .argument = "pw",
     .code = 0,
     .text = "Result: The detection is off!"},
    {.command = "Ask_Detection_State",
     .argument = "pw",
     .code = 1,
     .text = "Result: The detection is on!",
     .detection = true},
    {.command = "Ask_Castrelle_State",
     .argument = "pw",
     .code = 0,
     .text = "Result: The Castrelle is off!"},
    {.command = "Ask_Castrelle_State",
     .argument = "pw",
     .code = 1,
     .text = "Result: The Castrelle is on!",
     .stream = true},
    {.command = "Ask_WebServer_State",
     .argument = "pw",
     .code = 0,
     .text = "Result: The web server is off!",
     .service = true},
    {.command = "Ask_WebServer_State",
     .argument = "pw",
     .code = 1,
     .text = "Result: The web server is on!",
     .web = true},
    {.command = "Ask_LogIn_State",
     .argument = "pw",
     .code = 0,
     .text = "Result: Logged out!",
     .logged_in = false},
    {.command = "Ask_LogIn_State", .argument = "pw", .code = 1, .text = "Result: Logged in!"},
};

// Building a string_view from a null pointer is undefined, so null becomes a default view, whose
// data() is null. An empty literal also has length zero, but its data() is not null, which keeps
// "missing" and "empty" apart.
std::string_view Piece(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

TEST(RemoteCommands, EveryCommandAnswersAndActsAsItsRowSays) {
  for (const Row& row : kRows) {
    // All rows share the same checks below, so this names the failing one. Null is replaced first,
    // because a std::string cannot be built from it.
    SCOPED_TRACE(std::string(row.command ? row.command : "(missing)") + " / " +
                 (row.argument ? row.argument : "(missing)"));
    // A new station for each row, so no login or recorded effect carries over from the row before.
    FakeStation station;
    station.password = row.stored;
    station.is_protected = row.is_protected;
    station.logged_in = row.logged_in;
    station.recording = row.recording;
    station.detection = row.detection;
    station.stream = row.stream;
    station.web = row.web;
    station.service = row.service;
    station.start_ok = row.start_ok;
    station.counting = row.counting;
    // The longest expected text, kNoRemote, has 58 characters and needs 59 bytes with its
    // terminator, so nothing is cut here. Cutting has its own test below.
    std::array<char, 64> result;
    // Filled with a visible character so that the terminator must come from the command; a zeroed
    // array would hide a missing one.
    result.fill('#');
    EXPECT_EQ(OnRemoteCommand(&station, Piece(row.command), Piece(row.argument), result), row.code);
    EXPECT_STREQ(result.data(), row.text);
    // Compares the whole string, so an extra, missing or reordered action fails the row.
    EXPECT_EQ(station.effects, row.effects);
    // Tests whether the row states a login at all, not its value: an expected false is checked
    // too, and rows without one skip this.
    if (row.logged_in_after) {
      EXPECT_EQ(station.logged_in, *row.logged_in_after);
    }
  }
}

// Even the connection notice, which needs no password, is refused without a station. The text has
// to come from somewhere other than the station's own Text.
TEST(RemoteCommands, WithoutAStationNothingCanBeExecuted) {
  std::array<char, 64> result{};
  EXPECT_EQ(OnRemoteCommand(nullptr, "Ask_LogIn_State", "pw", result), -1);
  EXPECT_STREQ(result.data(), kCannot);
  EXPECT_EQ(OnRemoteCommand(nullptr, "Inf_Connection", "127.0.0.1", result), -1);
  EXPECT_STREQ(result.data(), kCannot);
}

TEST(RemoteCommands, TheResultIsCutToItsBufferAndAlwaysEnds) {
  FakeStation station;
  std::array<char, 12> buffer;
  buffer.fill('#');
  // An 8-byte window of a larger buffer: nothing may be written past it.
  const std::span<char> result(buffer.data(), 8);
  // "Result: Logged in!" is cut to seven characters plus the terminator, which fills the window
  // exactly. The code is still 1: cutting the text does not make the command fail.
  EXPECT_EQ(OnRemoteCommand(&station, "Ask_LogIn_State", "pw", result), 1);
  EXPECT_EQ(std::string(buffer.data()), "Result:");
  // Index 8 is the first byte outside the window, so the fill character must survive there.
  EXPECT_EQ(buffer[8], '#');
  // The default view is a missing argument, so this is a refusal. Both cut texts read "Result:",
  // and only the code tells the two answers apart.
  EXPECT_EQ(OnRemoteCommand(&station, "Cmd_LogIn", {}, result), -1);
  EXPECT_EQ(std::string(buffer.data()), "Result:");
  EXPECT_EQ(buffer[8], '#');
  // A one-byte buffer holds the end alone; none at all is a missing piece, answered -1.
  char one = '#';
  EXPECT_EQ(OnRemoteCommand(&station, "Ask_LogIn_State", "pw", std::span<char>(&one, 1)), 1);
  EXPECT_EQ(one, '\0');
  EXPECT_EQ(OnRemoteCommand(&station, "Ask_LogIn_State", "pw", std::span<char>()), -1);
  // The refused Cmd_LogIn and the state questions must leave the login as it was.
  EXPECT_TRUE(station.logged_in);
}

}  // namespace
