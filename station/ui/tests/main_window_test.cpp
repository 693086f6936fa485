// The station's Qt window around its core: accelerators and menu items checked against the
// enabling table at the moment they are used, the Login item's text, skin mode's shape and
// frame, and messages posted from other threads.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <sys/eventfd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "platform/unique_fd.h"
#include "station/capture/frame_grabber.h"
#include "station/core/event_log.h"
#include "station/core/main_frame.h"
#include "station/core/pending_subsystems.h"
#include "station/core/record_storage_port.h"
#include "station/core/settings.h"
#include "station/core/settings_runner.h"
#include "station/core/station_ids.h"
#include "station/core/tests/main_frame_fakes.h"
#include "station/ui/clock_change_notifier.h"
#include "station/ui/log_dialog.h"
#include "station/ui/main_menu.h"
#include "station/ui/main_window.h"
#include "station/ui/skin_view.h"
#include "station/ui/station_services.h"
#include "station/ui/station_snap.h"
#include "station/ui/video_window_port.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/login_dialog.h"
#include "ui_common/message_box.h"

namespace halv {
namespace {

using namespace ostravane;

// An alarm sound that plays nothing.
// No streaming server in these tests: the link has nothing to say to one.
class NoStreamLink : public IStreamLink {
 public:
  bool OnServerMessage(uint32_t, WParam, LParam) override { return false; }
  void SetPassword(bool, const std::string&) override {}
  void StopFeed() override {}
  bool IsFeeding() const override { return false; }
  void ConfigureServer(int, int, bool) override {}
  void SendEnabled(bool) override {}
  void SendStartListening() override {}
  void SendStopListening() override {}
  void SendMotionStart() override {}
  void SendMotionEnd() override {}
};

class SilentSound : public ISound {
 public:
  bool Play(const std::filesystem::path&, bool) override { return true; }
  void Stop() override {}
};

// The settings dialogs, counted and cancelled.
class CountingDialogs : public ISettingsDialogUi {
 public:
  int RunPreferencesDialog(PreferencesValues&) override {
    ++preferences;
    return IDCANCEL;
  }
  int RunNotificationDialog(NotificationValues&) override {
    ++notifications;
    return IDCANCEL;
  }
  int RunRemoteAccessDialog(RemoteAccessValues&) override { return IDCANCEL; }
  int preferences = 0;
  int notifications = 0;
};

// The capture side as the window needs it: a graph that runs, no picture yet, and the Devices
// menu's items; the device commands it is given are kept.
class MenuCapture : public ICaptureManager {
 public:
  void SetVideoSize(FrameSize) override {}
  void SetSettingsPath(const std::filesystem::path&) override {}
  void InitMotionDetector(const std::filesystem::path&) override {}
  void SetRecordFileLength(int) override {}
  void SetRecordAudio(bool) override {}
  void SetAudioFormat(int, int, int) override {}
  int LoadSettings() override { return 1; }
  void SaveSettings() override {}
  void ReleaseDevices() override {}
  bool IsCapturing() const override { return false; }
  bool IsGraphRunning() const override { return true; }
  bool HasVideoFormat() const override { return false; }
  FrameSize VideoSize() const override { return {}; }
  bool HasAudioDevice() const override { return false; }
  bool IsFullScreen() const override { return video != nullptr && video->IsFullScreen(); }
  void ChooseVideoDevice(int index) override { chosen.push_back("video " + std::to_string(index)); }
  void ChooseAudioDevice(int index) override { chosen.push_back("audio " + std::to_string(index)); }
  bool OnOptionsCommand(int index) override {
    chosen.push_back("option " + std::to_string(index));
    return false;
  }
  std::vector<DeviceMenuItem> OptionMenuItems() override { return options; }
  void MarkDeviceMenusStale() override {}
  void SetDetection(bool) override {}
  bool IsDetecting() const override { return false; }
  int SetEventRecording(bool) override { return 0; }
  int SetContinuousRecording(bool) override { return 0; }
  void SwitchRecordFile() override {}
  void MarkEventInClip() override {}
  void OnMotionAlarm() override {}
  void OnMotionAlarmEnd() override {}
  void EditMotion(int) override {}
  void SetLiveSound(bool) override {}
  bool IsLiveSoundOn() const override { return false; }
  void ToggleFullScreen() override {
    if (video != nullptr) video->SetFullScreen(!video->IsFullScreen());
  }
  std::vector<DeviceMenuItem> BuildDeviceMenus() override { return items; }

