/*
 * Builds a main window's menus, keyboard shortcuts and status bar panes from two static tables,
 * and keeps the menu items up to date. A chosen item and a typed shortcut both end in run_ with a
 * command id; no command is carried out here. Just before a menu opens, UpdateMenu rebuilds its
 * run-time items if it has a source for them, asks state_ for the current state and applies the
 * computed result to the actions by id. The maps actions_ and original_texts_ are shared by all
 * these steps and must gain and lose ids together.
 */
#include "station/ui/main_menu.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>

#include "station/core/station_ids.h"
#include "ui_common/qt_text.h"

namespace halv {

using namespace ostravane;

// A menu's place in this vector is the position that menu() and UpdateMenu take, so reordering
// entries means changing the kMenu constants too. The key named after a tab is only display text;
// a working shortcut comes from StationAccelerators, so the two must be edited together.
const std::vector<MenuSpec>& StationMenus() {
  static const std::vector<MenuSpec> menus = {
      {"&Devices", {}},
      {"&Options",
       {{ID_OPTIONS_PREFERENCES, "&Preferences...\tAlt+P"},
        {ID_OPTIONS_REMOTE_ACCESS, "&Remote Access..."},
        {0, {}},
        {ID_OPTIONS_MOTION_OPTIONS, "Motion &Detection Options..."},
        {ID_OPTIONS_MOTION_MASK, "Motion Detection M&ask..."},
        {0, {}},
        {ID_OPTIONS_EVENT_NOTIFICATIONS, "&Event notifications..."}}},
      {"&Command",
       {{ID_COMMAND_RECORD, "&Record\tCtrl+R"},
        {ID_COMMAND_DETECTION, "Apply &Motion Detection\tCtrl+M"},
        {ID_COMMAND_SNAPSHOT, "Sn&apshot...\tCtrl+A"},
        {ID_COMMAND_SEARCH_RECORDS, "&Search Records...\tCtrl+S"},
        {ID_COMMAND_LIVE_SOUND, "&Play Live Sound\tCtrl+P"},
        {0, {}},
        {ID_COMMAND_LOGIN, "L&ogout\tCtrl+O"},
        {0, {}},
        {ID_APP_EXIT, "E&xit"}}},
      {"&View",
       {{ID_VIEW_MENU_BAR, "&Menu Bar"},
        {ID_VIEW_STATUS_BAR, "&Status Bar"},
        {ID_VIEW_RESTORE_SIZE, "&Restore Size"},
        {0, {}},
        {ID_VIEW_ALWAYS_ON_TOP, "&Always on Top"},
        {ID_VIEW_FULL_SCREEN, "&Full Screen\tCtrl+F"},
        {0, {}},
        {ID_VIEW_LOGS, "&Logs..."},
        {ID_VIEW_REMOTE_CONNECTIONS, "Remote &Connections..."}}},
      {"&Help", {{ID_HELP, "&Help...\tF1"}, {0, {}}, {ID_APP_ABOUT, "&About..."}}},
  };
  return menus;
}

// The array is static because the returned span only points into it.
std::span<const AcceleratorSpec> StationAccelerators() {
  static const AcceleratorSpec accelerators[] = {
      {Qt::CTRL | Qt::Key_A, ID_COMMAND_SNAPSHOT},
      {Qt::CTRL | Qt::Key_F, ID_VIEW_FULL_SCREEN},
      {Qt::CTRL | Qt::Key_M, ID_COMMAND_DETECTION},
      {Qt::CTRL | Qt::Key_O, ID_COMMAND_LOGIN},
      {Qt::CTRL | Qt::Key_P, ID_COMMAND_LIVE_SOUND},
      {Qt::CTRL | Qt::Key_R, ID_COMMAND_RECORD},
      {Qt::CTRL | Qt::Key_S, ID_COMMAND_SEARCH_RECORDS},
      {Qt::ALT | Qt::Key_P, ID_OPTIONS_PREFERENCES},
  };
  return accelerators;
}

CMainMenu::CMainMenu(QMainWindow& window, CommandSink run, StateSource state, TextLookup text)
    : QObject(&window), run_(std::move(run)), state_(std::move(state)), text_(std::move(text)) {
  Build(window);
}

void CMainMenu::Build(QMainWindow& window) {
  QMenuBar* bar = window.menuBar();
  const auto& specs = StationMenus();
  for (size_t position = 0; position < specs.size(); ++position) {
    const MenuSpec& menu_def = specs[position];
    QMenu* menu = bar->addMenu(halv::FromUtf8(menu_def.title));
    menus_.push_back(menu);
    for (const MenuItemSpec& item : menu_def.items) {
      // Separators get no entry in actions_, so action(0) finds nothing.
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      // The text carries its accelerator after a tab, which the menu shows right-aligned; the
      // keys themselves are window shortcuts below, so they work with the menu bar hidden too.
      const QString label = halv::FromUtf8(item.text);
      QAction* action = menu->addAction(label);
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { run_(id); });
      actions_[id] = action;
      // The label is kept because UpdateMenu may replace the action's text and later has to put
      // this one back.
      original_texts_[id] = label;
    }
    const int pos = static_cast<int>(position);
    // aboutToShow comes before the menu is drawn, so the user sees the refreshed items. Between
    // openings the actions keep the state of the last refresh.
    connect(menu, &QMenu::aboutToShow, this, [this, pos] { UpdateMenu(pos); });
  }

  for (const AcceleratorSpec& accelerator : StationAccelerators()) {
    auto* shortcut = new QShortcut(QKeySequence(accelerator.keys), &window);
    shortcut->setContext(Qt::WindowShortcut);
    const int id = accelerator.id;
    // A shortcut is separate from the menu's action and fires even when that action is greyed, so
    // the receiver of run_ must decide whether the command may run.
    connect(shortcut, &QShortcut::activated, this, [this, id] { run_(id); });
  }

