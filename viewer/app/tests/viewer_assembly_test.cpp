// The viewer's parts joined as the program joins them, in process on the offscreen platform: the
// window comes up with the real skin around a 320 x 240 picture, a missing skin file stops the
// start, the stream client's sockets are served by the Qt event loop through its notifier, the
// player's index request is answered, and the end on a signal gets past the program lock without
// asking while the user's own close still asks.
#include "viewer/app/viewer_assembly.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/scramble.h"
#include "common/string_table.h"
#include "platform/unique_fd.h"
#include "protocol/messages.h"
#include "testing/fake_ports.h"
#include "testing/qt_pump.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "viewer/app/viewer_ending.h"
#include "viewer/core/remote_view_ids.h"
#include "viewer/core/stream_client.h"
#include "viewer/core/viewer_main_frame.h"
#include "viewer/ui/main_frame_wnd.h"
#include "viewer/ui/remote_view.h"

namespace {

namespace fs = std::filesystem;
namespace lq = halv::lindqvar;
using halv::UniqueFd;
using halv::testing_fakes::CallLog;
using halv::testing_fakes::FakePeers;
using halv::testing_fakes::FakeShell;
using halv::viewer::StreamClientState;

bool Pump(const std::function<bool()>& done, int ms = 10000) {
  return halv::testing::PumpUntil(done, std::chrono::milliseconds(ms));
}

bool Has(const CallLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// A loopback listener standing in for the streaming server.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (!listener_.valid() || ::bind(listener_.get(), raw, length) != 0 ||
        ::listen(listener_.get(), 4) != 0 || ::getsockname(listener_.get(), raw, &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  uint16_t port() const { return port_; }
  // The viewer's connection, once accepted (non-blocking).
  bool TryAccept() {
    if (!peer_.valid())
      peer_ = UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    return peer_.valid();
  }
  bool Send(const std::vector<uint8_t>& bytes) {
    return ::send(peer_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Bytes the viewer sent so far (appended to `got`); false once the viewer closed.
  bool Read(std::vector<uint8_t>& got) {
    uint8_t buffer[512];
    for (;;) {
      const ssize_t n = ::recv(peer_.get(), buffer, sizeof(buffer), 0);
      if (n == 0) return false;
      if (n < 0) return true;
      got.insert(got.end(), buffer, buffer + n);
    }
  }

 private:
  UniqueFd listener_;
  UniqueFd peer_;
  uint16_t port_ = 0;
};

// Answers any modal dialog that comes up with its cancel, and remembers that one came.
class ModalWatch {
 public:
  ModalWatch() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        asked_ = true;
        dialog->reject();
      }
    });
    timer_.start();
  }
  bool asked() const { return asked_; }

 private:
  QTimer timer_;
  bool asked_ = false;
};

class ViewerAssemblyTest : public halv::testing::IsolatedEnvTest {
 protected:
  void Make(const fs::path& program = HALV_BIN_DIR) {
    folders_ = lq::SetupViewerFolders(program, data_);
    assembly_ = std::make_unique<ViewerAssembly>(language_, folders_, peers_, shell_);
  }
  void TearDown() override { assembly_.reset(); }

  // Connects the client to `server` and waits until the connection is up (the client waits for
  // the greeting): the connect's completion reaches the client only through its notifier.
  void ConnectTo(LoopbackServer& server) {
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(assembly_->Client().Connect("127.0.0.1", server.port(), 3));
    ASSERT_TRUE(Pump([&] { return server.TryAccept(); })) << "the viewer never connected";
    ASSERT_TRUE(Pump([&] { return assembly_->Client().state() == StreamClientState::kGreeting; }))
        << "the client never saw its connect complete: its socket is not watched";
  }

  fs::path data_ = data_home_ / "lindqvar";
  CLanguage language_{halv::LindqvarStringTable()};
  CallLog log_;
  FakePeers peers_{log_};
  FakeShell shell_{log_};
  lq::ViewerFolders folders_;
  std::unique_ptr<ViewerAssembly> assembly_;
};

