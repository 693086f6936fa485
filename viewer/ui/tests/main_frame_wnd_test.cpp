/*
 * Runs the real main window and frame together on the real skin, with the stream client, the peers
 * and the shell replaced by fakes that write their calls to one log. Make builds this set-up; a
 * test then sends commands, keys or clicks and checks the widgets and the log. Direct commands can
 * be checked at once, while clicks on skin buttons and posts from other threads arrive through the
 * event loop, so those checks poll. Modal dialogs block their caller, so WhenModal has to be armed
 * beforehand.
 */
#include "viewer/ui/main_frame_wnd.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "testing/fake_ports.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/login_dialog.h"
#include "ui_common/snapshot_dialog.h"
#include "viewer/core/remote_view_ids.h"
#include "viewer/core/viewer_main_frame.h"
#include "viewer/ui/connect_dialog.h"
#include "viewer/ui/remote_view.h"

// The tests use widgets and qApp, so a QApplication has to exist before they run; gtest's plain
// main would not make one.
int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }

namespace {

namespace fs = std::filesystem;
namespace v = halv::viewer;
namespace lq = halv::lindqvar;
using halv::testing_fakes::CallLog;

// One language table shared by the tests, built at first use and kept to the end of the program.
const CLanguage& Language() {
  static const CLanguage language(halv::LindqvarStringTable());
  return language;
}

// Compares whole lines, so the texts the fakes write have to match to the last character.
bool Has(const CallLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// The stream client as the frame sees it: calls land in the log.
class FakeClient : public lq::IViewerStreamClient {
 public:
  explicit FakeClient(CallLog& log) : log_(log) {}
  bool Connect(std::string_view host, uint16_t port, int timeout_s) override {
    log_.push_back("Connect " + std::string(host) + ":" + std::to_string(port) + " " +
                   std::to_string(timeout_s));
    connected = true;
    return true;
  }
  void Disconnect() override {
    log_.push_back("Disconnect");
    connected = false;
  }
  bool IsConnected() const override { return connected; }
  // Writes the password out so that tests can compare it; an empty one leaves the line ending in a
  // space.
  void SubmitPassword(uint64_t ticket, std::string_view password) override {
    log_.push_back("SubmitPassword " + std::to_string(ticket) + " " + std::string(password));
  }
  void CancelPassword(uint64_t ticket) override {
    log_.push_back("CancelPassword " + std::to_string(ticket));
  }
  // Leaves no line in the log, so tests that compare the whole log are not disturbed by it.
  void SetStreamParams(int32_t, int32_t, int32_t, bool) override {}
  void SetDisplayEventOnly(bool on) override { log_.push_back(on ? "EventOnly 1" : "EventOnly 0"); }
  void ArmRecording(bool on) override {
    log_.push_back(on ? "Arm 1" : "Arm 0");
    // Remembered so that the frame can ask IsArmed() and the next Record command switches the
    // other way.
    armed = on;
  }
  bool IsArmed() const override { return armed; }
  void SetRecordMode(int) override {}

  // Public so that a test can set the connection state directly, without going through the connect
  // dialog.
  bool connected = false;
  bool armed = false;

 private:
  CallLog& log_;
};

// Runs `act` on the first modal dialog that comes up (polled, bounded), from the event loop the
// dialog runs.
void WhenModal(std::function<void(QWidget*)> act) {
  // Call this before the command that opens the dialog, since that command does not return until
  // the dialog closes. The timer looks every 10 ms and gives up at the 301st look without a
  // dialog, after about three seconds, with a test failure instead of an endless wait.
  auto tries = std::make_shared<int>(0);
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act = std::move(act)] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      // Stopped before `act` runs, so that a later tick cannot act on a second dialog. It is
      // deleted later rather than here because the timer is in the middle of its own signal and
      // owns the running lambda.
      timer->stop();
      timer->deleteLater();
      act(dialog);
    } else if (++*tries > 300) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog came up";
    }
  });
  timer->start();
}

