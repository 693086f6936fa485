// The ids the viewer's live view and its info strip use: the skin buttons' control ids, the
// commands the buttons send to the main window, and the info strip's slots.
#pragma once

namespace halv::viewer {

// Control ids of the eight skin buttons, in the order of RemoteButton, and of the info strip.
inline constexpr int IDC_SKIN_CONNECT = 80;
inline constexpr int IDC_SKIN_RECORD = 81;
inline constexpr int IDC_SKIN_SNAP = 82;
inline constexpr int IDC_SKIN_SEARCH = 83;
inline constexpr int IDC_SKIN_CLOSE = 84;
inline constexpr int IDC_SKIN_RESTORE = 85;
inline constexpr int IDC_SKIN_MINIMIZE = 86;
inline constexpr int IDC_SKIN_SWITCH = 87;
inline constexpr int IDC_INFO_WINDOW = 88;

// Commands of the main window that the buttons send.
inline constexpr int ID_VIEW_MENUBAR = 32774;
inline constexpr int ID_RECORD = 32776;
inline constexpr int ID_SNAPSHOT = 32777;
inline constexpr int ID_SEARCH_RECORDS = 32778;
inline constexpr int ID_RESTORE_VIDEO_SIZE = 32786;
inline constexpr int ID_CONNECT = 32790;
// The Close button asks the main window to close (the window message's number), the Minimize
// button to minimise (the system command's number).
inline constexpr int WM_CLOSE = 0x0010;
inline constexpr int SC_MINIMIZE = 0xF020;
// ID_RECORD carries this lParam when it comes from the Record button (the button already shows
// the new state).
inline constexpr int kFromSkinButton = 1;

// Info strip slots and their states.
inline constexpr int kSlotVideo = 0;
inline constexpr int kSlotAudio = 1;
inline constexpr int kSlotRecord = 2;
inline constexpr int kSlotMotion = 3;
inline constexpr int kSlotActivity = 4;
inline constexpr int kRemoteInfoSlots = 5;

}  // namespace halv::viewer