  IVideoWindow* video = nullptr;
  std::vector<DeviceMenuItem> items;
  std::vector<DeviceMenuItem> options;
  std::vector<std::string> chosen;
};

class MainWindowTest : public testing::IsolatedEnvTest {
 protected:
  MainWindowTest() : language_(OstravaneStringTable()), window_(language_, HALV_BIN_DIR) {
    const StationFolders folders = SetUpStationFolders(HALV_BIN_DIR, data_home_);
    FramePorts ports;
    ports.window = &window_;
    ports.clock = &clock_;
    ports.peers = &peers_;
    ports.shell = &shell_;
    ports.net = &net_;
    ports.power = &power_;
    ports.capture = &capture_;
    ports.storage = &storage_;
    ports.stream_link = &link_;
    // No web service in these tests: it never runs, and says so.
    web_.starts = false;
    web_.enabled = false;
    ports.web = &web_;
    ports.sound = &sound_;
    ports.event_log = &event_log_;
    ports.snap = &snap_;
    ports.settings_ui = &dialogs_;
    frame_ = std::make_unique<CMainFrame>(settings_, language_, ports, folders);
    frame_->Construct();
    window_.Attach(frame_.get());
    EXPECT_TRUE(window_.LoadSkin());
    EXPECT_EQ(frame_->OnCreate(), 0);
    frame_->SetLoggedIn(true);  // as the capture start-up leaves a station without a password
    frame_->SizeToVideo(true);
    window_.show();
    QApplication::processEvents();
  }
  ~MainWindowTest() override {
    window_.Attach(nullptr);
    frame_.reset();
    CLogFile::Close();
  }

  void Protect(bool logged_in) {
    settings_.m_fHasMask = 1;
    frame_->SetLoggedIn(logged_in);
  }

  QShortcut* ShortcutFor(const QKeySequence& keys) {
    for (QShortcut* s : window_.findChildren<QShortcut*>()) {
      if (s->key() == keys) return s;
    }
    return nullptr;
  }

  CLanguage language_;
  CSettings settings_;
  SystemClock clock_;
  BusPeers peers_;
  ProcessShell shell_;
  SystemNetInfo net_;
  StationPower power_;
  MenuCapture capture_;
  RecordStoragePort storage_;
  NoStreamLink link_;
  testing_fakes::CallLog web_calls_;
  testing_fakes::FakeWeb web_{web_calls_};
  SilentSound sound_;
  EventLogPort event_log_;
  grabberCallback grabber_;  // no camera: the snapshot command logs and shows nothing
  StationSnap snap_{grabber_};
  CountingDialogs dialogs_;
  CMainFrameWnd window_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainWindowTest, AcceleratorsAndItemsAskTheTableWhenUsed) {
  struct Case {
    const char* name;
    bool protect;
    bool logged_in;
    int runs;
  } cases[] = {
      {"no password", false, false, 1},
      {"protected, logged in", true, true, 1},
      {"protected, logged out", true, false, 0},
  };
  QShortcut* alt_p = ShortcutFor(QKeySequence(Qt::ALT | Qt::Key_P));
  ASSERT_NE(alt_p, nullptr);
  QAction* item = window_.Menu()->action(ID_OPTIONS_PREFERENCES);
  ASSERT_NE(item, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.m_fHasMask = 0;
    frame_->SetLoggedIn(true);
    if (c.protect) Protect(c.logged_in);
    dialogs_.preferences = 0;
    Q_EMIT alt_p->activated();
    // The item was last shown enabled; choosing it now must still ask the table.
    item->setEnabled(true);
    item->trigger();
    EXPECT_EQ(dialogs_.preferences, 2 * c.runs);
  }
}

TEST_F(MainWindowTest, EveryAcceleratorNamesAMenuCommand) {
  for (const AcceleratorSpec& a : StationAccelerators()) {
    EXPECT_NE(window_.Menu()->action(a.id), nullptr) << a.id;
    EXPECT_NE(ShortcutFor(QKeySequence(a.keys)), nullptr) << a.id;
    const QString text = window_.Menu()->action(a.id)->text();
    EXPECT_TRUE(text.endsWith(QKeySequence(a.keys).toString())) << text.toStdString();
  }
}

TEST_F(MainWindowTest, LoginItemFollowsTheProtection) {
  QAction* login = window_.Menu()->action(ID_COMMAND_LOGIN);
  ASSERT_NE(login, nullptr);
  window_.Menu()->UpdateMenu(kMenuCommand);
  EXPECT_FALSE(login->isEnabled()) << "without a password there is nobody to log in";

  Protect(false);
  window_.Menu()->UpdateMenu(kMenuCommand);
  EXPECT_TRUE(login->isEnabled());
  EXPECT_EQ(login->text(), QStringLiteral("L&ogin...\tCtrl+O"));
  EXPECT_FALSE(window_.Menu()->action(ID_COMMAND_RECORD)->isEnabled());

  frame_->SetLoggedIn(true);
  window_.Menu()->UpdateMenu(kMenuCommand);
  EXPECT_EQ(login->text(), QStringLiteral("L&ogout\tCtrl+O"));
  EXPECT_TRUE(window_.Menu()->action(ID_COMMAND_RECORD)->isEnabled());
}

// Steps run one after another while a modal dialog runs. On a 10 ms poll each step looks whether
// it can act and, when it can, gives its action, which runs from the event loop: an action that
// opens a modal box returns only when the box closes, and the poll must go on meanwhile. After
// 500 polls in all, every dialog is closed so that a failing test ends.
class ModalScript {
 public:
  using Action = std::function<void()>;
  using Step = std::function<Action()>;  // an empty action: not yet

  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
    timer_.start(10);
  }
  bool Done() const { return next_ == steps_.size(); }