// The window on the real skin with a frame over a temp data folder; the window is every port
// but the peers and the shell.
class MainFrameWndTest : public halv::testing::IsolatedEnvTest {
 protected:
  // Builds the pieces in the order they depend on each other: the settings file, the window, then
  // the frame that uses the window, and last the link back from window to frame. `locked` goes
  // into the settings file as fHasMask.
  void Make(bool locked = false) {
    fs::create_directories(data_);
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        data_ / "halvorantis.Ini", "[Preference]\nsStoragePath=" + (root_ / "records").string() +
                                       "\nfHasMask=" + (locked ? "1" : "0") +
                                       "\nnMinFreeSpace=300\n"));
    wnd_ = std::make_unique<lq::CMainFrameWnd>(Language(), fs::path(HALV_BIN_DIR),
                                               data_ / "halvorantis.Ini");
    ASSERT_EQ(wnd_->Create(), 1);
    // The window fills four of the six ports; the peers and the shell are the logging fakes.
    frame_ = std::make_unique<lq::CMainFrame>(
        lq::ViewerFramePorts{*wnd_, peers_, shell_, *wnd_, *wnd_, *wnd_},
        lq::SetupViewerFolders(root_ / "program", data_));
    frame_->AttachClient(client_);
    wnd_->Attach(frame_.get());
    wnd_->RestoreVideoSize(true);
    wnd_->show();
    // Sizes and visibility can be relied on once the window system has shown the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd_.get()));
    // Drops what start-up logged, so a test sees just the calls it causes itself.
    log_.clear();
  }
  void TearDown() override {
    // The window is detached first so that it no longer calls a frame about to go, and the frame
    // goes before the window it refers to. The null check and the resets let a test call this
    // itself and have it run again at the end.
    if (wnd_) wnd_->Detach();
    frame_.reset();
    wnd_.reset();
  }
  QString ActionText(int id) { return wnd_->Action(id)->text(); }
  int SlotState(int slot) { return wnd_->View()->InfoBar()->IconState(slot); }

  fs::path data_ = root_ / "data";
  // Declared before the fakes, which keep a reference to it, so it is built before them and
  // destroyed after them. The frame comes last and therefore goes first.
  CallLog log_;
  halv::testing_fakes::FakePeers peers_{log_};
  halv::testing_fakes::FakeShell shell_{log_};
  FakeClient client_{log_};
  std::unique_ptr<lq::CMainFrameWnd> wnd_;
  std::unique_ptr<lq::CMainFrame> frame_;
};

// ---- menus ----------------------------------------------------------------------------------

TEST_F(MainFrameWndTest, MenusCarryTheirTitlesItemsAndTexts) {
  Make();
  QStringList titles;
  for (QAction* menu : wnd_->menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"Co&mmand", "&View", "&Help"}));
  // In a menu text "&" marks the Alt letter and the tab sets off the shortcut shown at the right,
  // so both are part of the expected string.
  const std::pair<int, const char*> items[] = {
      {v::ID_CONNECT, "&Connect...\tAlt+C"},
      {v::ID_RECORD, "&Record\tCtrl+R"},
      {v::ID_SNAPSHOT, "Sn&apshot...\tCtrl+A"},
      {v::ID_SEARCH_RECORDS, "&Search Records...\tCtrl+S"},
      {lq::ID_PREFERENCES, "&Preferences\tAlt+P"},
      {lq::ID_APP_EXIT, "E&xit"},
      {v::ID_VIEW_MENUBAR, "&Menu Bar"},
      {lq::ID_VIEW_STATUS_BAR, "&Status Bar"},
      {v::ID_RESTORE_VIDEO_SIZE, "&Restore Video Size"},
      {lq::ID_DISPLAY_EVENT_ONLY, "&Display Event Video Only\tAlt+D"},
      {lq::ID_HELP, "&Help...\tF1"},
      {lq::ID_APP_ABOUT, "&About ..."},
  };
  for (const auto& [id, text] : items) {
    // Fatal on purpose: ActionText on the next line would dereference a null action.
    ASSERT_NE(wnd_->Action(id), nullptr) << id;
    EXPECT_EQ(ActionText(id), QString::fromUtf8(text)) << id;
  }
  EXPECT_TRUE(wnd_->Action(v::ID_VIEW_MENUBAR)->isChecked());
  EXPECT_TRUE(wnd_->Action(lq::ID_VIEW_STATUS_BAR)->isChecked());
  // The status bar: the text pane ("Ready") and the three lock panes.
  EXPECT_EQ(wnd_->StatusText(), QStringLiteral("Ready"));
  for (const char* pane : {"CAP", "NUM", "SCRL"})
    EXPECT_NE(wnd_->statusBar()->findChild<QWidget*>(QString::fromLatin1(pane)), nullptr);
}

