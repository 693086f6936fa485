// The viewer's end on a termination signal (logout, shutdown, kill, Ctrl+C): the same end as the
// user's close, without waiting for the user.
#pragma once

class ViewerAssembly;

namespace halv::lindqvar {

// Answers every dialog that waits for the user with its cancel, ends the connection, then closes
// the window through the frame (the open clip finished, the settings kept at the frame's end).
// The program lock guards only the close of a connected viewer, so with the connection ended
// first it cannot keep a signalled viewer alive. GUI thread only. True when the window closed.
bool EndViewerOnSignal(ViewerAssembly& assembly);

}  // namespace halv::lindqvar
