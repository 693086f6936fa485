// The station's built-in English texts. They are the program's own texts and stay exactly as
// written, odd spacing and wording included: language files and peers match on them.
#include "common/string_table.h"

namespace halv {
namespace {

// Sorted by id (checked by a test); keys only where the text has one.
constexpr StringTableEntry kOstravaneStrings[] = {
    {57344, "", "Vigilor"},  // application caption, title of every message box
    {57345, "", "Ready"},    // idle status-bar text
    {61206, "IDS_MSG_PW_INCORRECT", "Password is incorrect!\n\n Please retry again."},
    {61209, "", "Cannot record event video!"},
    {61210, "", "Failed to open record file to save extra information."},
    {61211, "", "Not an AVI file!"},
    {61212, "IDS_MSG_RECORD_WRITE_FAILED",
     "The video recording is stopped because the record file cannot be written.  The reason is "
     "in Ostravane.Log: check that the storage folder exists and can be written."},
    {61215, "IDS_MSG_STOP_RECORDING",
     "The video recording needs to be paused when displaying the options!"},
    {61216, "IDS_MSG_NO_MORE_STORAGE",
     "Storage space is not enough!  Please remove some unused data from the storage."},
    {61218, "IDS_MSG_DISABLE_EVENT_ONLY",
     "The event recording is enabled! Please disable the [Event only] option in the Preferences "
     "dialog box before manually starting/stopping motion detection."},
    // Skin-button hints.
    {61220, "IDS_STRING_SNAP", "Take a video frame snapshot."},
    {61221, "IDS_STRING_SEARCH", "Search video recordings."},
    {61222, "IDS_STRING_START_RECORD", "Start video recording."},
    {61223, "IDS_STRING_STOP_RECORD", "Stop video recording."},
    {61224, "IDS_STRING_ENABLE_MOTION", "Enable motion detection."},
    {61225, "IDS_STRING_DISABLE_MOTION", "Disable motion detection."},
    {61226, "IDS_STRING_CLOSE", "Close the program."},
    {61228, "", "Description"},  // log viewer column
    // Recording mode names, [Preference] nRecordingType 0 to 3.
    {61236, "IDS_STRING_NORMAL_RECORD", "Round-the-clock recording"},
    {61237, "IDS_STRING_EVENT_RECORD", "Event recording"},
    {61238, "IDS_STRING_SCHEDULE_NORMAL_RECORD", "Scheduled recording"},
    {61239, "IDS_STRING_SCHEDULE_EVENT_RECORD", "Scheduled event recording"},
    {61240, "IDS_STRING_RESTORE", "Restore to original video size."},
    {61241, "IDS_STRING_MINIMIZE", "Minimize the program."},
    {61242, "IDS_STRING_SHOW_MENU", "Show/hide menu bar and status bar."},
    // Event-log texts.
    {61243, "IDS_LOG_CLOSE", "Close the program."},
    {61244, "IDS_LOG_MOTION_EVENT", "Motion event."},
    {61245, "IDS_LOG_MODIFY_VIDEO_SERVER", "Modify the options of the video server."},
    {61246, "IDS_LOG_MODIFY_MOTION", "Modify the options of motion detection."},
    {61247, "IDS_LOG_MODIFY_MOTION_AREA", "Modify the motion detection area."},
    {61248, "IDS_LOG_CHANGE_VIDEO_SOURCE", "Change the video device."},
    {61249, "IDS_LOG_CHANGE_AUDIO_SOURCE", "Change the audio device."},
    {61250, "IDS_LOG_MODIFY_VIDEO_SOURCE_OPTION", "Modify the options of video device."},
    {61251, "IDS_LOG_LOGIN", "Login."},
    {61252, "IDS_LOG_LOGOUT", "Logout."},
    {61253, "IDS_LOG_START_VIDEO_SERVER", "Start Castrelle."},
    {61255, "IDS_LOG_NORMAL_RECORD_START", "Start the round-the-clock recording."},
    {61256, "IDS_LOG_NORMAL_RECORD_STOP", "Stop the round-the-clock recording."},
    {61257, "IDS_LOG_EVENT_RECORD_START", "Start the event recording."},
    {61258, "IDS_LOG_EVENT_RECORD_STOP", "Stop the event recording."},
    {61259, "IDS_LOG_SCHEDULE_RECORD_START", "Start the scheduled recording."},
    {61260, "IDS_LOG_SCHEDULE_RECORD_STOP", "Stop the scheduled recording."},
    {61261, "IDS_LOG_SCHEDULE_EVENT_RECORD_START", "Start the scheduled event recording."},
    {61262, "IDS_LOG_SCHEDULE_EVENT_RECORD_STOP", "Stop the scheduled event recording."},
    {61263, "IDS_LOG_MODIFY_PREF", "Modify the preferences."},
    {61264, "IDS_MSG_NOT_WELL_INSTALLED",
     "The program is not well installed. Please uninstall the program and install it again."},
    {61265, "IDS_LOG_STOP_RECORD_SINCE_NO_SPACE",
     "The video recording is stopped because of insufficient free record storage."},
    {61266, "IDS_MSG_ERR_WEB_RUN",
     "The web server cannot be launched. Please verify if the TCP port specified for the web "
     "server is available (Select menu command Options - Remote Access to open the Remote "
     "Access\"  dialog box.) "},
    {61267, "", "Received a web server request from %s."},
    // Results of remote commands; always from this table, never from a language file.
    {61271, "", "Result: OK!"},
    {61272, "", "Result: Vigilor doesn't support commands from remote site!"},
    {61273, "", "Result: The password is not correct!"},
    {61274, "", "Result: Log in successfully!"},
    {61275, "", "Result: Log out successfully!"},
    {61276, "", "Result: You must log in first!"},
    {61277, "", "Result: Logged in!"},
    {61278, "", "Result: Logged out!"},
    {61279, "", "Result: The web server is off!"},
    {61280, "", "Result: The web server is on!"},
    {61281, "", "Result: The Castrelle is on!"},
    {61282, "", "Result: The Castrelle is off!"},
    {61283, "", "Result: Start the video recording successfully!"},
    {61284, "", "Result: Stop the video recording successfully!"},
    {61285, "", "Result: The detection is on!"},
    {61286, "", "Result: The detection is off!"},
    {61287, "", "Result: The video recording is on!"},
    {61288, "", "Result: The video recording is off!"},
    {61289, "", "Result: Vigilor is closed successfully!"},
    {61290, "", "Result: Web server is stopped successfully!"},
    {61291, "", "Result: Web server is started successfully!"},
    {61292, "", "Result: Castrelle is stopped successfully!"},
    {61293, "", "Result: Castrelle is started successfully!"},
    {61294, "", "Result: Detection is started successfully!"},
    {61295, "", "Result: Detection is stopped successfully!"},
    {61296, "", "Result: Cannot start web server!"},
    {61302, "", "The maximum number of connections must be from 1 to 16."},
    {61303, "", "Sorry, you have no video capture hardware!"},
    {61304, "",
     "An error occurred when connecting between video/audio capture devices, codecs and "
     "renderers."},
    // Device options menu entries.
    {61306, "", "Video Format..."},
    {61307, "", "Video Source..."},
    {61308, "", "Video Display..."},
    {61309, "", "Audio Capture Filter..."},
    {61310, "", "Video Capture Filter..."},
    {61311, "", "Video Capture Pin..."},
    {61312, "", "Video Preview Pin..."},
    {61313, "", "Video Crossbar..."},
    {61314, "", "Second Crossbar..."},
    {61315, "", "TV Tuner..."},
    {61316, "", "Audio Capture Pin..."},
    {61317, "", "TV Audio..."},
    {61318, "", "Cannot display preview video!"},
    {61319, "", "Cannot render closed captioning!"},
    {61320, "", "Time"},
    {61321, "", "Type"},
    {61322, "", "L&ogin...\tCtrl+O"},
    {61323, "", "L&ogout\tCtrl+O"},
    {61325, "", "Halvorantis 2 Vigilor"},  // main window title
    {61328, "", "Remain: %d secs"},
    {61329, "", "Event report - motion event occurred at "},
    {61330, "", "Event report - IP address change to "},
    {61331, "", "Select a folder"},
    {61332, "", "Default"},  // mail subject meaning "use the body"
    {61337, "",
     "Cannot open help file!\n\nThe help file does not exist or the Adobe Reader program is not "
     "installed."},
    {61340, "",
     "The specified video width is not accepted!\n\nThe video width should be between 720 and 320 "
     "pixels!"},
    {61342, "", "Halvorantis 2 Vigilor"},  // About box title
    {61345, "", "The specified video color space is not accepted!"},
    {61352, "", "Halvorantis 2"},  // product name
    {61355, "", "Version"},
    // Video rendering choices.
    {61356, "", "Default"},
    {61357, "", "Old Display Card"},
    {61358, "", "General Display Card"},
    {61359, "", "High Performance Display Card"},
    // Texts that have a key but had no number of their own.
    {61401, "IDS_MSG_ERR_LOG_READ_COUNT", "Fail to read the log count value in the log file!"},
    {61402, "IDS_MSG_ERR_LOG_DELETE", "Cannot delete the log file!"},
    {61403, "IDS_MSG_ERR_MOTION_MASK", "The mask size should be between 4x4 and 40x40."},
    {61404, "IDS_MSG_ERR_MOTION_VALUE", "The motion level threshold should be between 0 and 255."},
    {61405, "IDS_MSG_ERR_MOTION_VOLUME",
     "The motion volume threshold should be between 0 and 100."},
    {61406, "IDS_MSG_RECEIVER_ADDRESS_INCORRECT", "The receiver address is not correct!"},
    {61407, "IDS_MSG_SENDER_ADDRESS_INCORRECT", "The sender address is not correct!"},
    {61408, "IDS_STRING_OPERATION_LOG", "Operation Logs"},
    {61409, "IDS_STRING_EVENT_LOG", "Event Logs"},
    {61410, "IDS_STRING_OPTION_LOG", "Option Logs"},
    {61411, "IDS_STRING_CONNECTION_LOG", "Connection Logs"},
    {61412, "IDS_STRING_ALL_LOG", "All Logs"},
    {61413, "IDS_STRING_OPERATION", "Operation"},
    {61414, "IDS_STRING_EVENT", "Event"},
    {61415, "IDS_STRING_OPTION", "Option"},
    {61416, "IDS_STRING_CONNECTION", "Connection"},
    {61417, "IDS_STRING_LIVE", "&Live"},
    {61418, "IDS_STRING_SNAP1", "&Snap"},
    {61419, "IDS_STRING_ORG_VIDEO", "Original video size"},
    {61420, "",
     "The video capture device stopped working. The station will start it again when it "
     "returns."},
    {61421, "", "Cannot play the sound file!"},
    // The streaming server could not listen: the port, the reason, and the server's path.
    {61422, "",
     "The streaming server cannot listen on TCP port %d (%s).\n\nPorts below 1024 are "
     "privileged. Either allow the server to use them:\n\n    sudo setcap "
     "cap_net_bind_service=+ep %s\n\nor choose a port of 1024 and above in Remote access."},
    {61423, "",
     "The streaming server cannot listen on TCP port %d (%s).\n\nChoose another port in "
     "Remote access."},
    // The e-mail settings dialog: how the SMTP server is reached, and what its fields may hold.
    {61430, "", "Use TLS from the start (port 465)"},
    {61431, "", "Accept a server certificate that cannot be verified"},
    // "%s" stands for the field's name.
    {61432, "", "The field \"%s\" must not hold a line break or a NUL character."},
    {61433, "",
     "The SMTP server is not correct! Enter a host name or address, optionally followed by a "
     "colon and a port from 1 to 65535; an IPv6 address goes in brackets, as [2001:db8::1]:587."},
    // The dialogs' field checks; "%d" stands for the bounds or the length.
    {61440, "", "Please enter an integer between %d and %d."},
    {61441, "", "Please enter an integer."},
    {61442, "", "Please enter no more than %d characters."},
};

}  // namespace

// Gives out a view of the constant array, not a copy; the array lives as long as the program, so
// the view and its texts may be kept. The length comes from the array itself, so a new entry needs
// no count changed, but it must go in at its sorted place. FindStringText searches by halves: for
// 61254 it stops at 61255, sees another id and returns none. Ids that also have a constant in
// string_table.h must keep the same number in both places, such as 61243 for IDS_LOG_CLOSE. Texts
// with placeholders fix the arguments' order: 61423 takes the port number, then the reason.
StringTable OstravaneStringTable() { return kOstravaneStrings; }

}  // namespace halv