TEST_F(ViewerAssemblyTest, TheWindowComesUpWithTheSkinAroundA320x240PictureCentred) {
  Make();
  ASSERT_EQ(assembly_->Created(), 1);
  EXPECT_FALSE(assembly_->Window().isVisible()) << "the window shows only at Start";
  assembly_->Start();
  ASSERT_TRUE(Pump([&] { return assembly_->Window().isVisible(); }));

  CRemoteView* view = assembly_->Window().View();
  ASSERT_NE(view, nullptr);
  EXPECT_GT(view->width(), 320) << "the skin lies around the picture";
  EXPECT_GT(view->height(), 240);
  EXPECT_LT(view->width(), 320 + 200);
  EXPECT_LT(view->height(), 240 + 200);
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QPoint off =
      assembly_->Window().frameGeometry().center() - screen->availableGeometry().center();
  EXPECT_LE(off.manhattanLength(), 4) << "not centred";

  // The frame is joined: the menu follows its state (logged in, not connected).
  assembly_->Window().UpdateActions();
  QAction* connect = assembly_->Window().Action(halv::viewer::ID_CONNECT);
  ASSERT_NE(connect, nullptr);
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_FALSE(assembly_->Window().Action(halv::viewer::ID_SNAPSHOT)->isEnabled());
}

TEST_F(ViewerAssemblyTest, AMissingSkinFileStopsTheStart) {
  const fs::path skin = fs::path(HALV_BIN_DIR) / "UI_R";
  std::vector<fs::path> files;  // relative to the skin folder, sub-folders' too
  for (const auto& entry : fs::recursive_directory_iterator(skin))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(fs::relative(entry.path(), skin));
  ASSERT_GT(files.size(), 2u);
  std::sort(files.begin(), files.end());

  struct Case {
    const char* name;
    std::optional<size_t> left_out;  // the skin file removed from a copy; none: no skin folder
    int created;
  };
  for (const Case& c :
       {Case{"no UI_R folder", std::nullopt, 0}, Case{"first file missing", 0, 0},
        Case{"last file missing", files.size() - 1, 0}, Case{"whole copy", files.size(), 1}}) {
    SCOPED_TRACE(c.name);
    const fs::path program = root_ / ("program-" + std::string(c.name));
    fs::create_directories(program);
    if (c.left_out) {
      fs::copy(skin, program / "UI_R", fs::copy_options::recursive);
      if (*c.left_out < files.size()) {
        ASSERT_TRUE(fs::remove(program / "UI_R" / files[*c.left_out]));
      }
    }
    Make(program);
    EXPECT_EQ(assembly_->Created(), c.created);
    assembly_.reset();
  }
}

TEST_F(ViewerAssemblyTest, TheClientsSocketIsServedByTheEventLoop) {
  Make();
  ASSERT_EQ(assembly_->Created(), 1);
  assembly_->Start();
  LoopbackServer server;
  ConnectTo(server);
  EXPECT_TRUE(assembly_->Frame().IsConnected());

  // The server's greeting is read and answered through the same notifier: the viewer asks
  // whether a login is needed.
  ASSERT_TRUE(server.Send(halv::protocol::BuildGreeting(0)));
  std::vector<uint8_t> got;
  const std::vector<uint8_t> ask = halv::protocol::BuildAskLogin();
  const auto asked = [&] {
    return got.size() >= ask.size() && std::equal(ask.begin(), ask.end(), got.end() - ask.size());
  };
  ASSERT_TRUE(Pump([&] {
    server.Read(got);
    return asked();
  })) << "the viewer never answered the greeting";
  EXPECT_EQ(assembly_->Client().state(), StreamClientState::kLoggingIn);

  // Disconnect ends the connection the server sees.
  assembly_->Frame().OnCommand(halv::viewer::ID_CONNECT);
  EXPECT_FALSE(assembly_->Frame().IsConnected());
  EXPECT_TRUE(Pump([&] { return !server.Read(got); })) << "the server never saw the close";
}

