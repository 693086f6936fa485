// The playback window's own message numbers and parameters besides the player's shared ones
// (player_ids.h): what the engine's notices and the seek thread post to the window, and how the
// record tree's WM_OPENRECORD travels as a post.
#pragma once

#include <cstdint>
#include <string_view>

namespace halv::pelmoray {

// The speed popup's choice as a command (wParam: the command id).
inline constexpr uint32_t kWmCommand = 273;

// WM_GRAPHNOTIFY: wParam one of these, lParam the clip generation the notice belongs to (a
// notice of a clip closed since is dropped), the text the engine's reason.
inline constexpr uint64_t kGraphEndOfStream = 1;
inline constexpr uint64_t kGraphError = 2;

// The seek thread shows a picture: wParam the position in 100-ns units, lParam the clip
// generation.
inline constexpr uint32_t WM_SEEKDONE = 1130;

// WM_OPENRECORD as a post: lParam 0 closes the clip; otherwise text is the clip's path and wParam
// its start time (time_t seconds).

// Message box types (the platform's values).
inline constexpr unsigned kBoxOk = 0x0;
inline constexpr unsigned kBoxExclamation = 0x30;

}  // namespace halv::pelmoray
