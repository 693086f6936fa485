// The station's numbers: the private window messages its main frame handles or sends, the menu
// command ids, the control ids of its skin, and the frame's timer ids with their periods. The same
// numbers mean other things in the viewer and the player, so they live in the station's namespace.
#pragma once

#include <cstdint>
#include <set>

#include "common/message_params.h"

namespace halv::ostravane {

// System messages the frame handles (numbers kept from the platform the suite came from).
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_ENDSESSION = 0x0016;
inline constexpr uint32_t WM_TIMECHANGE = 0x001E;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
inline constexpr uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t WM_USER = 0x0400;

// WM_POWERBROADCAST: a suspend query, and the answer that refuses it.
inline constexpr WParam PBT_APMQUERYSUSPEND = 0;
inline constexpr LResult BROADCAST_QUERY_DENY = 0x424D5144;
// WM_DEVICECHANGE events: a capture device arrived or went away.
inline constexpr WParam DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WParam DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Private messages of the station's main frame.
inline constexpr uint32_t WM_MOTION_START = 1036;      // wParam event start
inline constexpr uint32_t WM_MOTION_PAUSE = 1037;      // wParam 1 no motion, 0 motion again
inline constexpr uint32_t WM_MOTION_STOP = 1038;       // wParam last motion, lParam 1/0
inline constexpr uint32_t WM_DEVICE_STATE = 1039;      // wParam slot 0..2, lParam state
inline constexpr uint32_t WM_ADD_LOG_TEXT = 1040;      // text carried with the message
inline constexpr uint32_t WM_CONFIGURE_SERVER = 1041;  // the frame to itself
inline constexpr uint32_t WM_RELOAD_RECORD_DB = 1042;
inline constexpr uint32_t WM_MOTION_ALARM = 1043;        // wParam event start
inline constexpr uint32_t WM_MOTION_ALARM_END = 1044;    // wParam last motion, lParam 1/0
inline constexpr uint32_t WM_SERVER_NEED_FRAMES = 1055;  // streaming server -> station
inline constexpr uint32_t WM_SERVER_NO_CLIENTS = 1056;   // streaming server -> station
inline constexpr uint32_t WM_SERVER_HELLO = 1057;        // streaming server -> station
inline constexpr uint32_t WM_SETSTATUSTEXT = 1058;       // skin buttons; wParam button id or 0
// streaming server -> station: wParam the port it could not listen on, lParam the errno
inline constexpr uint32_t WM_SERVER_LISTEN_FAILED = 1059;
inline constexpr uint32_t WM_FEED_STARTED = 1065;  // station -> server
inline constexpr uint32_t WM_FEED_STOPPED = 1066;
inline constexpr uint32_t WM_SET_SERVER_PORT = 1067;
inline constexpr uint32_t WM_SET_SERVER_ENABLED = 1068;
inline constexpr uint32_t WM_FORMAT_BLOCK_READY = 1071;  // sent, not posted
inline constexpr uint32_t WM_MOTION_EVENT_STATE = 1072;
inline constexpr uint32_t WM_SET_CONNECTION_LIMIT = 1073;
inline constexpr uint32_t WM_PASSWORD_BLOCK_READY = 1074;  // sent, not posted
inline constexpr uint32_t WM_SHOW_MESSAGE_ID = 1076;       // wParam string id
// In-process only: the clip writer could not write (full disk, folder gone); the recording stops
// as it does when the storage runs out.
inline constexpr uint32_t WM_RECORD_WRITE_FAILED = 1077;
inline constexpr uint32_t WM_START_LISTENING = 1081;
inline constexpr uint32_t WM_STOP_LISTENING = 1082;
// station -> server, sent with the frame buffer's descriptor; answered 1 when taken
inline constexpr uint32_t WM_FRAME_BUFFER_HANDOVER = 1090;
inline constexpr uint32_t WM_WEBSERVER_NOTIFY = 1124;  // web-server thread -> frame
// In-process only, web-command thread -> frame: [Castrelle] fEnable changed; the frame sends the
// streaming server its listener messages for the flag's current value.
inline constexpr uint32_t WM_STREAM_SERVER_SWITCHED = 1125;
inline constexpr uint32_t WM_UPDATERECORDDB = 2037;   // player -> station
inline constexpr uint32_t WM_RECORDDBUPDATED = 2038;  // station -> player
inline constexpr uint32_t WM_DELETERECORD = 2039;     // wParam record start time
inline constexpr uint32_t WM_DELETERECORDDAY = 2040;  // wParam start of the day's first record
inline constexpr uint32_t WM_DELETEALLRECORDS = 2041;

// Window classes of the programs of the suite.
inline constexpr const char* kStationClass = "TOstravan";
inline constexpr const char* kServerClass = "TCastrelle";
inline constexpr const char* kViewerClass = "TLindqvar";
inline constexpr const char* kPlayerClass = "TPelmoray";

// Menu and internal commands (WM_COMMAND ids).
inline constexpr int ID_VIDEO_DEVICE_FIRST = 16;  // 16..25: video devices 0..9
inline constexpr int ID_VIDEO_DEVICE_LAST = 25;
inline constexpr int ID_AUDIO_DEVICE_FIRST = 26;  // 26..35: audio devices 0..9
inline constexpr int ID_AUDIO_DEVICE_LAST = 35;
inline constexpr int ID_DEVICE_OPTION_FIRST = 42;  // 42..57: device options 0..15
inline constexpr int ID_DEVICE_OPTION_LAST = 57;
inline constexpr int ID_OPTIONS_EVENT_NOTIFICATIONS = 32771;
inline constexpr int ID_VIEW_MENU_BAR = 32774;
inline constexpr int ID_OPTIONS_PREFERENCES = 32775;
inline constexpr int ID_COMMAND_RECORD = 32776;
inline constexpr int ID_COMMAND_SNAPSHOT = 32777;
inline constexpr int ID_COMMAND_SEARCH_RECORDS = 32778;
inline constexpr int ID_COMMAND_DETECTION = 32780;
inline constexpr int ID_OPTIONS_MOTION_MASK = 32782;
inline constexpr int ID_OPTIONS_MOTION_OPTIONS = 32783;
inline constexpr int ID_VIEW_LOGS = 32784;
inline constexpr int ID_VIEW_RESTORE_SIZE = 32786;
inline constexpr int ID_COMMAND_LOGIN = 32787;
inline constexpr int ID_RELOGIN = 32788;
inline constexpr int ID_OPTIONS_REMOTE_ACCESS = 32789;
inline constexpr int ID_VIEW_REMOTE_CONNECTIONS = 32790;
inline constexpr int ID_RESTORE_DETECTION = 32791;
inline constexpr int ID_RESTORE_RECORDING = 32792;
inline constexpr int ID_SCHEDULE_START = 32794;
inline constexpr int ID_SCHEDULE_STOP = 32795;
inline constexpr int ID_COMMAND_LIVE_SOUND = 32796;
inline constexpr int ID_VIEW_ALWAYS_ON_TOP = 32799;
inline constexpr int ID_VIEW_FULL_SCREEN = 32800;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// lParam of a WM_COMMAND ID_COMMAND_RECORD or ID_COMMAND_DETECTION posted by a remote command: the
// state the remote user asked for. The frame switches only when the switch is not in it already,
// so two quick starts cannot toggle twice. lParam 0 is the ordinary toggle.
inline constexpr LParam kRemoteWantOff = 0x52454D30;  // "REM0"
inline constexpr LParam kRemoteWantOn = 0x52454D31;   // "REM1"

// Top-level menu positions.
inline constexpr int kMenuDevices = 0;
inline constexpr int kMenuOptions = 1;
inline constexpr int kMenuCommand = 2;
inline constexpr int kMenuView = 3;
inline constexpr int kMenuHelp = 4;

// Control ids.
inline constexpr int IDC_SKIN_MOTION = 80;
inline constexpr int IDC_SKIN_RECORD = 81;
inline constexpr int IDC_SKIN_SNAP = 82;
inline constexpr int IDC_SKIN_SEARCH = 83;
inline constexpr int IDC_SKIN_CLOSE = 84;
inline constexpr int IDC_SKIN_RESTORE = 85;
inline constexpr int IDC_SKIN_MINIMIZE = 86;
inline constexpr int IDC_SKIN_SWITCH = 87;
inline constexpr int IDC_INFOBAR = 88;
inline constexpr int AFX_IDW_PANE_FIRST = 0xE900;  // the skinned view
inline constexpr int AFX_IDW_STATUS_BAR = 59393;

inline constexpr bool IsSkinButtonId(WParam id) {
  return id >= static_cast<WParam>(IDC_SKIN_MOTION) && id <= static_cast<WParam>(IDC_SKIN_SWITCH);
}

// Message box types and answers the core uses, with the values of common/message_box.h (which the
// core does not include, to stay free of Qt).
inline constexpr unsigned kBoxOk = 0x0;
inline constexpr unsigned kBoxOkCancel = 0x1;
inline constexpr unsigned kBoxExclamation = 0x30;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;

// Skin button states.
inline constexpr int kButtonUp = 1;
inline constexpr int kButtonDown = 2;
inline constexpr int kButtonDisabled = 3;

// Info-bar slots: 0 video, 1 audio, 2 recording (WM_DEVICE_STATE), 3 motion.
inline constexpr int kSlotVideo = 0;
inline constexpr int kSlotAudio = 1;
inline constexpr int kSlotRecording = 2;
inline constexpr int kSlotMotion = 3;

// Timer ids with their periods in ms: the main frame's on its window, the capture side's (4, 5
// and 7) on its own loop. Ids 2 and 6 are unused.
inline constexpr int ID_TIMER_STORAGE_CHECK = 1;
inline constexpr int ID_TIMER_RECORD_SWITCH = 3;  // nFileLength minutes
inline constexpr int ID_TIMER_MOTION = 4;
inline constexpr int ID_TIMER_MOTION_TEST = 5;
inline constexpr int ID_TIMER_FRAME_FEED = 7;
inline constexpr int ID_TIMER_SCHEDULE = 8;  // to the next full hour
inline constexpr int ID_TIMER_KEEP_DISPLAY = 9;
inline constexpr int ID_TIMER_IP_CHECK = 10;
inline constexpr int ID_TIMER_WEB_IDLE = 11;

inline constexpr int64_t kStorageCheckPeriodMs = 60000;
inline constexpr int64_t kMinutePeriodMs = 60000;  // timer 3 runs nFileLength of these
inline constexpr int64_t kMotionPeriodMs = 200;
inline constexpr int64_t kMotionTestPeriodMs = 200;
inline constexpr int64_t kFrameFeedPeriodMs = 60;
inline constexpr int64_t kKeepDisplayPeriodMs = 300000;
inline constexpr int64_t kIpCheckPeriodMs = 60000;
inline constexpr int64_t kWebIdlePeriodMs = 30000;

// The messages other programs of the suite may post or send to the station: the streaming
// server's three, and the player's record-index messages. Every other number (commands among
// them) only ever comes from inside the station; the bus's own activate verb is always accepted.
std::set<uint32_t> MessagesAcceptedFromOutside();
bool IsAcceptedFromOutside(uint32_t msg);

}  // namespace halv::ostravane