TEST_F(ViewerAssemblyTest, ThePlayersUpdateRequestSavesTheIndexAndAnswersThePlayer) {
  Make();
  ASSERT_EQ(assembly_->Created(), 1);
  assembly_->Start();
  const fs::path index = folders_.records_folder / "rdb.ndx";
  std::error_code ec;
  fs::remove(index, ec);

  struct Case {
    const char* name;
    bool player_runs;
  };
  for (const Case& c : {Case{"player runs", true}, Case{"no player", false}}) {
    SCOPED_TRACE(c.name);
    log_.clear();
    peers_.present.clear();
    if (c.player_runs) peers_.present.insert(std::string(lq::kPlayerClass));
    EXPECT_EQ(assembly_->Frame().WindowProc(CRecordStorage::kUpdateRecordDb, 0, 0), 1);
    EXPECT_TRUE(fs::exists(index)) << "the index was not saved";
    EXPECT_EQ(Has(log_, "Post TPelmoray 2038"), c.player_runs);
  }
}

// With the program lock on and the user not logged in, the user's close of a connected viewer asks
// for the lock password (Cancel keeps it); the end on a signal must not, or a logout would hang
// on a box nobody answers.
TEST_F(ViewerAssemblyTest, TheEndOnASignalGetsPastTheProgramLockWithoutAsking) {
  std::string scrambled;
  ASSERT_EQ(ScrambleText("secret", 8, scrambled), 1);
  ASSERT_TRUE(
      halv::testing::WriteFileBytes(lq::SetupViewerFolders(HALV_BIN_DIR, data_).settings_file,
                                    "[Preference]\nfHasMask=1\nMaskData=" + scrambled + "\n"));
  Make();
  ASSERT_EQ(assembly_->Created(), 1);
  assembly_->Start();
  ASSERT_TRUE(Pump([&] { return assembly_->Window().isVisible(); }));
  ASSERT_FALSE(assembly_->Frame().LoggedIn());
  LoopbackServer server;
  ConnectTo(server);

  {
    ModalWatch watch;
    assembly_->Window().close();
    EXPECT_TRUE(watch.asked()) << "the user's close did not ask for the lock password";
  }
  EXPECT_TRUE(assembly_->Window().isVisible()) << "Cancel must keep the viewer";
  EXPECT_TRUE(assembly_->Frame().IsConnected());

  ModalWatch watch;
  EXPECT_TRUE(lq::EndViewerOnSignal(*assembly_));
  EXPECT_FALSE(watch.asked()) << "the end on a signal asked for the password";
  EXPECT_FALSE(assembly_->Window().isVisible());
  EXPECT_TRUE(assembly_->Window().IsWindowDestroyed());
  EXPECT_EQ(assembly_->Client().state(), StreamClientState::kIdle);
  std::vector<uint8_t> got;
  EXPECT_TRUE(Pump([&] { return !server.Read(got); })) << "the connection was not ended";
}

// A dialog waiting for the user (here the Connect dialog) is cancelled by the end on a signal.
TEST_F(ViewerAssemblyTest, TheEndOnASignalCancelsAWaitingDialog) {
  Make();
  ASSERT_EQ(assembly_->Created(), 1);
  assembly_->Start();
  bool ended = false;
  QTimer::singleShot(0, [&] {
    // Inside the Connect dialog's own event loop, as the signal's notifier would run.
    Pump([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
    ended = lq::EndViewerOnSignal(*assembly_);
  });
  QTimer fallback;  // a hung dialog would hang the test: cancel it late, and fail
  bool fell_back = false;
  QObject::connect(&fallback, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      fell_back = true;
      dialog->reject();
    }
  });
  fallback.start(8000);
  assembly_->Window().OnCommand(halv::viewer::ID_CONNECT);  // runs the Connect dialog
  EXPECT_TRUE(Pump([&] { return ended; }));
  EXPECT_FALSE(fell_back) << "the Connect dialog stayed up";
  EXPECT_FALSE(assembly_->Window().isVisible());
  EXPECT_EQ(assembly_->Client().state(), StreamClientState::kIdle);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