 private:
  void Poll() {
    if (Done()) {
      timer_.stop();
      return;
    }
    if (Action act = steps_[next_]()) {
      ++next_;
      QTimer::singleShot(0, &timer_, std::move(act));
    } else if (++polls_ > 500) {
      timer_.stop();
      ADD_FAILURE() << "step " << next_ << " never could act";
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
      }
    }
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int polls_ = 0;
  QTimer timer_;
};

template <typename T>
T* FindShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible()) return t;
  }
  return nullptr;
}

TEST_F(MainWindowTest, LoginAsksWithTheLoginDialogUntilThePasswordMatches) {
  struct Case {
    const char* name;
    std::vector<QString> wrong;  // typed and confirmed before the last try
    QString last;
    bool cancel_last;
    bool logged_in;
  } cases[] = {
      {"right at once", {}, "Secret", false, true},
      {"wrong, then right", {"secret", ""}, "Secret", false, true},
      {"cancel with the right text typed", {"nope"}, "Secret", true, false},
  };
  settings_.SetPassword("Secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Protect(false);
    std::vector<QString> box_texts;
    std::vector<QString> kept_in_edit;
    auto type_into_dialog = [](const QString& text, bool cancel) {
      return [text, cancel]() -> ModalScript::Action {
        QPointer<CLoginDlg> dialog = FindShown<CLoginDlg>();
        if (dialog == nullptr || FindShown<QMessageBox>() != nullptr) return {};
        return [dialog, text, cancel] {
          if (dialog == nullptr) return;
          dialog->Edit()->selectAll();
          QTest::keyClick(dialog->Edit(), Qt::Key_Backspace);
          if (!text.isEmpty()) QTest::keyClicks(dialog->Edit(), text);
          QTest::mouseClick(cancel ? dialog->CancelButton() : dialog->OkButton(), Qt::LeftButton);
        };
      };
    };
    std::vector<ModalScript::Step> steps;
    for (const QString& wrong : c.wrong) {
      steps.push_back(type_into_dialog(wrong, false));
      steps.push_back([&box_texts, &kept_in_edit]() -> ModalScript::Action {
        QMessageBox* box = FindShown<QMessageBox>();
        if (box == nullptr) return {};
        box_texts.push_back(box->text());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        CLoginDlg* dialog = FindShown<CLoginDlg>();
        EXPECT_NE(dialog, nullptr) << "the dialog stays open under the message";
        if (dialog != nullptr) kept_in_edit.push_back(dialog->Edit()->text());
        return [box = QPointer<QMessageBox>(box)] {
          if (box != nullptr) box->button(QMessageBox::Ok)->click();
        };
      });
    }
    steps.push_back(type_into_dialog(c.last, c.cancel_last));
    ModalScript script(std::move(steps));

    window_.RunMenuCommand(ID_COMMAND_LOGIN);

    EXPECT_TRUE(script.Done());
    EXPECT_EQ(frame_->IsLoggedIn(), c.logged_in);
    EXPECT_EQ(box_texts, std::vector<QString>(
                             c.wrong.size(),
                             QStringLiteral("Password is incorrect!\n\n Please retry again.")));
    EXPECT_EQ(kept_in_edit, c.wrong) << "a wrong text stays in the edit";
    EXPECT_EQ(FindShown<CLoginDlg>(), nullptr);
  }
}

