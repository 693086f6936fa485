// The player's two skinned strips without a window: how a strip's middle picture is laid between
// its ends, where the control bar's row of buttons starts and what each button posts, and what
// the Info strip shows (the time of the position with the speed) and where.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

// Copies of a middle picture `tile_width` wide from x0 to x1: whole copies, the last one
// stretched (or squeezed) into what is left. None when there is no room or no picture.
struct TileRun {
  int x = 0;
  int width = 0;
  friend bool operator==(const TileRun&, const TileRun&) = default;
};
std::vector<TileRun> MiddleTiles(int x0, int x1, int tile_width);

// The control bar's buttons, ids 1 to 8: Play, Pause, Stop, Backward, Forward, Snapshot, Zoom,
// Speed.
inline constexpr int kControlButtons = 8;
// The message button `id` posts to the playback window; 0 for an id that is not a button's.
uint32_t ControlButtonMessage(int id);
// The skin file of button `id` ("btn/play.bmp", ...), and its built-in caption ("Play", ...);
// empty for an id that is not a button's.
std::string_view ControlButtonFile(int id);
std::string_view ControlButtonCaption(int id);

// The x of the first button: the row centred between the two end pictures, never left of the
// left one.
int ControlButtonsX0(int bar_width, int left_width, int right_width, int total_buttons_width);

// The Info strip's two texts for a time: "  %Y-%m-%d %H:%M:%S" and "  %H:%M:%S" in local time,
// each followed by the speed suffix.
struct InfoTexts {
  std::string full;
  std::string short_form;
};
InfoTexts MakeInfoTexts(std::time_t time, std::string_view speed);
// The text shown: the full one, unless it is wider than the text area.
const std::string& ChooseInfoText(const InfoTexts& texts, int full_width, int area_width);

// The Info strip's text rectangle: between the end pictures, text_height high and centred when
// the strip is higher than that, else the strip's height.
struct TextRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  friend bool operator==(const TextRect&, const TextRect&) = default;
};
TextRect InfoTextRect(int strip_width, int strip_height, int left_width, int right_width,
                      int text_height);

}  // namespace halv
