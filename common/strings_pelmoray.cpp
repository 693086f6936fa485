// The player's built-in English texts: message boxes, hover texts, titles and the status-bar
// prompts of its menu commands (the string of a command has the command's id). They stay exactly
// as written: language files match on them.
#include "common/string_table.h"

namespace halv {
namespace {

// Sorted by id (checked by a test); keys only where the text has one.
constexpr StringTableEntry kPelmorayStrings[] = {
    // Status prompts of the Speed menu.
    {32771, "", "x 1/16 speed"},
    {32772, "", "x 1/8 speed"},
    {32773, "", "x 1/4 speed"},
    {32774, "", "x 1/2 speed"},
    {32775, "", "x 1 speed"},
    {32776, "", "x 2 speed"},
    {32777, "", "x 4 speed"},
    {32778, "", "x 8 speed"},
    {32779, "", "x 16 speed"},
    // Status prompts of the record-index commands.
    {32781, "", "Open a record database"},
    {32782, "", "Return to main record database"},
    {32783, "", "Delete the record"},
    {32784, "", "Delete all records"},
    {32785, "", "Resave the record to another file or folder"},
    {32786, "", "Backup current record database to another folder"},
    {32787, "", "Update current record database"},
    {32788, "", "Rebuild the index table of record database"},
    // Status prompts of the playback commands.
    {32791, "", "Start the playback"},
    {32792, "", "Pause the playback"},
    {32793, "", "Stop the playback"},
    {32794, "", "Forward video frames"},
    {32795, "", "Backward video frames"},
    {32796, "", "Take a video frame snapshot"},
    {32797, "", "Zoom in/out the video frame"},
    {32798, "", "Mute"},
    {32799, "", "Go to previous frame"},
    {32800, "", "Go to next frame"},
    {32801, "", "Start playing a record when it opens"},
    {57345, "", "Ready"},  // idle status-bar text
    // Status prompts of the standard commands.
    {57664, "", "Display program information and version number\nAbout"},
    {57665, "", "Quit the application\nExit"},
    {57670, "", "Open the help file\nHelp"},
    {59392, "", "Show or hide the toolbar\nToggle ToolBar"},
    {59393, "", "Show or hide the status bar\nToggle StatusBar"},
    {59394, "", "Password is incorrect\n\n Please enter it again."},
    {59395, "IDS_MSG_DELETE_ALL_RECORD", "Are you sure to delete all records?"},
    {59396, "IDS_MSG_MAINTAIN_DB", "The maintenance may take a few minutes! Continue?"},
    {59397, "IDS_MSG_CLOSE_OSTRAVANE",
     "Please close Halvorantis Vigilor program before executing the command."},
    {59398, "IDS_MSG_CLOSE_LINDQVAR", "Please close Remote program before executing the command."},
    {59399, "IDS_MSG_VIDEO_ONLY", "The record is video only."},
    {59400, "IDS_MSG_FAIL_READ_AUDIO_VOLUME", "Failed to read audio volume!"},
    {59402, "", "Select a folder"},  // title of the folder box
    {59403, "", "The specified speed is not supported."},
    // Hover texts of the control bar's buttons.
    {59404, "", "Start the playback"},
    {59405, "", "Pause the playback"},
    {59406, "", "Stop the playback"},
    {59407, "", "Backward video frames"},
    {59408, "", "Forward video frames"},
    {59409, "", "Zoom in/out the video frame"},
    {59411, "", "Speed"},
    {59412, "", "Take a video frame snapshot"},
    {59416, "",
     "Cannot open help file!\n\nThe help file does not exist or the Adobe Reader program is not "
     "installed."},
    {59417, "", "Halvorantis 2 Player"},  // About box
    {59420, "", "Halvorantis 2 Player"},  // window title, caption of the message boxes
    {59423, "", "Version"},
    // Texts of this player's own (ids above the original range).
    {59424, "IDS_MSG_SOUND_X1_ONLY", "Sound plays at x 1 only."},
    {59425, "IDS_MSG_CANNOT_OPEN_RECORD", "Cannot open the record %s."},  // %s: the clip's path
};

}  // namespace

StringTable PelmorayStringTable() { return kPelmorayStrings; }

}  // namespace halv