TEST_F(MainWindowTest, DevicesMenuShowsTheCaptureSidesListWhenItOpens) {
  QMenu* devices = window_.Menu()->menu(kMenuDevices);
  ASSERT_NE(devices, nullptr);
  capture_.items = {{16, "USB Camera", false, true},
                    {17, "Test Pattern", true, true},
                    {0, "", false, false},
                    {26, "Mic & Line", false, false},
                    {27, "Test Tone", true, true}};
  Q_EMIT devices->aboutToShow();
  const QList<QAction*> actions = devices->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[0]->text(), QStringLiteral("USB Camera"));
  EXPECT_FALSE(actions[0]->isChecked());
  EXPECT_TRUE(actions[1]->isChecked()) << "the device in use";
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), QStringLiteral("Mic && Line")) << "a name's '&' is no mnemonic";
  EXPECT_FALSE(actions[3]->isEnabled()) << "greyed as the capture side says";
  EXPECT_TRUE(actions[4]->isEnabled());

  // Choosing an item runs its command: the first video device.
  actions[4]->trigger();
  actions[0]->trigger();
  EXPECT_EQ(capture_.chosen, (std::vector<std::string>{"audio 1", "video 0"}));

  // The enabling table still rules: a protected station that is logged out greys them all.
  Protect(false);
  Q_EMIT devices->aboutToShow();
  for (QAction* a : devices->actions()) {
    if (!a->isSeparator()) {
      EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
  }
  frame_->SetLoggedIn(true);

  // A camera that arrived shows the next time the menu opens, and the old items are gone.
  capture_.items = {{16, "New Camera", true, true}, {0, "", false, false}};
  Q_EMIT devices->aboutToShow();
  ASSERT_EQ(devices->actions().size(), 2);
  EXPECT_EQ(devices->actions()[0]->text(), QStringLiteral("New Camera"));
  EXPECT_EQ(window_.Menu()->action(17), nullptr);
  EXPECT_EQ(window_.Menu()->action(16), devices->actions()[0]);
}

TEST_F(MainWindowTest, OptionsMenuEndsWithTheDeviceOptionsOfTheMoment) {
  QMenu* options = window_.Menu()->menu(kMenuOptions);
  ASSERT_NE(options, nullptr);
  const int own = static_cast<int>(options->actions().size());
  capture_.options = {{42, "Audio Capture Filter...", false, true},
                      {43, "Video Capture Filter...", false, true},
                      {44, "Video Capture Pin...", false, true}};
  Q_EMIT options->aboutToShow();
  QList<QAction*> actions = options->actions();
  ASSERT_EQ(actions.size(), own + 4);
  EXPECT_TRUE(actions[own]->isSeparator());
  EXPECT_EQ(actions[own + 1]->text(), QStringLiteral("Audio Capture Filter..."));
  EXPECT_EQ(actions[own + 3]->text(), QStringLiteral("Video Capture Pin..."));
  EXPECT_TRUE(actions[own + 3]->isEnabled());
  actions[own + 3]->trigger();
  EXPECT_EQ(capture_.chosen, (std::vector<std::string>{"option 2"}));

  // Another device: the old entries go, the popup's own stay.
  capture_.options = {{42, "Video Capture Filter...", false, true}};
  Q_EMIT options->aboutToShow();
  actions = options->actions();
  ASSERT_EQ(actions.size(), own + 2);
  EXPECT_EQ(actions[own + 1]->text(), QStringLiteral("Video Capture Filter..."));
  EXPECT_EQ(window_.Menu()->action(44), nullptr);
  capture_.options.clear();
  Q_EMIT options->aboutToShow();
  EXPECT_EQ(options->actions().size(), own) << "no entries, no separator";
}

