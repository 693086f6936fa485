// What the viewer's end-to-end tests share: the real viewer put together in process (the
// assembly the program runs, its window offscreen, its boxes shown and answered as a user would),
// polls that keep the event loop turning, the dialogs a user types into, the GUI thread's longest
// stall and the process's resident memory, and the real station started on its Test Pattern with
// remote access, whose streaming server the test can kill and start again.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/language.h"
#include "common/scramble.h"
#include "common/server_link_messages.h"
#include "common/string_table.h"
#include "platform/message_bus.h"
#include "platform/unique_fd.h"
#include "testing/fake_ports.h"
#include "testing/free_port.h"
#include "testing/program_process.h"
#include "testing/qt_pump.h"
#include "testing/qt_test_main.h"
#include "testing/recorded_clips.h"
#include "testing/run_program.h"
#include "testing/tcp_connections.h"
#include "testing/temp_dir.h"
#include "ui_common/login_dialog.h"
#include "ui_common/message_box.h"
#include "viewer/app/viewer_assembly.h"
#include "viewer/core/remote_view_ids.h"
#include "viewer/core/viewer_main_frame.h"
#include "viewer/ui/connect_dialog.h"
#include "viewer/ui/main_frame_wnd.h"
#include "viewer/ui/remote_view.h"

namespace halv::viewer_e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sanitizer builds start the station slowly; every wait is bounded all the same, and polls.
inline constexpr auto kStartTimeout = 90s;
inline constexpr auto kEndTimeout = 30s;

using testing::PumpFor;
using testing::PumpUntil;

// The resident memory of this process in KiB (VmRSS of /proc/self/status); 0 when unreadable.
inline long VmRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The GUI thread's longest stall while it lives: a timer every 10 ms notes the largest gap
// between two of its ticks (the event loop did nothing else for that long).
class GuiStallMeter {
 public:
  GuiStallMeter() {
    clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_ms_ = std::max(longest_ms_, now - last_ms_);
      last_ms_ = now;
    });
    timer_.start();
  }
  qint64 LongestMs() const { return std::max(longest_ms_, clock_.elapsed() - last_ms_); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ms_ = 0;
  qint64 longest_ms_ = 0;
};

// Answers the message boxes the viewer shows, as a user reading them would: Yes where the box
// asks (the retry after a refused password), otherwise its OK or escape button. Keeps their
// texts for the test to look at.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      texts_.push_back(box->text().toStdString());
      QAbstractButton* button = box->button(QMessageBox::Yes);
      if (button == nullptr) button = box->button(QMessageBox::Ok);
      if (button == nullptr) button = box->escapeButton();
      if (button != nullptr)
        button->click();
      else
        box->reject();
    });
    timer_.start();
  }
  const std::vector<std::string>& Texts() const { return texts_; }
  void Clear() { texts_.clear(); }

 private:
  QTimer timer_;
  std::vector<std::string> texts_;
};

// The viewer in process as the program joins it (window, frame logic, stream client, socket
// notifier), on the data folder `data_folder` with the program folder of the build; its boxes go
// through an application context of its own, so that they show and can be answered.
class InProcessViewer {
 public:
  explicit InProcessViewer(const fs::path& data_folder)
      : language_(LindqvarStringTable()),
        context_(language_, "Lindqvar"),
        peers_(calls_),
        shell_(calls_),
        folders_(lindqvar::SetupViewerFolders(HALV_BIN_DIR, data_folder)) {
    SetAppContext(&context_);
    assembly_ = std::make_unique<ViewerAssembly>(language_, folders_, peers_, shell_);
    context_.SetMainWindow(&assembly_->Window());
  }
  ~InProcessViewer() {
    if (assembly_ != nullptr) assembly_->Window().hide();
    assembly_.reset();
    QCoreApplication::processEvents();
    SetAppContext(nullptr);
  }
  InProcessViewer(const InProcessViewer&) = delete;
  InProcessViewer& operator=(const InProcessViewer&) = delete;

  ViewerAssembly& Assembly() { return *assembly_; }
  lindqvar::CMainFrameWnd& Window() { return assembly_->Window(); }
  lindqvar::CMainFrame& Frame() { return assembly_->Frame(); }
  viewer::CStreamClient& Client() { return assembly_->Client(); }
  CRemoteView& View() { return *assembly_->Window().View(); }
  const lindqvar::ViewerFolders& Folders() const { return folders_; }
  uint64_t Pictures() { return View().PicturesConverted(); }

