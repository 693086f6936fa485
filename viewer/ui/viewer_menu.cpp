/*
 * Holds the viewer's menus and keyboard shortcuts as two fixed tables, tied together by the
 * command ids they share.
 */
#include "viewer/ui/viewer_menu.h"

#include "viewer/core/remote_view_ids.h"
#include "viewer/core/viewer_main_frame.h"

namespace halv::lindqvar {

namespace v = halv::viewer;

// Built on the first call; callers get a reference to that one table. A third value of true makes
// an item checkable.
const std::vector<ViewerMenu>& ViewerMenus() {
  static const std::vector<ViewerMenu> menus = {
      {"Co&mmand",
       {{v::ID_CONNECT, "&Connect...\tAlt+C"},
        {v::ID_RECORD, "&Record\tCtrl+R"},
        {v::ID_SNAPSHOT, "Sn&apshot...\tCtrl+A"},
        {v::ID_SEARCH_RECORDS, "&Search Records...\tCtrl+S"},
        {0, {}},
        {ID_PREFERENCES, "&Preferences\tAlt+P"},
        {0, {}},
        {ID_APP_EXIT, "E&xit"}}},
      {"&View",
       {{v::ID_VIEW_MENUBAR, "&Menu Bar", true},
        {ID_VIEW_STATUS_BAR, "&Status Bar", true},
        {v::ID_RESTORE_VIDEO_SIZE, "&Restore Video Size"},
        {0, {}},
        {ID_DISPLAY_EVENT_ONLY, "&Display Event Video Only\tAlt+D", true}}},
      {"&Help", {{ID_HELP, "&Help...\tF1"}, {0, {}}, {ID_APP_ABOUT, "&About ..."}}},
  };
  return menus;
}

// The keys named after the tabs in ViewerMenus are plain text, so a new shortcut has to be entered
// in both tables, as with Alt+C and ID_CONNECT.
std::span<const ViewerAccelerator> ViewerAccelerators() {
  // Static because the returned span does not own the array.
  static const ViewerAccelerator accelerators[] = {
      {Qt::ALT | Qt::Key_C, v::ID_CONNECT},   {Qt::CTRL | Qt::Key_R, v::ID_RECORD},
      {Qt::CTRL | Qt::Key_A, v::ID_SNAPSHOT}, {Qt::CTRL | Qt::Key_S, v::ID_SEARCH_RECORDS},
      {Qt::ALT | Qt::Key_P, ID_PREFERENCES},  {Qt::ALT | Qt::Key_D, ID_DISPLAY_EVENT_ONLY},
      {QKeyCombination(Qt::Key_F1), ID_HELP},
  };
  return accelerators;
}

}  // namespace halv::lindqvar