TEST_F(MainWindowTest, FullScreenGoesThroughTheFrameBothWays) {
  VideoWindowPort port(*window_.View(),
                       [this](int id) { window_.PostToSelf(WM_COMMAND, static_cast<WParam>(id)); });
  capture_.video = &port;
  QAction* item = window_.Menu()->action(ID_VIEW_FULL_SCREEN);
  ASSERT_NE(item, nullptr);

  // The shortcut's command reaches the video through the frame and the capture side.
  Q_EMIT ShortcutFor(QKeySequence(Qt::CTRL | Qt::Key_F))->activated();
  QApplication::processEvents();
  ASSERT_TRUE(port.IsFullScreen());
  window_.Menu()->UpdateMenu(kMenuView);
  EXPECT_TRUE(item->isChecked());

  // Escape in the full-screen window is a posted command to the frame, which toggles back.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(port.FullScreenWindow(), &escape);
  EXPECT_TRUE(port.IsFullScreen()) << "posted, not run inside the key press";
  QApplication::processEvents();
  EXPECT_FALSE(port.IsFullScreen());
  EXPECT_EQ(window_.View()->VideoWindow()->parentWidget(), window_.View());
  window_.Menu()->UpdateMenu(kMenuView);
  EXPECT_FALSE(item->isChecked());
  capture_.video = nullptr;
}