TEST_F(MainFrameWndTest, MenuStatesFollowLoginAndConnection) {
  struct Case {
    bool locked, connected;
    bool connect, record_snap, search_prefs, event_only;
    const char* connect_text;
  };
  // With the lock on, Connect, Search, Preferences and the event-only item are grey whatever the
  // connection. Record and Snapshot need a connection as well as no lock. The Connect text follows
  // the connection alone, so the last row is grey yet reads "Dis&connect".
  const Case cases[] = {
      {false, false, true, false, true, true, "&Connect...\tAlt+C"},
      {false, true, true, true, true, true, "Dis&connect\tAlt+C"},
      {true, false, false, false, false, false, "&Connect...\tAlt+C"},
      {true, true, false, false, false, false, "Dis&connect\tAlt+C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.locked) + " " + std::to_string(c.connected));
    // Each case needs a fresh window, because the lock is set through the settings file that Make
    // writes.
    TearDown();
    fs::remove_all(data_);
    Make(c.locked);
    client_.connected = c.connected;
    // The flag was changed behind the frame's back, so the menu has to be told to look again.
    wnd_->UpdateActions();
    EXPECT_EQ(wnd_->Action(v::ID_CONNECT)->isEnabled(), c.connect);
    EXPECT_EQ(ActionText(v::ID_CONNECT), QString::fromUtf8(c.connect_text));
    EXPECT_EQ(wnd_->Action(v::ID_RECORD)->isEnabled(), c.record_snap);
    EXPECT_EQ(wnd_->Action(v::ID_SNAPSHOT)->isEnabled(), c.record_snap);
    EXPECT_EQ(wnd_->Action(v::ID_SEARCH_RECORDS)->isEnabled(), c.search_prefs);
    EXPECT_EQ(wnd_->Action(lq::ID_PREFERENCES)->isEnabled(), c.search_prefs);
    EXPECT_EQ(wnd_->Action(lq::ID_DISPLAY_EVENT_ONLY)->isEnabled(), c.event_only);
    for (int id : {lq::ID_APP_EXIT, lq::ID_HELP, lq::ID_APP_ABOUT, v::ID_VIEW_MENUBAR,
                   lq::ID_VIEW_STATUS_BAR, v::ID_RESTORE_VIDEO_SIZE})
      EXPECT_TRUE(wnd_->Action(id)->isEnabled()) << id;
  }
}

TEST_F(MainFrameWndTest, ConnectRunsTheDialogAndTheItemTextToggles) {
  Make();
  WhenModal([](QWidget* widget) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    // Typed values go into the real dialog's fields, so the test covers its reading of them too.
    auto* connect = dynamic_cast<CConnectDlg*>(widget);
    ASSERT_NE(connect, nullptr);
    connect->HostEdit()->setText(QStringLiteral("10.0.0.9"));
    connect->PortEdit()->setText(QStringLiteral("8081"));
    dialog->accept();
  });
  // Returns after the dialog has closed. The timeout of 3 in the log is not typed in this test,
  // and Make's settings file does not set one.
  wnd_->OnCommand(v::ID_CONNECT);
  EXPECT_TRUE(Has(log_, "Connect 10.0.0.9:8081 3"));
  EXPECT_EQ(frame_->Settings().sIP, "10.0.0.9");
  EXPECT_EQ(frame_->Settings().nPort, 8081);
  EXPECT_EQ(ActionText(v::ID_CONNECT), QStringLiteral("Dis&connect\tAlt+C"));
  EXPECT_TRUE(wnd_->Action(v::ID_RECORD)->isEnabled());

  // The same command now disconnects, because the client reports a connection.
  wnd_->OnCommand(v::ID_CONNECT);
  EXPECT_TRUE(Has(log_, "Disconnect"));
  EXPECT_EQ(ActionText(v::ID_CONNECT), QStringLiteral("&Connect...\tAlt+C"));
  EXPECT_FALSE(wnd_->Action(v::ID_RECORD)->isEnabled());

  // Cancel connects nothing.
  log_.clear();
  WhenModal([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
  wnd_->OnCommand(v::ID_CONNECT);
  EXPECT_FALSE(client_.connected);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const std::string& l) { return l.rfind("Connect ", 0) == 0; }),
            0);
}

