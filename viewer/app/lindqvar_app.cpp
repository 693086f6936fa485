#include "viewer/app/lindqvar_app.h"

#include <gst/gst.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <string>

#include "common/log_file.h"
#include "common/string_table.h"
#include "common/system_ports.h"
#include "platform/message_bus.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "ui_common/message_box.h"
#include "viewer/app/viewer_assembly.h"
#include "viewer/app/viewer_ending.h"
#include "ui_common/process_shell.h"
#include "viewer/core/viewer_main_frame.h"
#include "viewer/ui/main_frame_wnd.h"

namespace lq = halv::lindqvar;

namespace halv::lindqvar {

std::set<uint32_t> ViewerMessagesFromOutside() {
  return {CRecordStorage::kUpdateRecordDb, CRecordStorage::kDeleteRecord,
          CRecordStorage::kDeleteRecordDay, CRecordStorage::kDeleteAllRecords, kBusShowWindow};
}

}  // namespace halv::lindqvar

namespace {

std::string SignalText(int signo) {
  return signo == SIGHUP   ? "The session ends (SIGHUP)."
         : signo == SIGINT ? "Interrupted from the terminal (SIGINT)."
                           : "Asked to end (SIGTERM).";
}

// Logged and on stderr: the reasons the viewer does not start.
void StartFailed(const std::string& text) {
  CLogFile::Write(text);
  std::fprintf(stderr, "lindqvar: %s\n", text.c_str());
}

}  // namespace

CLindqvarApp::CLindqvarApp() : language_(halv::LindqvarStringTable()) {}

CLindqvarApp::~CLindqvarApp() { ExitInstance(); }

int CLindqvarApp::Run(int argc, char** argv) {
  // One viewer per user: a second start brings the first forward and ends.
  instance_ = std::make_unique<halv::SingleInstance>(lq::kViewerClass);
  if (instance_->AlreadyRunning()) return 0;
  // A server that goes away mid-send must not end the viewer.
  std::signal(SIGPIPE, SIG_IGN);
  // The alarm sound plays through GStreamer.
  gst_init(&argc, &argv);

  QApplication qt(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(lq::kViewerClass));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(lq::kViewerClass));
  context_ =
      std::make_unique<halv::AppContext>(language_, language_.LangTextById(lq::IDS_APP_TITLE));
  halv::SetAppContext(context_.get());

  const int started = InitInstance();
  const int code = started == 0 ? QApplication::exec() : started;
  // The windows go while the application object that made them still exists.
  ExitInstance();
  return code;
}

int CLindqvarApp::InitInstance() {
  const std::filesystem::path program = halv::paths::ProgramFolder();
  const std::optional<std::filesystem::path> data = halv::paths::DataFolder("lindqvar");
  const lq::ViewerFolders folders = lq::SetupViewerFolders(program, data);
  CLogFile::Open(folders.log_file);
  CLogFile::Enable(true);
  if (!data)
    CLogFile::Write("No per-user data folder: the viewer keeps its files in " +
                    folders.data_folder.string());
  if (!instance_->IsFirst()) {
    StartFailed("The viewer's lock cannot be taken (no usable runtime folder).");
    return 1;
  }

  peers_ = std::make_unique<halv::BusPeers>();
  shell_ = std::make_unique<halv::ProcessShell>();
  assembly_ = std::make_unique<ViewerAssembly>(language_, folders, *peers_, *shell_);
  if (assembly_->Created() != 1) {
    // Without its skin the viewer is not installed whole: it does not start.
    StartFailed("The viewer's skin is missing in " + (program / "UI_R").string());
    return 1;
  }
  context_->SetMainWindow(&assembly_->Window());
  WatchTerminationSignals();
  assembly_->Start();
  // The texts looked up so far (the skin buttons' hints) came from the built-in table; from here
  // on the language file of the system's language answers, when the program folder has one.
  language_.SelectLanguage(program);
  ListenOnBus();
  AnnounceWindow(*peers_);
  return 0;
}

int CLindqvarApp::AnnounceWindow(halv::IPeers& peers) {
  if (!peers.FindWindow(lq::kAnnounceClass)) return 0;
  const auto pid = static_cast<halv::WParam>(::getpid());
  return peers.PostMessage(lq::kAnnounceClass, lq::WM_ANNOUNCE_WINDOW, pid, 0) ? 1 : 0;
}

void CLindqvarApp::WatchTerminationSignals() {
  termination_ = std::make_unique<halv::TerminationSignals>();
  if (!termination_->valid()) return;
  termination_notifier_ =
      std::make_unique<QSocketNotifier>(termination_->read_fd(), QSocketNotifier::Read);
  QObject::connect(termination_notifier_.get(), &QSocketNotifier::activated,
                   termination_notifier_.get(), [this] {
                     while (const auto signo = termination_->Take())
                       CLogFile::Write(SignalText(*signo));
                     if (ending_ || assembly_ == nullptr) return;
                     ending_ = true;
                     lq::EndViewerOnSignal(*assembly_);
                     // Ends even if something still kept the window: the frame's end below
                     // keeps the clip and the settings all the same.
                     QCoreApplication::quit();
                   });
}

void CLindqvarApp::ListenOnBus() {
  if (instance_ == nullptr || instance_->lock() == nullptr) return;
  bus_ = halv::BusEndpoint::Listen(instance_->lock());
  if (bus_ == nullptr) {
    CLogFile::Write("The viewer's message endpoint could not be opened.");
    return;
  }
  bus_->AcceptOnly(lq::ViewerMessagesFromOutside());
  bus_->SetHandler([this](const halv::BusMessage& message) -> int64_t {
    if (assembly_ == nullptr || ending_) return 0;
    if (message.msg == halv::kBusActivate) {
      assembly_->Window().BringToFront();
      return 0;
    }
    if (message.msg == halv::kBusShowWindow) {
      // lParam bit 0: raise it as well.
      if ((message.lParam & 1) != 0)
        assembly_->Window().BringToFront();
      else
        assembly_->Window().showNormal();
      return 0;
    }
    return assembly_->Frame().WindowProc(message.msg, message.wParam, message.lParam, message.text);
  });
  bus_notifier_ = std::make_unique<QSocketNotifier>(bus_->fd(), QSocketNotifier::Read);
  QObject::connect(bus_notifier_.get(), &QSocketNotifier::activated, bus_notifier_.get(), [this] {
    if (bus_ != nullptr) bus_->Dispatch();
  });
}

void CLindqvarApp::ExitInstance() {
  termination_notifier_.reset();
  termination_.reset();
  bus_notifier_.reset();
  bus_.reset();
  assembly_.reset();
  halv::SetAppContext(nullptr);
}
