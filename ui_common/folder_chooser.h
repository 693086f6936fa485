// The folder chooser of the programs: a folder dialog owned by the program's main window.
#pragma once

#include <string>

// Shows the folder browser owned by the program's main window, titled with the text `title_id`
// of the program's language ("Select a folder": 61331 in the station, 61233 in the viewer, 59402
// in the player). 1 with the chosen folder in `out`; 0 and `out` empty when cancelled. GUI thread
// only.
int BrowseForFolder(std::string& out, int title_id = 61331);
