/*
 * Works out how menu items look and whether their commands may run, purely from a MenuState
 * snapshot passed in by the caller. ComputeMenuItem holds the rules for a single id, and the other
 * two functions go through it, so a drawn menu and a shortcut check agree for the same snapshot.
 * ComputeMenuState first gathers the ids of one menu and then computes each in turn. Nothing is
 * stored between calls, so a result is only as current as the snapshot it came from.
 */
#include "station/core/menu_state.h"

#include "station/core/station_ids.h"

namespace halv {

namespace {

namespace ids = ostravane;

bool InRange(int id, int first, int last) { return id >= first && id <= last; }

// Commands that only ever come posted from inside the station; no menu item or shortcut has them.
bool IsInternalCommand(int id) {
  // An id listed here is reported as disabled, yet OnCommand still runs it when it arrives as a
  // posted message. A new command that only the station posts belongs in this list, or it would
  // fall through to the default item state.
  switch (id) {
    case ids::ID_RELOGIN:
    case ids::ID_RESTORE_DETECTION:
    case ids::ID_RESTORE_RECORDING:
    case ids::ID_SCHEDULE_START:
    case ids::ID_SCHEDULE_STOP:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Order matters: the device ranges and internal commands return early, and the switch handles the
// rest. A field that no branch sets keeps its MenuItemState default.
MenuItemState ComputeMenuItem(int id, const MenuState& s) {
  MenuItemState item;
  item.id = id;
  const bool graph_and_login = s.graph_running && s.logged_in;
  // These are the same two ranges OnCommand handles before its own switch, so a change to one
  // place needs the other checked.
  if (InRange(id, ids::ID_VIDEO_DEVICE_FIRST, ids::ID_AUDIO_DEVICE_LAST) ||
      InRange(id, ids::ID_DEVICE_OPTION_FIRST, ids::ID_DEVICE_OPTION_LAST)) {
    item.enabled = graph_and_login;
    return item;
  }
  if (IsInternalCommand(id)) {
    item.enabled = false;
    return item;
  }
  switch (id) {
    case ids::ID_OPTIONS_PREFERENCES:
    case ids::ID_OPTIONS_REMOTE_ACCESS:
    case ids::ID_OPTIONS_EVENT_NOTIFICATIONS:
    case ids::ID_COMMAND_SNAPSHOT:
    case ids::ID_COMMAND_SEARCH_RECORDS:
    case ids::ID_VIEW_LOGS:
      item.enabled = s.logged_in;
      break;
    case ids::ID_OPTIONS_MOTION_MASK:
    case ids::ID_OPTIONS_MOTION_OPTIONS:
      item.enabled = graph_and_login;
      break;
    case ids::ID_COMMAND_RECORD:
      item.enabled = s.logged_in;
      item.checked = s.recording_on;
      break;
    case ids::ID_COMMAND_DETECTION:
      item.enabled = s.logged_in;
      item.checked = s.detection_on;
      break;
    case ids::ID_COMMAND_LIVE_SOUND:
      // A login alone is not enough: without an audio device the item stays disabled, though its
      // check mark still follows live_sound.
      item.enabled = s.logged_in && s.audio_device;
      item.checked = s.live_sound;
      break;
    case ids::ID_COMMAND_LOGIN:
      // Does not depend on logged_in, since the same item serves both login and logout. It follows
      // has_mask because OnCommandLogin does nothing when m_fHasMask is 0.
      item.enabled = s.has_mask;
      item.text_id = s.logged_in ? 61323 : 61322;  // "L&ogout\tCtrl+O" / "L&ogin...\tCtrl+O"
      break;
    case ids::ID_VIEW_ALWAYS_ON_TOP:
      item.checked = s.always_on_top;
      break;
    case ids::ID_VIEW_FULL_SCREEN:
      item.checked = s.full_screen;
      break;
    case ids::ID_VIEW_REMOTE_CONNECTIONS:
      item.enabled = s.logged_in && s.server_enabled;
      break;
    case ids::ID_VIEW_MENU_BAR:
      item.checked = s.menu_bar_shown;
      break;
    case ids::ID_VIEW_STATUS_BAR:
      item.checked = s.status_bar_shown;
      break;
    default:  // Restore Size, Help, About, Exit: always
      break;
  }
  return item;
}

bool IsCommandEnabled(int id, const MenuState& state) { return ComputeMenuItem(id, state).enabled; }

// Returns the items in the order the ids are listed, and an empty vector for an unknown menu.
std::vector<MenuItemState> ComputeMenuState(int menu, const MenuState& s) {
  std::vector<int> ids_of_menu;
  switch (menu) {
    case ids::kMenuDevices:
      // Covers the whole id range, last id included, whether or not a device stands behind each
      // id.
      for (int id = ids::ID_VIDEO_DEVICE_FIRST; id <= ids::ID_AUDIO_DEVICE_LAST; ++id)
        ids_of_menu.push_back(id);
      break;
    case ids::kMenuOptions:
      ids_of_menu = {ids::ID_OPTIONS_PREFERENCES, ids::ID_OPTIONS_REMOTE_ACCESS,
                     ids::ID_OPTIONS_MOTION_OPTIONS, ids::ID_OPTIONS_MOTION_MASK,
                     ids::ID_OPTIONS_EVENT_NOTIFICATIONS};
      for (int id = ids::ID_DEVICE_OPTION_FIRST; id <= ids::ID_DEVICE_OPTION_LAST; ++id)
        ids_of_menu.push_back(id);
      break;
    case ids::kMenuCommand:
      ids_of_menu = {ids::ID_COMMAND_RECORD,
                     ids::ID_COMMAND_DETECTION,
                     ids::ID_COMMAND_SNAPSHOT,
                     ids::ID_COMMAND_SEARCH_RECORDS,
                     ids::ID_COMMAND_LIVE_SOUND,
                     ids::ID_COMMAND_LOGIN,
                     ids::ID_APP_EXIT};
      break;
    case ids::kMenuView:
      ids_of_menu = {ids::ID_VIEW_MENU_BAR,          ids::ID_VIEW_STATUS_BAR,
                     ids::ID_VIEW_RESTORE_SIZE,      ids::ID_VIEW_ALWAYS_ON_TOP,
                     ids::ID_VIEW_FULL_SCREEN,       ids::ID_VIEW_LOGS,
                     ids::ID_VIEW_REMOTE_CONNECTIONS};
      break;
    case ids::kMenuHelp:
      ids_of_menu = {ids::ID_HELP, ids::ID_APP_ABOUT};
      break;
    default:
      break;
  }
  std::vector<MenuItemState> items;
  items.reserve(ids_of_menu.size());
  for (int id : ids_of_menu) items.push_back(ComputeMenuItem(id, s));
  return items;
}

}  // namespace halv
