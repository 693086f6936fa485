// What the playback controller's logic (CPlayerWnd, player/core) reaches its window through: the
// general window services of every program (timers, posts to itself, message boxes, the wait
// cursor), the three strips under the video (seek bar, Info strip), the video area and the
// window's size, the snapshot dialog and the speed menu. The Qt playback window implements it;
// tests use a fake on a virtual clock. GUI thread only, except PostToSelf.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "common/program_ports.h"
#include "player/core/event_mark.h"

class CDib;

namespace halv {

// What SetZoom fits the video into: the screen, and what the skin, the strips and the main window
// add around the video, in whole pixels.
struct PlayerScreenFit {
  int screen_width = 0;   // W
  int screen_height = 0;  // H
  int skin_width = 0;     // S: the left and right frame pieces
  int chrome_height = 0;  // T: the top frame piece, the Info strip, the seek bar, the control bar
  int frame_extra_width = 0;   // Ex: the main window's size minus the playback window's
  int frame_extra_height = 0;  // Ey
};

class IPlayerView : public IFrameWindow {
 public:
  // The seek bar: its range N (pictures of the clip, at least 1), its position 1..N (the bar
  // clamps), its event marks.
  virtual void SetSeekRange(uint32_t frames) = 0;
  virtual void SetSeekPosition(uint32_t position) = 0;
  virtual uint32_t GetSeekPosition() const = 0;
  virtual void SetEventMarks(std::vector<EventMark> marks) = 0;
  virtual void ClearEventMarks() = 0;

  // The Info strip: whether a clip is open (the time is shown), the speed suffix (" (x1)"), and
  // the time shown (drawn at once).
  virtual void SetClipOpen(bool open) = 0;
  virtual void SetSpeedText(std::string_view suffix) = 0;
  virtual void ShowTime(std::time_t time) = 0;

  // The video rectangle's size; the window takes the skin and the strips around it, stacks the
  // strips from the bottom and tells the main window to fit itself (WM_FITPLAYER).
  virtual void SetVideoSize(int width, int height) = 0;
  // No clip: the video rectangle is black.
  virtual void ShowNoVideo() = 0;
  virtual PlayerScreenFit ScreenFit() const = 0;

  // The snapshot dialog on a picture, with its time in the caption.
  virtual void ShowSnapshot(const CDib& picture, std::time_t time) = 0;
  // The speed menu at (x, y) in screen pixels ((0, 0): at the cursor) with `checked` marked; the
  // command chosen, none when the menu was dismissed.
  virtual std::optional<int> TrackSpeedMenu(int checked, int x, int y) = 0;
};

}  // namespace halv
