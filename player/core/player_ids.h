// The player's numbers: the private messages between its parts, the menu command ids, the timers
// of the playback window and the string ids of its texts. The same numbers mean other things in
// the station and the viewer, so they live in the player's namespace.
#pragma once

#include <cstdint>

namespace halv::pelmoray {

// The window class other programs find the player by.
inline constexpr const char* kPlayerClass = "TPelmoray";
// The programs whose record index the player maintains.
inline constexpr const char* kStationClass = "TOstravan";
inline constexpr const char* kViewerClass = "TLindqvar";

// Private messages between the player's parts.
inline constexpr uint32_t WM_GRAPHNOTIFY = 1037;     // the engine: end of stream or an error
inline constexpr uint32_t WM_SETSTATUSTEXT = 1043;   // a skin button's hover text
inline constexpr uint32_t WM_NAVIGATORMOVED = 1104;  // the seek bar: the user moved the position
inline constexpr uint32_t WM_PLAYER_PLAY = 1114;     // the control bar's eight buttons ...
inline constexpr uint32_t WM_PLAYER_PAUSE = 1115;
inline constexpr uint32_t WM_PLAYER_STOP = 1116;
inline constexpr uint32_t WM_PLAYER_BACKWARD = 1117;
inline constexpr uint32_t WM_PLAYER_FORWARD = 1118;
inline constexpr uint32_t WM_PLAYER_SNAPSHOT = 1119;
inline constexpr uint32_t WM_PLAYER_ZOOM = 1120;
inline constexpr uint32_t WM_PLAYER_SPEED = 1121;  // ... (wParam, lParam: where; 0, 0 the cursor)
inline constexpr uint32_t WM_OPENRECORD = 1122;    // the record tree: open a record, or close
inline constexpr uint32_t WM_FITPLAYER = 1123;     // the playback window changed its size

// The record-index messages between the player and the station or viewer.
inline constexpr uint32_t WM_UPDATERECORDDB = 2037;   // to them: save your index, then answer
inline constexpr uint32_t WM_RECORDDBUPDATED = 2038;  // their answer: reload
inline constexpr uint32_t WM_DELETERECORD = 2039;     // wParam: the record's start time
inline constexpr uint32_t WM_DELETERECORDDAY = 2040;  // wParam: start of the day's first record
inline constexpr uint32_t WM_DELETEALLRECORDS = 2041;

// Timers of the playback window.
inline constexpr int ID_TIMER_CLOCK = 52;     // every 1000 ms: the Info strip's time
inline constexpr int ID_TIMER_POSITION = 53;  // every max(frame time, 500 ms): the seek bar
inline constexpr int kClockTimerMs = 1000;
inline constexpr int kPositionTimerMinMs = 500;

// Menu commands.
inline constexpr int ID_SPEED_1_16 = 32771;  // 32771..32779: x 1/16 ... x 16
inline constexpr int ID_SPEED_1 = 32775;
inline constexpr int ID_SPEED_16 = 32779;
inline constexpr int ID_FILE_OPEN_RECORD_DB = 32781;
inline constexpr int ID_FILE_RETURN_MAIN_DB = 32782;
inline constexpr int ID_EDIT_DELETE_RECORD = 32783;
inline constexpr int ID_EDIT_DELETE_ALL = 32784;
inline constexpr int ID_FILE_SAVE_RECORD_TO = 32785;
inline constexpr int ID_FILE_BACKUP_DB = 32786;
inline constexpr int ID_FILE_UPDATE_DB = 32787;
inline constexpr int ID_EDIT_REBUILD_DB = 32788;
inline constexpr int ID_PLAY_PLAY = 32791;
inline constexpr int ID_PLAY_PAUSE = 32792;
inline constexpr int ID_PLAY_STOP = 32793;
inline constexpr int ID_PLAY_FORWARD = 32794;
inline constexpr int ID_PLAY_BACKWARD = 32795;
inline constexpr int ID_PLAY_SNAP = 32796;
inline constexpr int ID_PLAY_ZOOM = 32797;
inline constexpr int ID_PLAY_MUTE = 32798;
inline constexpr int ID_PLAY_PREV_FRAME = 32799;
inline constexpr int ID_PLAY_NEXT_FRAME = 32800;
inline constexpr int ID_PLAY_AUTOPLAY = 32801;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// String ids of the player's texts (common/strings_pelmoray.cpp holds the English table).
inline constexpr int IDS_READY = 57345;             // "Ready"
inline constexpr int IDS_MSG_PW_INCORRECT = 59394;  // the login dialog's "incorrect"
inline constexpr int IDS_MSG_DELETE_ALL_RECORD = 59395;
inline constexpr int IDS_MSG_MAINTAIN_DB = 59396;
inline constexpr int IDS_MSG_CLOSE_OSTRAVANE = 59397;
inline constexpr int IDS_MSG_CLOSE_LINDQVAR = 59398;
inline constexpr int IDS_MSG_VIDEO_ONLY = 59399;
inline constexpr int IDS_MSG_FAIL_READ_AUDIO_VOLUME = 59400;
inline constexpr int IDS_SELECT_FOLDER = 59402;
inline constexpr int IDS_MSG_SPEED_NOT_SUPPORTED = 59403;
inline constexpr int IDS_TIP_PLAY = 59404;
inline constexpr int IDS_TIP_PAUSE = 59405;
inline constexpr int IDS_TIP_STOP = 59406;
inline constexpr int IDS_TIP_BACKWARD = 59407;
inline constexpr int IDS_TIP_FORWARD = 59408;
inline constexpr int IDS_TIP_ZOOM = 59409;
inline constexpr int IDS_TIP_SPEED = 59411;
inline constexpr int IDS_TIP_SNAPSHOT = 59412;
inline constexpr int IDS_MSG_NO_HELP = 59416;
inline constexpr int IDS_ABOUT_TITLE = 59417;
inline constexpr int IDS_APP_TITLE = 59420;
inline constexpr int IDS_VERSION = 59423;
inline constexpr int IDS_MSG_SOUND_X1_ONLY = 59424;       // "Sound plays at x 1 only."
inline constexpr int IDS_MSG_CANNOT_OPEN_RECORD = 59425;  // "Cannot open the record %s."

}  // namespace halv::pelmoray
