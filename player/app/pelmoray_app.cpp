#include "player/app/pelmoray_app.h"

#include <gst/gst.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/log_file.h"
#include "common/string_table.h"
#include "common/system_ports.h"
#include "platform/message_bus.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "playback/gst/gst_playback_engine.h"
#include "player/app/player_assembly.h"
#include "player/core/main_frame.h"
#include "player/core/player_folders.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/ui/left_view.h"
#include "player/ui/main_frame_wnd.h"
#include "player/ui/navigator_bar.h"
#include "player/ui/play_control_bar.h"
#include "player/ui/player_window.h"
#include "player/ui/video_surface.h"
#include "ui_common/folder_chooser.h"
#include "ui_common/login_dialog.h"
#include "ui_common/message_box.h"

namespace ids = halv::pelmoray;

namespace {

// The suite's GStreamer elements lie beside the programs; the player finds them there even when
// nobody set the plug-in path.
void AddOwnPluginFolder() {
  const std::filesystem::path own = halv::paths::ProgramFolder() / "gstreamer-1.0";
  std::error_code ec;
  if (!std::filesystem::is_directory(own, ec)) return;
  std::string path = own.string();
  if (const char* more = std::getenv("GST_PLUGIN_PATH"); more != nullptr && *more != '\0') {
    path += ":";
    path += more;
  }
  ::setenv("GST_PLUGIN_PATH", path.c_str(), 1);
}

}  // namespace

CPelmorayApp::CPelmorayApp() : language_(halv::PelmorayStringTable()) {}

CPelmorayApp::~CPelmorayApp() { ExitInstance(); }

int CPelmorayApp::Run(int argc, char** argv) {
  // One player per user: a second start brings the first forward and ends.
  instance_ = std::make_unique<halv::SingleInstance>(ids::kPlayerClass);
  if (instance_->AlreadyRunning()) return 0;
  std::signal(SIGPIPE, SIG_IGN);
  AddOwnPluginFolder();
  gst_init(&argc, &argv);

  QApplication qt(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(ids::kPlayerClass));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(ids::kPlayerClass));
  language_.SelectLanguage(halv::paths::ProgramFolder());
  context_ = std::make_unique<halv::AppContext>(language_,
                                                language_.LangTextById(ids::IDS_APP_TITLE));
  halv::SetAppContext(context_.get());

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const int started = InitInstance(args);
  const int code = started == 0 ? QApplication::exec() : (started < 0 ? 0 : started);
  // The windows go while the application object that made them still exists.
  ExitInstance();
  return code;
}

// 0 running; 1 cannot start; -1 ended by the user before it ran (the password cancelled).
int CPelmorayApp::InitInstance(const std::vector<std::string>& args) {
  const ids::PlayerFolders folders =
      ids::SetUpPlayerFolders(args, halv::paths::ProgramFolder());
  CLogFile::Open(folders.log_path);
  CLogFile::Enable(true);
  if (!instance_->IsFirst()) {
    CLogFile::Write("The player's lock cannot be taken: " + folders.data_folder.string());
    return 1;
  }

  peers_ = std::make_unique<halv::BusPeers>();
  assembly_ = std::make_unique<PlayerAssembly>(language_, folders, *peers_);
  if (assembly_->Created() != 1) {
    // Without its skin and toolbar pictures the player is not installed whole: it does not start.
    const std::string text = "The player's skin is missing in " + folders.skin_folder.string();
    CLogFile::Write(text);
    std::fprintf(stderr, "pelmoray: %s\n", text.c_str());
    return 1;
  }
  context_->SetMainWindow(&assembly_->Window());
  ids::CMainFrame& frame = assembly_->Frame();
  // From here on a SIGTERM ends the player in order, also while it waits for the password.
  WatchTerminationSignals();

  // The password comes before any record is shown.
  if (frame.NeedsPassword()) {
    CLoginDlg::Texts texts;
    texts.incorrect = QString::fromStdString(
        language_.LangText("IDS_MSG_PW_INCORRECT", ids::IDS_MSG_PW_INCORRECT));
    texts.box_caption = QString::fromStdString(context_->Caption());
    CLoginDlg login(nullptr, halv::LoginMode::kVerifying, frame.Settings().Password(),
                    std::move(texts));
    if (login.DoModal() != IDOK) return -1;
  }

  if (ending_) return -1;
  assembly_->Start();
  ListenOnBus();
  return 0;
}

void CPelmorayApp::WatchTerminationSignals() {
  termination_ = std::make_unique<halv::TerminationSignals>();
  if (!termination_->valid()) return;
  auto* notifier =
      new QSocketNotifier(termination_->read_fd(), QSocketNotifier::Read, &assembly_->Window());
  QObject::connect(notifier, &QSocketNotifier::activated, &assembly_->Window(), [this] {
    while (termination_->Take()) {
    }
    ending_ = true;
    // A dialog waiting for the user (the start-up password, a question) is answered with its
    // cancel first; then the same end as the window's close: the clip closed, the settings and
    // the index kept.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      dialog->reject();
    }
    assembly_->Window().close();
  });
}

void CPelmorayApp::ListenOnBus() {
  if (instance_ == nullptr || instance_->lock() == nullptr) return;
  bus_ = halv::BusEndpoint::Listen(instance_->lock());
  if (bus_ == nullptr) {
    CLogFile::Write("The player's message endpoint could not be opened.");
    return;
  }
  // From outside come only the answer to Update Record DB and the show request of the program
  // whose Search Records finds the player running (and another start's activation).
  bus_->AcceptOnly({ids::WM_RECORDDBUPDATED, halv::kBusShowWindow});
  bus_->SetHandler([this](const halv::BusMessage& message) -> int64_t {
    if (assembly_ == nullptr) return 0;
    if (message.msg == halv::kBusActivate || message.msg == halv::kBusShowWindow) {
      assembly_->Window().BringToFront();
    } else if (message.msg == ids::WM_RECORDDBUPDATED) {
      assembly_->Window().OnRecordDbUpdated();
    }
    return 0;
  });
  auto* notifier = new QSocketNotifier(bus_->fd(), QSocketNotifier::Read, &assembly_->Window());
  QObject::connect(notifier, &QSocketNotifier::activated, &assembly_->Window(), [this] {
    if (bus_ != nullptr) bus_->Dispatch();
  });
}

void CPelmorayApp::ExitInstance() {
  termination_.reset();
  bus_.reset();
  assembly_.reset();
  halv::SetAppContext(nullptr);
}