  // Message pane, then the three lock indicators, which stay blank: the lock state of the
  // keyboard is not something every platform tells a program.
  QStatusBar* status = window.statusBar();
  message_pane_ = new QLabel(status);
  status->addWidget(message_pane_, 1);
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* pane = new QLabel(status);
    pane->setObjectName(QString::fromLatin1(indicator));
    // All three panes are measured by the longest label, which gives them equal minimum widths.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 8);
    status->addPermanentWidget(pane);
  }
}

QMenu* CMainMenu::menu(int position) const {
  // The sign is tested before the cast, which would turn a negative position into a huge index.
  // With five menus, positions 0 to 4 are valid and others give nullptr.
  if (position < 0 || static_cast<size_t>(position) >= menus_.size()) return nullptr;
  return menus_[static_cast<size_t>(position)];
}

QAction* CMainMenu::action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CMainMenu::SetDeviceItems(const std::vector<DeviceMenuItem>& items) {
  QMenu* devices = menu(kMenuDevices);
  if (devices == nullptr) return;
  // The ids are forgotten before clear() deletes their actions; otherwise actions_ would keep
  // dangling pointers.
  for (const auto& [id, item] : device_states_) {
    actions_.erase(id);
    original_texts_.erase(id);
  }
  device_states_.clear();
  devices->clear();  // deletes the old actions the menu owned
  for (const DeviceMenuItem& item : items) {
    if (item.id == 0) {
      devices->addSeparator();
      continue;
    }
    const bool device_id = item.id >= ID_VIDEO_DEVICE_FIRST && item.id <= ID_AUDIO_DEVICE_LAST;
    // Ids outside the device range are dropped, and of items with the same id the first wins.
    if (!device_id || device_states_.count(item.id) != 0) continue;
    // A device's name is shown as it is: an '&' in it is no mnemonic.
    QString label = halv::FromUtf8(item.text);
    // A camera named "Door & Yard" becomes "Door && Yard" here, which the menu draws with a single
    // '&'.
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* act = devices->addAction(label);
    act->setCheckable(true);
    act->setChecked(item.checked);
    act->setEnabled(item.enabled);
    const int id = item.id;
    connect(act, &QAction::triggered, this, [this, id] { run_(id); });
    actions_[id] = act;
    original_texts_[id] = label;
    // The whole item is kept so that UpdateMenu can combine its enabled flag with the table's and
    // restore its check mark.
    device_states_[id] = item;
  }
}

void CMainMenu::SetOptionItems(const std::vector<DeviceMenuItem>& items) {
  QMenu* options = menu(kMenuOptions);
  if (options == nullptr) return;
  // Unlike Devices, this menu has fixed items of its own, so only what an earlier call added is
  // removed. The ids are listed apart from the actions because the separator has no id.
  for (int id : option_ids_) {
    actions_.erase(id);
    original_texts_.erase(id);
  }
  option_ids_.clear();
  for (QAction* act : option_actions_) {
    options->removeAction(act);
    act->deleteLater();  // the menu owned it and no longer lists it
  }
  option_actions_.clear();
  for (const DeviceMenuItem& item : items) {
    if (item.id < ID_DEVICE_OPTION_FIRST || item.id > ID_DEVICE_OPTION_LAST) continue;
    // This skips repeated ids as well as any id that already belongs to another menu item.
    if (actions_.count(item.id) != 0) continue;
    // The separator is added with the first accepted item, so an empty list leaves no stray line.
    // Two accepted items give three entries in option_actions_ and two in option_ids_.
    if (option_actions_.empty()) option_actions_.push_back(options->addSeparator());
    QAction* act = options->addAction(halv::FromUtf8(item.text));
    const int id = item.id;
    connect(act, &QAction::triggered, this, [this, id] { run_(id); });
    actions_[id] = act;
    original_texts_[id] = act->text();
    option_actions_.push_back(act);
    option_ids_.push_back(id);
  }
}

void CMainMenu::UpdateMenu(int position) {
  // The rebuild has to come first, since the loop below can only set the state of actions that
  // already exist. Without a source the present items stay.
  if (position == kMenuDevices && device_items_) SetDeviceItems(device_items_());
  if (position == kMenuOptions && option_items_) SetOptionItems(option_items_());
  const MenuState state = state_();
  for (const MenuItemState& item : ComputeMenuState(position, state)) {
    QAction* act = action(item.id);
    if (act == nullptr) continue;
    // A device item is enabled only if both the table and the device allow it. Its check mark
    // comes from the device alone, which also undoes the toggle Qt makes when a checkable item is
    // clicked.
    if (const auto device = device_states_.find(item.id); device != device_states_.end()) {
      act->setEnabled(item.enabled && device->second.enabled);
      act->setChecked(device->second.checked);
      continue;
    }
    act->setEnabled(item.enabled);
    // An item becomes checkable the first time the table checks it and stays so; one that was
    // never checked remains a plain item.
    act->setCheckable(item.checked || act->isCheckable());
    act->setChecked(item.checked);
    if (item.text_id != 0) {
      act->setText(text_(item.text_id));
    } else {
      // Without a text id the built label returns, so a text set at an earlier opening does not
      // linger.
      act->setText(original_texts_[item.id]);
    }
  }
}

// The text sits in a label, not in a temporary QStatusBar message, so it stays until the next
// call.
void CMainMenu::SetStatusText(const QString& text) {
  if (message_pane_ != nullptr) message_pane_->setText(text);
}

QString CMainMenu::StatusText() const {
  return message_pane_ != nullptr ? message_pane_->text() : QString();
}

}  // namespace halv