  // The Connect command as a user gives it: the Connect dialog comes up modal, host and port
  // are typed and OK is clicked. False when no Connect dialog came within 10 s.
  bool ConnectThroughDialog(const std::string& host, int port) {
    bool answered = false;
    QTimer finder;
    finder.setInterval(20);
    QObject::connect(&finder, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<CConnectDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr || answered) return;
      answered = true;
      finder.stop();
      dialog->HostEdit()->setText(QString::fromStdString(host));
      dialog->PortEdit()->setText(QString::number(port));
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isDefault()) {
          button->click();
          break;
        }
      }
      if (dialog->isVisible()) dialog->accept();
    });
    QTimer::singleShot(10000, &finder, [&] {
      finder.stop();
      if (auto* dialog = dynamic_cast<CConnectDlg*>(QApplication::activeModalWidget()))
        dialog->reject();
    });
    finder.start();
    Window().OnCommand(viewer::ID_CONNECT);
    return answered;
  }

  // Types the server's password into the password box once it shows, and clicks OK.
  bool AnswerServerPassword(const std::string& password, std::chrono::milliseconds timeout) {
    if (!PumpUntil([this] { return ServerPasswordBox() != nullptr; }, timeout)) return false;
    CLoginDlg* box = ServerPasswordBox();
    box->Edit()->setText(QString::fromStdString(password));
    box->OkButton()->click();
    return PumpUntil([this] { return ServerPasswordBox() == nullptr; }, 5s);
  }
  CLoginDlg* ServerPasswordBox() {
    CLoginDlg* box = Window().ServerPasswordDialog();
    return box != nullptr && box->isVisible() ? box : nullptr;
  }

  // `count` more pictures were drawn within `timeout`.
  bool WaitForPictures(uint64_t count, std::chrono::milliseconds timeout) {
    const uint64_t from = Pictures();
    return PumpUntil([&] { return Pictures() >= from + count; }, timeout);
  }

  // The picture drawn is the Test Pattern's: mostly dark ground with the bright ball.
  bool ShowsTestPattern() {
    const QImage picture = View().Picture().convertToFormat(QImage::Format_Grayscale8);
    if (picture.isNull()) return false;
    size_t dark = 0;
    int brightest = 0;
    for (int y = 0; y < picture.height(); ++y) {
      const uchar* row = picture.constScanLine(y);
      for (int x = 0; x < picture.width(); ++x) {
        dark += row[x] < 64 ? 1 : 0;
        brightest = std::max<int>(brightest, row[x]);
      }
    }
    return dark > static_cast<size_t>(picture.width()) * picture.height() / 2 && brightest > 180;
  }

  // The picture rectangle of the view as the screen shows it now.
  QImage GrabPicture() { return View().grab(View().PictureRect()).toImage(); }

 private:
  CLanguage language_;
  AppContext context_;
  testing_fakes::CallLog calls_;
  testing_fakes::FakePeers peers_;
  testing_fakes::FakeShell shell_;
  lindqvar::ViewerFolders folders_;
  std::unique_ptr<ViewerAssembly> assembly_;
};

using halv::testing::FreePort;

using halv::testing::Listening;

// The viewer's settings file before its first start: the stream asked at full size, quality 5
// and 15 pictures a second, recording round the clock into the data folder's records.
inline void WriteViewerSettings(const fs::path& data_folder) {
  fs::create_directories(data_folder);
  ASSERT_TRUE(halv::testing::WriteFileBytes(
      data_folder / "halvorantis.Ini",
      "[Preference]\nnMinFreeSpace=300\nnTimeout=3\nnRecordType=0\nbRecycle=0\nnFileLength=5\n"
      "[Advance]\nm_nVideoSize=0\nm_nVQuality=5\nm_nFrameRate=15\n"));
}

