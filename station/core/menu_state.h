// The enabling table of the station's menus: which commands may run, which carry a check mark and
// which text the Login item shows, as a pure function of the frame's state. The same table
// answers for menus, shortcuts and skin buttons, so a shortcut can never reach a command its menu
// item would refuse.
#pragma once

#include <vector>

namespace halv {

struct MenuState {
  bool logged_in = false;
  bool has_mask = false;       // password protection on
  bool graph_running = false;  // preview or capture graph runs
  bool audio_device = false;   // an audio device is in use
  bool recording_on = false;
  bool detection_on = false;
  bool live_sound = false;
  bool always_on_top = false;
  bool full_screen = false;
  bool server_enabled = false;  // the streaming server may listen
  bool menu_bar_shown = true;
  bool status_bar_shown = true;
};

struct MenuItemState {
  int id = 0;
  bool enabled = true;
  bool checked = false;
  int text_id = 0;  // a string id replacing the item's text, 0 to keep it
};

// The state of one command's item. Commands the table does not name are enabled.
MenuItemState ComputeMenuItem(int id, const MenuState& state);
bool IsCommandEnabled(int id, const MenuState& state);

// Every item of a top-level menu (position kMenuDevices .. kMenuHelp). The Devices and Options
// menus list all device and option ids; the window shows only those it has items for.
std::vector<MenuItemState> ComputeMenuState(int menu, const MenuState& state);

}  // namespace halv
