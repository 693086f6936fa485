// The station's menu bar (Devices, Options, Command, View, Help), its keyboard accelerators and
// the panes of its status bar. Every item and accelerator carries its command id; the window
// decides, from the frame's enabling table, whether a command may run.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "station/core/device_menu.h"
#include "station/core/menu_state.h"

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;

namespace halv {

// One item of a menu; id 0 is a separator.
struct MenuItemSpec {
  int id = 0;
  std::string_view text;
};

struct MenuSpec {
  std::string_view title;
  std::vector<MenuItemSpec> items;
};

// The five menus in their positions (kMenuDevices .. kMenuHelp). Devices and Options' device
// items are filled at run time (the Options popup's after a separator below its own).
const std::vector<MenuSpec>& StationMenus();

struct AcceleratorSpec {
  QKeyCombination keys;
  int id = 0;
};
// Ctrl+A, Ctrl+F, Ctrl+M, Ctrl+O, Ctrl+P, Ctrl+R, Ctrl+S and Alt+P.
std::span<const AcceleratorSpec> StationAccelerators();

// The menu bar, accelerators and status bar of one main window. Qt parents own the widgets.
class CMainMenu : public QObject {
  Q_OBJECT

 public:
  using CommandSink = std::function<void(int id)>;
  using StateSource = std::function<MenuState()>;
  using TextLookup = std::function<QString(int string_id)>;
  using DeviceItemSource = std::function<std::vector<DeviceMenuItem>()>;

  // `run` gets every chosen item and typed accelerator; `state` is asked when a menu opens;
  // `text` turns the string ids the enabling table names into texts.
  CMainMenu(QMainWindow& window, CommandSink run, StateSource state, TextLookup text);

  QMenu* menu(int position) const;
  QAction* action(int id) const;

  // Where the Devices menu's items come from; asked each time the menu opens.
  void SetDeviceItemSource(DeviceItemSource source) { device_items_ = std::move(source); }
  // Replaces the Devices menu's items (ids 16..35; id 0 a separator). Their check marks stay as
  // given; an item is enabled when it says so and the enabling table allows its id.
  void SetDeviceItems(const std::vector<DeviceMenuItem>& items);

  // Where the Options popup's device option items come from; asked each time the popup opens.
  void SetOptionItemSource(DeviceItemSource source) { option_items_ = std::move(source); }
  // Replaces the device option items (ids 42..57) after the Options popup's own items.
  void SetOptionItems(const std::vector<DeviceMenuItem>& items);

  // Refreshes one menu's items (enabled, check marks, texts) from the enabling table. The Devices
  // menu is first rebuilt from the device item source.
  void UpdateMenu(int position);

  // The message pane of the status bar.
  void SetStatusText(const QString& text);
  QString StatusText() const;

 private:
  void Build(QMainWindow& window);

  CommandSink run_;
  StateSource state_;
  TextLookup text_;
  std::vector<QMenu*> menus_;
  std::map<int, QAction*> actions_;
  std::map<int, QString> original_texts_;
  DeviceItemSource device_items_;
  std::map<int, DeviceMenuItem> device_states_;  // the Devices menu's items by id
  DeviceItemSource option_items_;
  std::vector<QAction*> option_actions_;  // the device option items and their separator
  std::vector<int> option_ids_;
  QLabel* message_pane_ = nullptr;
};

}  // namespace halv