TEST_F(MainFrameWndTest, AcceleratorsReachTheirCommandsOnlyWhenEnabled) {
  Make();
  // Qt delivers shortcuts to the active window, so the key presses have to wait for activation.
  wnd_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wnd_.get()));
  // No UpdateActions() call follows, so the key press itself has to find the item enabled by the
  // new state.
  client_.connected = true;
  QTest::keyClick(wnd_.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(Has(log_, "Arm 1"));
  QTest::keyClick(wnd_.get(), Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(Has(log_, "EventOnly 1"));
  EXPECT_TRUE(wnd_->Action(lq::ID_DISPLAY_EVENT_ONLY)->isChecked());
  QTest::keyClick(wnd_.get(), Qt::Key_F1);
  EXPECT_TRUE(Has(log_, "Open manual.pdf"));
  QTest::keyClick(wnd_.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Has(log_, "Start pelmoray"));

  // Not connected, Record is greyed: its key does nothing.
  client_.connected = false;
  // The earlier "Arm 1" is still in the log and would spoil the check that the key did nothing.
  log_.clear();
  QTest::keyClick(wnd_.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(Has(log_, "Arm 0"));
  EXPECT_FALSE(Has(log_, "Arm 1"));
  // The keys work with the menu bar hidden too.
  client_.connected = true;
  wnd_->OnCommand(v::ID_VIEW_MENUBAR);
  // Going frameless changes the window flags, which makes Qt hide the window, so it has to be
  // activated again before keys are sent.
  wnd_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wnd_.get()));
  // Recording is still armed from the first key press, as the blocked one changed nothing, so this
  // press gives "Arm 0".
  QTest::keyClick(wnd_.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(Has(log_, "Arm 0"));
}

// ---- sizing ---------------------------------------------------------------------------------

TEST_F(MainFrameWndTest, SizesAroundThePictureAndKeepsALargeOneOnTheScreen) {
  Make();
  const auto& borders = wnd_->View()->Borders();
  // Before any format: 320 x 240.
  EXPECT_EQ(wnd_->View()->InnerRect().size(), QSize(320, 240));
  wnd_->SetPictureSize(352, 288);
  EXPECT_EQ(wnd_->View()->InnerRect().size(), QSize(352, 288));
  // The view is the picture plus the skin's borders, and the window adds the menu bar and status
  // bar in height.
  EXPECT_EQ(wnd_->View()->size(), QSize(352 + borders.Horizontal(), 288 + borders.Vertical()));
  EXPECT_EQ(wnd_->height(),
            wnd_->View()->height() + wnd_->menuBar()->height() + wnd_->statusBar()->height());

  // Larger than the test screen has room for, so the picture must come out smaller than 1280 wide
  // while keeping 4:3: 800 wide would mean 600 high, with one pixel allowed for rounding.
  wnd_->SetPictureSize(1280, 960);
  const QRect work = wnd_->screen()->availableGeometry();
  const QSize inner = wnd_->View()->InnerRect().size();
  EXPECT_LT(inner.width(), 1280);
  EXPECT_NEAR(inner.width() * 3.0 / 4.0, inner.height(), 1.0);
  EXPECT_TRUE(work.contains(wnd_->frameGeometry())) << work.width() << "x" << work.height();
  // The largest picture that fits is the one shown.
  EXPECT_EQ(wnd_->View()->MaxVideoSize(), inner);

  // Restore Video Size goes back to the picture's size after a user's resize.
  wnd_->SetPictureSize(352, 288);
  // Uneven on purpose: 40 wider but 10 higher does not fit the picture's shape, and the command
  // must bring back exactly 352 x 288.
  wnd_->resize(wnd_->width() + 40, wnd_->height() + 10);
  wnd_->OnCommand(v::ID_RESTORE_VIDEO_SIZE);
  EXPECT_EQ(wnd_->View()->InnerRect().size(), QSize(352, 288));
}

TEST_F(MainFrameWndTest, UserResizeSettlesToTheAspectAndTheSmallestPicture) {
  Make();
  wnd_->SetPictureSize(352, 288);
  // The inner width becomes 352 + 100 = 452, and the expected height is 452 * 288 / 352 = 369 in
  // whole numbers. The height is corrected some time after the resize, so the check polls.
  wnd_->resize(wnd_->width() + 100, wnd_->height());
  // Wider only: the width stays, the height follows.
  QTRY_COMPARE_WITH_TIMEOUT(wnd_->View()->InnerRect().height(), 452 * 288 / 352, 2000);
  EXPECT_EQ(wnd_->View()->InnerRect().width(), 452);
  wnd_->resize(100, 80);  // below the smallest picture
  // The smallest picture is 220 x 150. The checks ask for at least that, since the aspect may push
  // one side beyond it.
  QTRY_VERIFY_WITH_TIMEOUT(wnd_->View()->InnerRect().width() >= 220, 2000);
  EXPECT_GE(wnd_->View()->InnerRect().height(), 150);
}

// ---- skin mode and the status bar -----------------------------------------------------------

TEST_F(MainFrameWndTest, SkinModeHidesTheBarsAndShapesTheWindowThenRestores) {
  Make();
  // Kept to show that changing modes resizes the window around the view and not the view itself.
  const QSize view = wnd_->View()->size();
  wnd_->OnCommand(v::ID_VIEW_MENUBAR);
  EXPECT_FALSE(wnd_->MenuBarShown());
  EXPECT_FALSE(wnd_->menuBar()->isVisible());
  EXPECT_FALSE(wnd_->statusBar()->isVisible());
  EXPECT_TRUE(wnd_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(wnd_->mask().isEmpty());
  // Lock 0 lets the user drag the window by its skin, the one way left to move it by mouse without
  // a title bar.
  EXPECT_EQ(wnd_->View()->DragLock(), 0);
  EXPECT_EQ(wnd_->View()->size(), view);
  EXPECT_FALSE(wnd_->Action(v::ID_VIEW_MENUBAR)->isChecked());
  // The skin's corners are cut away, the picture is kept.
  const QRegion shape = wnd_->mask();
  EXPECT_TRUE(shape.contains(wnd_->View()->InnerRect().center()));
  // A mask equal to the full rectangle would also contain the centre; being different from it
  // shows that something was cut away.
  EXPECT_NE(shape, QRegion(wnd_->rect()));

  // Back through the Switch button.
  wnd_->View()->SkinButton(v::IDC_SKIN_SWITCH)->click();
  QTRY_VERIFY_WITH_TIMEOUT(wnd_->MenuBarShown(), 2000);
  EXPECT_TRUE(wnd_->menuBar()->isVisible());
  EXPECT_TRUE(wnd_->statusBar()->isVisible());
  EXPECT_TRUE(wnd_->mask().isEmpty());
  EXPECT_FALSE(wnd_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(wnd_->View()->DragLock(), 1);
  EXPECT_EQ(wnd_->View()->size(), view);
}

TEST_F(MainFrameWndTest, StatusBarToggleChangesTheHeightByTheBar) {
  Make();
  // Taken while the bar is visible; hiding it must shrink the window by exactly this much so that
  // the view keeps its size.
  const int bar = wnd_->statusBar()->sizeHint().height();
  const int height = wnd_->height();
  const QSize view = wnd_->View()->size();
  wnd_->OnCommand(lq::ID_VIEW_STATUS_BAR);
  EXPECT_FALSE(wnd_->statusBar()->isVisible());
  EXPECT_FALSE(wnd_->IsStatusBarVisible());
  EXPECT_EQ(wnd_->height(), height - bar);
  EXPECT_FALSE(wnd_->Action(lq::ID_VIEW_STATUS_BAR)->isChecked());
  wnd_->OnCommand(lq::ID_VIEW_STATUS_BAR);
  EXPECT_TRUE(wnd_->statusBar()->isVisible());
  EXPECT_EQ(wnd_->height(), height);
  // The layout may settle after the window has its height back, so the view's size is polled.
  QTRY_COMPARE_WITH_TIMEOUT(wnd_->View()->size(), view, 1000);
}

// ---- the server's password ------------------------------------------------------------------

TEST_F(MainFrameWndTest, ServerPasswordBoxAnswersThroughTheFrame) {
  Make();
  struct Case {
    bool ok;
    const char* typed;
    std::string answer;
  };
  // An empty password with OK is still an answer and is submitted; Cancel discards what was typed.
  // The 7 is the ticket, which has to come back unchanged.
  const Case cases[] = {{true, "s3cret", "SubmitPassword 7 s3cret"},
                        {true, "", "SubmitPassword 7 "},
                        {false, "typed", "CancelPassword 7"}};
  for (const Case& c : cases) {
    log_.clear();
    // The box is not modal, so this returns at once and WhenModal is not needed.
    frame_->RequestPassword(7);
    CLoginDlg* box = wnd_->ServerPasswordDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    QTest::keyClicks(box->Edit(), QString::fromUtf8(c.typed));
    (c.ok ? box->OkButton() : box->CancelButton())->click();
    // Compares the whole log, so a second answer or a stray call would fail the test as well.
    EXPECT_EQ(log_, CallLog{c.answer});
    EXPECT_EQ(wnd_->ServerPasswordDialog(), nullptr);
  }
}

TEST_F(MainFrameWndTest, WithdrawnPasswordRequestClosesTheBoxWithoutAnswer) {
  Make();
  frame_->RequestPassword(3);
  // A QPointer turns null by itself when the box is deleted, which lets the test watch for that
  // without touching freed memory.
  QPointer<CLoginDlg> box = wnd_->ServerPasswordDialog();
  ASSERT_TRUE(box);
  frame_->WithdrawPasswordRequest(4);  // another request's: the box stays
  EXPECT_EQ(wnd_->ServerPasswordDialog(), box.data());
  frame_->WithdrawPasswordRequest(3);
  EXPECT_EQ(wnd_->ServerPasswordDialog(), nullptr);
  // The window forgets the box at once, but the object may be deleted from the event loop a little
  // later.
  QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 1000);
  // gtest evaluates the message on failure alone, so front() is not called on an empty log.
  EXPECT_TRUE(log_.empty()) << log_.front();
}

// ---- closing --------------------------------------------------------------------------------

TEST_F(MainFrameWndTest, EscapeWithTheLockOnAndCancelKeepsTheWindow) {
  // With the lock on, leaving asks for a login first; rejecting it must leave both the window and
  // the connection alone.
  Make(/*locked=*/true);
  client_.connected = true;
  wnd_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wnd_.get()));
  // Tells the login box apart from another modal dialog, and stays false if none came up.
  bool asked = false;
  WhenModal([&asked](QWidget* widget) {
    asked = dynamic_cast<CLoginDlg*>(widget) != nullptr;
    qobject_cast<QDialog*>(widget)->reject();
  });
  QTest::keyClick(wnd_.get(), Qt::Key_Escape);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(wnd_->isVisible());
  EXPECT_FALSE(wnd_->IsWindowDestroyed());
  EXPECT_TRUE(client_.connected);
  // The skin's Close button goes the same way.
  WhenModal([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
  wnd_->View()->SkinButton(v::IDC_SKIN_CLOSE)->click();
  // The Close button posts its command, so the event loop has to run for the dialog to open and be
  // rejected before the checks mean anything.
  QTest::qWait(50);
  EXPECT_TRUE(wnd_->isVisible());
  EXPECT_TRUE(client_.connected);
}

TEST_F(MainFrameWndTest, ExitClosesForGoodAndDropsLaterPosts) {
  Make();
  client_.connected = true;
  wnd_->OnCommand(lq::ID_APP_EXIT);
  // Closed does not mean deleted: the C++ object lives until TearDown, so its state can still be
  // read below.
  EXPECT_TRUE(wnd_->IsWindowDestroyed());
  EXPECT_FALSE(wnd_->isVisible());
  EXPECT_FALSE(client_.connected);
  // The slot's state before the late post; a tick that still reached the frame could change it.
  const int activity = SlotState(v::kSlotActivity);
  wnd_->PostToSelf(lq::WM_FRAME_TICK);
  QTest::qWait(20);
  EXPECT_EQ(SlotState(v::kSlotActivity), activity);
}

// ---- posts, timers and the view -------------------------------------------------------------

TEST_F(MainFrameWndTest, PostsFromAnyThreadReachTheFrameOnTheWindowsThread) {
  Make();
  ASSERT_EQ(SlotState(v::kSlotActivity), 0);
  std::thread poster([this] { frame_->OnActivity(); });
  // The poster has ended before the check, so the post must not depend on its thread. The icon
  // changes when this thread runs the event loop inside the polling check.
  poster.join();
  QTRY_COMPARE_WITH_TIMEOUT(SlotState(v::kSlotActivity), 1, 2000);

  // No event loop runs between setting and killing, so this checks the window's record of active
  // timers and not a timer firing.
  wnd_->SetTimer(lq::kTimerFreeSpace, 10);
  EXPECT_TRUE(wnd_->TimerActive(lq::kTimerFreeSpace));
  wnd_->KillTimer(lq::kTimerFreeSpace);
  EXPECT_FALSE(wnd_->TimerActive(lq::kTimerFreeSpace));
}

TEST_F(MainFrameWndTest, SkinButtonsRunTheirCommands) {
  Make();
  client_.connected = true;
  CSkinButton* record = wnd_->View()->SkinButton(v::IDC_SKIN_RECORD);
  // Goes through the view's queue with the skin button's mark, so the result is polled.
  record->click();
  QTRY_VERIFY_WITH_TIMEOUT(Has(log_, "Arm 1"), 2000);
  // The button keeps the state its click gave it; the menu's Record sets it.
  wnd_->OnCommand(v::ID_RECORD);
  EXPECT_TRUE(Has(log_, "Arm 0"));
  EXPECT_EQ(record->GetState(), 0);
  // Armed once more: the menu command brings the button to 1, as the one before brought it to 0.
  wnd_->OnCommand(v::ID_RECORD);
  EXPECT_EQ(record->GetState(), 1);

  wnd_->View()->SkinButton(v::IDC_SKIN_MINIMIZE)->click();
  QTRY_VERIFY_WITH_TIMEOUT(wnd_->isMinimized(), 2000);
}

TEST_F(MainFrameWndTest, SnapshotShowsTheViewsPictureWithItsServerTime) {
  Make();
  client_.connected = true;
  // A grey 64 x 48 picture at server second 1000.
  std::vector<uint8_t> i420(64 * 48 * 3 / 2, 128);
  // The buffer holds 64 * 48 * 3 / 2 = 4608 bytes. At 128 both chroma planes are neutral, which
  // makes the picture grey.
  v::StreamPicture picture;
  picture.width = 64;
  picture.height = 48;
  picture.i420 = i420;
  picture.server_time = 1000;
  wnd_->ShowPicture(picture);
  // repaint() paints before it returns, and the view converts a picture while painting; until then
  // Picture() is null.
  wnd_->View()->repaint();
  ASSERT_FALSE(wnd_->View()->Picture().isNull());
  bool shown = false;
  WhenModal([&shown](QWidget* widget) {
    auto* dialog = dynamic_cast<halv::CSnapshotDlg*>(widget);
    ASSERT_NE(dialog, nullptr);
    const halv::SnapshotFrame& frame = dialog->Frame();
    EXPECT_EQ(frame.header.biWidth, 64);
    EXPECT_EQ(frame.header.biHeight, 48);
    EXPECT_EQ(frame.header.biBitCount, 24);
    // A row is 64 * 3 = 192 bytes, already a multiple of 4, so there is no padding and 48 rows
    // make 9216 bytes.
    EXPECT_EQ(frame.bits.size(), size_t{64 * 3 * 48});
    EXPECT_EQ(frame.time, 1000);
    // Conversion from luma to RGB need not give 128 exactly, so a grey within 8 of it is accepted.
    EXPECT_NEAR(frame.bits[0], 128, 8);
    // Set after the checks, so the test also fails if the dialog did not open or was of another
    // type.
    shown = true;
    dialog->reject();
  });
  wnd_->OnCommand(v::ID_SNAPSHOT);
  EXPECT_TRUE(shown);
}

}  // namespace