TEST_F(MainWindowTest, SkinModeCutsTheWindowToTheSkinAndBack) {
  const QSize view = window_.View()->size();
  ASSERT_TRUE(frame_->OnMenuCommand(ID_VIEW_MENU_BAR));
  QApplication::processEvents();
  EXPECT_TRUE(window_.InSkinMode());
  EXPECT_TRUE(window_.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(window_.menuBar()->isVisible());
  EXPECT_FALSE(window_.statusBar()->isVisible());
  EXPECT_EQ(window_.View()->DragLock(), 0) << "the window is dragged by its skin";
  EXPECT_EQ(window_.size(), view) << "the window is the view alone";
  const QRegion shape = window_.mask();
  ASSERT_FALSE(shape.isEmpty());
  EXPECT_TRUE(QRect(QPoint(0, 0), view).contains(shape.boundingRect()));
  EXPECT_TRUE(shape.contains(window_.View()->InnerRect().center())) << "the video stays";
  // Accelerators still work without the menu bar.
  Q_EMIT ShortcutFor(QKeySequence(Qt::ALT | Qt::Key_P))->activated();
  EXPECT_EQ(dialogs_.preferences, 1);

  ASSERT_TRUE(frame_->OnMenuCommand(ID_VIEW_MENU_BAR));
  QApplication::processEvents();
  EXPECT_FALSE(window_.InSkinMode());
  EXPECT_FALSE(window_.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window_.menuBar()->isVisible());
  EXPECT_TRUE(window_.mask().isEmpty());
  // The window system's shape goes too, not only the widget's: else the menu bar, the status bar
  // and half the buttons stay cut away.
  ASSERT_NE(window_.windowHandle(), nullptr);
  EXPECT_TRUE(window_.windowHandle()->mask().isEmpty());
  EXPECT_EQ(window_.View()->DragLock(), 1);
  EXPECT_EQ(window_.View()->size(), view);
}

TEST_F(MainWindowTest, AUserResizeSettlesOnTheVideosAspectWithinItsLimits) {
  // Without a video format the video area is 352 x 288.
  const auto video = [this] {
    return QSize(window_.View()->width() - window_.View()->HorzBorderSum(),
                 window_.View()->height() - window_.View()->VertBorderSum());
  };
  ASSERT_EQ(video(), QSize(352, 288));
  const QPoint corner = window_.frameGeometry().topLeft();
  const auto settle = [] {
    for (int i = 0; i < 40; ++i) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
  };
  struct Case {
    const char* what;
    QSize grow;      // what the user drags the window by
    QSize expected;  // the video area afterwards
  } cases[] = {
      {"wider: the height follows", {88, 0}, {440, 360}},
      {"lower: the width follows", {0, -72}, {352, 288}},
      {"far too small: the least video area", {-300, -300}, {220, 180}},
  };
  for (const Case& c : cases) {
    window_.resize(window_.size() + c.grow);
    settle();
    EXPECT_EQ(video(), c.expected) << c.what;
    EXPECT_EQ(window_.frameGeometry().topLeft(), corner) << c.what;
  }
}

TEST_F(MainWindowTest, PostsFromOtherThreadsArriveOnTheWindowsThread) {
  std::thread poster([this] { window_.PostToSelf(WM_SETSTATUSTEXT, 0, 1, "Take a snapshot."); });
  poster.join();
  QApplication::processEvents();
  EXPECT_EQ(window_.Menu()->StatusText(), QStringLiteral("Take a snapshot."));

  // Once the window is destroyed, posts and ticks are dropped.
  window_.SetTimer(ID_TIMER_KEEP_DISPLAY, 1);
  window_.DestroyWindow();
  EXPECT_FALSE(window_.TimerActive(ID_TIMER_KEEP_DISPLAY));
  window_.PostToSelf(WM_SETSTATUSTEXT, 0, 1, "late");
  QApplication::processEvents();
  EXPECT_EQ(window_.Menu()->StatusText(), QStringLiteral("Take a snapshot."));
}

// A clock step as a test makes one: an eventfd written to.
class TestClockSteps : public ClockChangeSource {
 public:
  int fd() const override { return fd_.get(); }
  bool TakeChange() override {
    eventfd_t count = 0;
    return ::eventfd_read(fd_.get(), &count) == 0 && count > 0;
  }

 private:
  UniqueFd fd_{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
};

// A step of the clock re-aligns the schedule's hourly timer while scheduled recording is on, and
// leaves it alone otherwise.
TEST_F(MainWindowTest, AClockStepRealignsTheScheduleTimerWhenScheduledRecordingIsOn) {
  EXPECT_TRUE(window_.WatchingClockChanges()) << "the kernel's clock is watched from the start";
  auto steps = std::make_unique<TestClockSteps>();
  const int step_fd = steps->fd();
  window_.WatchClockChanges(std::move(steps));
  ASSERT_TRUE(window_.WatchingClockChanges());
  constexpr int64_t kHourMs = 3600000;
  constexpr int64_t kStale = 5 * kHourMs;  // aligned to a clock that has moved since
  struct Case {
    const char* name;
    int recording;
    int mode;
    bool realigned;
  } cases[] = {
      {"schedule", 1, 2, true},
      {"motion within the schedule", 1, 3, true},
      {"continuous", 1, 0, false},
      {"recording off", 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.m_fEnableRecording = c.recording;
    settings_.m_nRecordingType = c.mode;
    window_.SetTimer(ID_TIMER_SCHEDULE, kStale);
    ASSERT_EQ(::eventfd_write(step_fd, 1), 0);
    for (int i = 0; i < 40 && window_.TimerPeriod(ID_TIMER_SCHEDULE) == kStale; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(5);
    }
    if (c.realigned) {
      EXPECT_GT(window_.TimerPeriod(ID_TIMER_SCHEDULE), 0);
      EXPECT_LE(window_.TimerPeriod(ID_TIMER_SCHEDULE), kHourMs);
    } else {
      EXPECT_EQ(window_.TimerPeriod(ID_TIMER_SCHEDULE), kStale);
    }
  }
}

// The same through the kernel: the clock set for real (to its own current value, so nothing else
// sees it move). Needs CAP_SYS_TIME.
TEST_F(MainWindowTest, SettingTheRealClockRealignsTheScheduleTimer) {
  ASSERT_TRUE(window_.WatchingClockChanges());
  settings_.m_fEnableRecording = 1;
  settings_.m_nRecordingType = 2;
  constexpr int64_t kStale = 5 * 3600000;
  window_.SetTimer(ID_TIMER_SCHEDULE, kStale);
  timespec now{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  if (::clock_settime(CLOCK_REALTIME, &now) != 0) GTEST_SKIP() << "the clock cannot be set here";
  for (int i = 0; i < 200 && window_.TimerPeriod(ID_TIMER_SCHEDULE) == kStale; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  EXPECT_LE(window_.TimerPeriod(ID_TIMER_SCHEDULE), 3600000);
}

TEST_F(MainWindowTest, TimersReplaceOneAnother) {
  window_.SetTimer(ID_TIMER_IP_CHECK, 60000);
  window_.SetTimer(ID_TIMER_IP_CHECK, 50);
  EXPECT_TRUE(window_.TimerActive(ID_TIMER_IP_CHECK));
  window_.KillTimer(ID_TIMER_IP_CHECK);
  EXPECT_FALSE(window_.TimerActive(ID_TIMER_IP_CHECK));
}

// "&Logs..." opens the log viewer over the station's event log, owned by the main window, once the
// event log port has been handed the viewer.
TEST_F(MainWindowTest, LogsItemOpensTheLogViewer) {
  event_log_.SetViewer([this](CEventLog& log) { RunLogViewer(log, language_, &window_); });
  QWidget* parent = nullptr;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* viewer = qobject_cast<CLogDlg*>(w); viewer != nullptr && viewer->isVisible()) {
        parent = viewer->parentWidget();
        viewer->reject();
      }
    }
  });
  poll.start(10);
  window_.Menu()->action(ID_VIEW_LOGS)->trigger();
  for (int i = 0; i < 500 && parent == nullptr; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(parent, &window_);
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