// The station on its Test Pattern at CIF with remote access on a free port (its own data and
// runtime folders, set for the whole test process), and the viewer's data folder beside it.
class StationViewerTest : public halv::testing::IsolatedEnvTest {
 protected:
  void SetUp() override {
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    WriteViewerSettings(ViewerData());
  }
  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "Ostravane.Log:\n%s\nCastrelle.Log:\n%s\nLindqvar.Log:\n%s\n",
                   halv::testing::ReadFileBytes(StationData() / "Ostravane.Log").c_str(),
                   halv::testing::ReadFileBytes(StationData() / "Castrelle.Log").c_str(),
                   halv::testing::ReadFileBytes(ViewerData() / "Lindqvar.Log").c_str());
    }
  }

  fs::path StationData() const { return data_home_ / "halvorantis"; }
  fs::path ViewerData() const { return data_home_ / "lindqvar"; }
  fs::path Records() const { return ViewerData() / "records"; }

  std::vector<std::pair<std::string, std::string>> Env() const {
    auto env = ProgramEnv();
    env.emplace_back("HALV_TEST_PATTERN", test_pattern_);
    return env;
  }

  // The station's settings: CIF on the Test Pattern, motion detection as `detection` says,
  // remote access on port_ with `password` (none when empty).
  void WriteStationSettings(const std::string& password, bool detection = false) {
    fs::create_directories(StationData());
    std::string scrambled;
    if (!password.empty()) {
      ASSERT_EQ(ScrambleText(password, static_cast<int>(password.size()), scrambled), 1);
    }
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        StationData() / "halvorantis.Ini",
        "[State]\nfKeepLastState=1\nfEnableMotionDetection=" + std::string(detection ? "1" : "0") +
            "\n[Preference]\nfHasMask=" + std::string(password.empty() ? "0" : "1") +
            "\nMaskData=" + scrambled +
            "\n[Castrelle]\nfEnable=1\nnTCPPort=" + std::to_string(port_) +
            "\nnConnectionLimit=4\nnStationWait=0\n"
            "[KXCAP]\nVideoDevice2=test:pattern\nAudioDevice2=test:tone\n"
            "[VideoSize]\nnVideoWidth=352\nnVideoHeight=288\n"
            "[WebServer]\nfEnable=0\n"));
  }

  // The station, once its window class answers and its server listens on port_.
  std::unique_ptr<halv::testing::ProgramProcess> StartStation() {
    auto station = std::make_unique<halv::testing::ProgramProcess>(
        fs::path(HALV_BIN_DIR) / "ostravane", Env());
    EXPECT_TRUE(station->started());
    EXPECT_TRUE(halv::testing::WaitFor(
        [] { return halv::FindWindow(halv::serverlink::kStationClass); }, kStartTimeout))
        << "the station never came up";
    EXPECT_TRUE(halv::testing::WaitFor([this] { return Listening(port_); }, kStartTimeout))
        << "the server never listened on " << port_;
    return station;
  }

  static void Stop(halv::testing::ProgramProcess& program) {
    program.Signal(SIGTERM);
    EXPECT_TRUE(program.WaitExit(kEndTimeout).has_value()) << "SIGTERM did not end it";
  }

  // The pid of the streaming server this test's station started (found by its program and the
  // test's own runtime folder in its environment); 0 when none runs.
  pid_t ServerPid() const {
    const std::string marker = "XDG_RUNTIME_DIR=" + runtime_dir_.string();
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code link_ec;
      const fs::path exe = fs::read_symlink(it->path() / "exe", link_ec);
      if (link_ec || exe.filename() != "castrelle") continue;
      const std::string env = halv::testing::ReadFileBytes(it->path() / "environ");
      size_t at = 0;
      for (size_t end_at; (end_at = env.find('\0', at)) != std::string::npos; at = end_at + 1)
        if (env.compare(at, end_at - at, marker) == 0) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
  }

  // The clips in the viewer's records day folders, and the records its index lists.
  std::vector<halv::testing::RecordedClip> Clips() const {
    return halv::testing::ClipsIn(Records());
  }
  std::vector<RecordDbEntry> Indexed() const { return halv::testing::IndexedClips(Records()); }

  int port_ = 0;
  std::string test_pattern_;  // HALV_TEST_PATTERN for the station
};

// The main of the viewer's end-to-end test programs: GStreamer (the alarm sound's) and Qt, as the
// program starts them, then the tests.
inline int ViewerE2eMain(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gst_init(&argc, &argv);
  return halv::testing::RunQtTests<QApplication>(argc, argv);
}

}  // namespace halv::viewer_e2e
