/*
 * Works out positions and texts for the two strips from plain numbers, with no drawing and no
 * state between calls. The button lookups share one table and one range check. For the Info strip,
 * both texts are made first, and the choice between them needs the width of the full one, which is
 * passed in.
 */
#include "player/core/strip_layout.h"

#include <algorithm>
#include <array>

#include "player/core/player_ids.h"

namespace halv {
namespace {

struct ControlButton {
  std::string_view file;
  std::string_view caption;
  uint32_t message;
};

// The place in the table fixes the id: entry 0 is button 1, so reordering the rows changes what
// each id posts.
constexpr std::array<ControlButton, kControlButtons> kButtons = {{
    {"btn/play.bmp", "Play", pelmoray::WM_PLAYER_PLAY},
    {"btn/pause.bmp", "Pause", pelmoray::WM_PLAYER_PAUSE},
    {"btn/stop.bmp", "Stop", pelmoray::WM_PLAYER_STOP},
    {"btn/backward.bmp", "Backward", pelmoray::WM_PLAYER_BACKWARD},
    {"btn/forward.bmp", "Forward", pelmoray::WM_PLAYER_FORWARD},
    {"btn/snap.bmp", "Snapshot", pelmoray::WM_PLAYER_SNAPSHOT},
    {"btn/zoom.bmp", "Zoom", pelmoray::WM_PLAYER_ZOOM},
    {"btn/speed.bmp", "Speed", pelmoray::WM_PLAYER_SPEED},
}};

const ControlButton* FindButton(int id) {
  if (id < 1 || id > kControlButtons) return nullptr;
  return &kButtons[static_cast<size_t>(id - 1)];
}

// The time in local time, with the date or without it.
std::string FormatTime(std::time_t time, bool with_date) {
  std::tm local{};
  // A time that cannot be converted gives an empty string, so the Info texts then hold just the
  // speed.
  if (localtime_r(&time, &local) == nullptr) return {};
  char text[64];
  const size_t n = with_date ? std::strftime(text, sizeof text, "  %Y-%m-%d %H:%M:%S", &local)
                             : std::strftime(text, sizeof text, "  %H:%M:%S", &local);
  return std::string(text, n);
}

}  // namespace

std::vector<TileRun> MiddleTiles(int x0, int x1, int tile_width) {
  std::vector<TileRun> tiles;
  if (tile_width <= 0 || x1 <= x0) return tiles;
  // From 0 to 25 with a width of 10 the runs are {0, 10}, {10, 10} and {20, 5}.
  for (int x = x0; x < x1; x += tile_width) tiles.push_back({x, std::min(tile_width, x1 - x)});
  return tiles;
}

uint32_t ControlButtonMessage(int id) {
  const ControlButton* button = FindButton(id);
  return button ? button->message : 0;
}

std::string_view ControlButtonFile(int id) {
  const ControlButton* button = FindButton(id);
  return button ? button->file : std::string_view();
}

std::string_view ControlButtonCaption(int id) {
  const ControlButton* button = FindButton(id);
  return button ? button->caption : std::string_view();
}

int ControlButtonsX0(int bar_width, int left_width, int right_width, int total_buttons_width) {
  // A bar of 400 with ends of 50 and 70 and buttons of 200 gives 50 + 80 / 2 = 90. Buttons of 300
  // would give 40, which the next line raises to 50.
  const int x = left_width + (bar_width - right_width - left_width - total_buttons_width) / 2;
  return std::max(x, left_width);
}

InfoTexts MakeInfoTexts(std::time_t time, std::string_view speed) {
  InfoTexts texts{FormatTime(time, true), FormatTime(time, false)};
  texts.full += speed;
  texts.short_form += speed;
  return texts;
}

// The result refers into `texts`, so it must not be kept longer than that object. Equal widths
// still choose the full text.
const std::string& ChooseInfoText(const InfoTexts& texts, int full_width, int area_width) {
  return full_width > area_width ? texts.short_form : texts.full;
}

TextRect InfoTextRect(int strip_width, int strip_height, int left_width, int right_width,
                      int text_height) {
  TextRect rect{left_width, 0, strip_width - right_width, strip_height};
  if (strip_height > text_height) {
    // A strip 30 high with text 13 high gives top 8 and bottom 21; the odd pixel goes below.
    rect.top = (strip_height - text_height) / 2;
    rect.bottom = rect.top + text_height;
  }
  return rect;
}

}  // namespace halv
