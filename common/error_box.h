// A message box with the system's text for the last error of the calling thread, for failures
// the user should see at once (a capture graph that cannot be built).
#pragma once

// Shows, without an owner window, the text of errno titled "Error" with the information icon.
// Does nothing when the program has no application object (no user interface).
void ShowLastError();
