// The viewer's built-in English texts: the list items of its dialogs, the folder chooser's title
// and the dialogs' field-check messages. They stay exactly as written: language files match on
// them.
#include "common/string_table.h"

namespace halv {
namespace {

// Sorted by id (checked by a test); keys only where the text has one.
constexpr StringTableEntry kLindqvarStrings[] = {
    // The application title and the status bar's idle text.
    {57344, "", "Halvorantis 2 Remote"},
    {57345, "", "Ready"},
    // The main window's boxes.
    {61204, "", "Password is incorrect!\n\n Do you want to try again?"},
    {61206, "IDS_MSG_CANNOT_CONNECT_OSTRAVANE", "Cannot connect to the Vigilor."},
    // The Advanced Settings dialog's lists.
    {61214, "IDS_STRING_FULL_VIDEO_SIZE", "Full video size"},
    {61215, "IDS_STRING_HALF_VIDEO_SIZE", "Half video size"},
    {61216, "IDS_STRING_15FPS", "15 fps"},
    {61217, "IDS_STRING_10FPS", "10 fps"},
    {61218, "IDS_STRING_12FPS", "12 fps"},
    {61219, "IDS_STRING_8FPS", "8 fps"},
    {61220, "IDS_STRING_5FPS", "5 fps"},
    {61221, "IDS_STRING_4FPS", "4 fps"},
    {61222, "IDS_STRING_3FPS", "3 fps"},
    {61223, "IDS_STRING_2FPS", "2 fps"},
    {61224, "IDS_STRING_1FPS", "1 fps"},
    // The Preferences dialog's record modes and folder chooser.
    {61225, "IDS_STRING_ROUNDCLOCK_RECORD", "Round-the-clock recording"},
    {61226, "IDS_STRING_EVENT_RECORD", "Event recording"},
    // The Connect menu item's two texts.
    {61230, "", "&Connect...\tAlt+C"},
    {61231, "", "Dis&connect\tAlt+C"},
    {61233, "", "Select a folder"},
    {61234, "",
     "Cannot open help file!\n\nThe help file does not exist or the Adobe Reader program is not "
     "installed."},
    // The local recording's reports.
    {61238, "", "Recording stopped: the storage folder has too little free space."},
    {61239, "", "Connection lost. Reconnecting..."},
    // The dialogs' field checks, at the ids every program's table gives them (data_exchange.h).
    {61440, "", "Please enter an integer between %d and %d."},
    {61441, "", "Please enter an integer."},
    {61442, "", "Please enter no more than %d characters."},
};

}  // namespace

StringTable LindqvarStringTable() { return kLindqvarStrings; }

}  // namespace halv
