#include "station/app/ostravan_app.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log_file.h"
#include "common/string_table.h"
#include "media/compressor_catalog.h"
#include "platform/message_bus.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "station/app/alarm_sound.h"
#include "station/app/grabber_alarm_pictures.h"
#include "station/app/sound_preview_player.h"
#include "station/capture/capture_graph_builder.h"
#include "station/capture/capture_manager.h"
#include "station/capture/frame_grabber.h"
#include "station/capture/gst/gst_device_source.h"
#include "station/core/main_frame.h"
#include "station/core/pending_subsystems.h"
#include "station/core/record_storage_port.h"
#include "station/core/remote_station.h"
#include "station/core/settings.h"
#include "station/core/station_ids.h"
#include "station/core/stream_link.h"
#include "station/core/web_pages.h"
#include "station/core/web_start.h"
#include "station/dialogs/device_options_dialogs.h"
#include "station/dialogs/settings_dialogs.h"
#include "station/dialogs/station_motion_dialogs.h"
#include "station/notify/ftp_uploader.h"
#include "station/notify/mail_queue.h"
#include "station/notify/smtp_mail_transport.h"
#include "station/notify/web_library.h"
#include "station/notify/web_server.h"
#include "station/ui/log_dialog.h"
#include "station/ui/main_window.h"
#include "station/ui/splash.h"
#include "station/ui/station_services.h"
#include "station/ui/station_snap.h"
#include "station/ui/video_window_port.h"
#include "ui_common/folder_chooser.h"
#include "ui_common/qt_task_loop.h"

using namespace halv::ostravane;

namespace halv {

// Everything the frame is wired to, owned in one place for the life of the frame. The capture
// side is made once the window exists (it draws into the window's view) and goes before it.
struct StationPorts {
  SystemClock clock;
  BusPeers peers;
  ProcessShell shell;
  SystemNetInfo net;
  StationPower power;
  RecordStoragePort storage;
  // The link with the streaming server. It queues its configuration to the frame's window and
  // switches the capture side's frame feed; both exist only between MakeCapture and ReleaseCapture.
  IFrameWindow* link_window = nullptr;
  // Where the link's notices to the user are shown, with the station's texts; set with the above.
  QWidget* notice_owner = nullptr;
  const CLanguage* notice_language = nullptr;
  bool feed_joined = false;  // the feed is one of the grabber's consumers
  CStreamLink stream_link{LinkPorts()};
  AlarmSound sound;
  EventLogPort event_log;
  StationSnap snap{TheGrabberCallback()};
  // The event mail's and the FTP upload's pictures; the settings and texts the station's two mails
  // are made of (set before the frame is made, they outlive it).
  GrabberAlarmPictures alarm_pictures{TheGrabberCallback()};
  // The web service and the library under it; the picture writer takes frames the way the
  // alarms do. It goes before the capture side, the grabber and the window (ReleaseWeb).
  TandrelLibrary web_library;
  std::unique_ptr<CWebServer> web = std::make_unique<CWebServer>(web_library, alarm_pictures);
  const CSettings* mail_settings = nullptr;
  const CLanguage* mail_language = nullptr;
  std::unique_ptr<StationSettingsDialogs> settings_dialogs;
  StationMotionDialogs motion_dialogs;
  DeviceOptionsDialogs device_options;
  GstDeviceSource devices;
  // Declared last: the capture side uses everything above and must go first.
  std::unique_ptr<VideoWindowPort> video;
  std::unique_ptr<CCaptureManager> capture;

  // The feed is switched off while the capture side still exists; the web service goes first.
  ~StationPorts() {
    ReleaseWeb();
    stream_link.StopFeed();
  }
  StationPorts() = default;
  StationPorts(const StationPorts&) = delete;
  StationPorts& operator=(const StationPorts&) = delete;

  StreamLinkPorts LinkPorts() {
    StreamLinkPorts link;
    link.peers = &peers;
    link.post_configure = [this] {
      if (link_window != nullptr) link_window->PostToSelf(ostravane::WM_CONFIGURE_SERVER);
    };
    // The feed keeps the grabber's frames while it runs, and steps on the capture side's timer.
    link.switch_feed = [this](bool on) {
      if (on && capture != nullptr && !feed_joined) {
        TheGrabberCallback().AddConsumer();
        feed_joined = true;
      }
      if (capture != nullptr) capture->SetFrameFeed(on);
      if (!on && feed_joined) {
        TheGrabberCallback().RemoveConsumer();
        feed_joined = false;
      }
    };
    // A server that cannot listen: the reason and the remedy, in a box nothing waits for.
    link.show_listen_failed = [this](int port, int error) {
      if (notice_owner == nullptr || notice_language == nullptr) return;
      constexpr int kPrivilegedPortText = 61422;
      constexpr int kOtherPortText = 61423;
      const bool privileged = error == EACCES && port < 1024;
      const std::string text = ListenFailedText(
          notice_language->LangTextById(privileged ? kPrivilegedPortText : kOtherPortText), port,
          std::strerror(error), (paths::ProgramFolder() / "castrelle").string());
      ShowNotice(text);
    };
    // An access password the server cannot take: no viewer can log in until it is changed.
    link.show_password_unusable = [this](std::string_view text) { ShowNotice(text); };
    return link;
  }

  // A warning in a box nothing waits for, over the station's window.
  void ShowNotice(std::string_view text) {
    if (notice_owner == nullptr) return;
    auto* box = new QMessageBox(notice_owner);  // deletes itself when closed
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (const AppContext* context = CurrentAppContext()) {
      box->setWindowTitle(QString::fromStdString(context->Caption()));
    }
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setText(QString::fromStdString(std::string(text)));
    box->setIcon(QMessageBox::Warning);
    box->setModal(false);
    box->show();
  }

  void MakeCapture(CMainFrameWnd& window, const CLanguage& language) {
    link_window = &window;
    notice_owner = &window;
    notice_language = &language;
    snap.SetLanguage(&language);
    motion_dialogs.SetLanguage(&language);
    video = std::make_unique<VideoWindowPort>(*window.View(), [w = &window](int command_id) {
      w->PostToSelf(ostravane::WM_COMMAND, static_cast<WParam>(command_id));
    });
    CaptureManagerPorts cp;
    cp.loop = std::make_unique<QtTaskLoop>();
    cp.window = &window;
    cp.devices = &devices;
    cp.make_builder = [this](CCaptureGraphBuilderEx::Callbacks callbacks) {
      return CCaptureGraphBuilderEx::Create(
          [this](const CaptureDevice& device) { return devices.CreateElement(device); },
          std::move(callbacks));
    };
    cp.grabber = &TheGrabberCallback();
    cp.stream_link = &stream_link;
    cp.web = web.get();
    cp.video = video.get();
    cp.clock = &clock;
    cp.storage = &storage.storage();
    cp.language = &language;
    cp.motion_dialogs = &motion_dialogs;
    device_options.SetParent(&window);
    cp.options_ui = &device_options;
    cp.list_compressors = [](bool video_kind) {
      return gst::ListCompressors(video_kind ? gst::CompressorKind::kVideo
                                             : gst::CompressorKind::kAudio);
    };
    capture = std::make_unique<CCaptureManager>(std::move(cp));
    // The settings dialogs, offering the capture side's compressors of the moment.
    StationSettingsDialogs::Options dialog_options;
    dialog_options.compressors = [this] {
      return capture != nullptr ? ReadCompressorLists(*capture) : CompressorLists{};
    };
    dialog_options.make_sound = [] { return std::make_unique<SoundPreviewPlayer>(); };
    settings_dialogs =
        std::make_unique<StationSettingsDialogs>(language, std::move(dialog_options));
  }
  // The web service goes once the frame's gate is closed (no command reaches the frame any more):
  // its picture writer, the service and the library's server stop, and nothing is posted to the
  // window after.
  void ReleaseWeb() {
    if (web == nullptr) return;
    web->SetWindow(nullptr);
    web.reset();
  }
  // The capture side stops and lets go of the window before the window goes.
  void ReleaseCapture() {
    stream_link.StopFeed();
    link_window = nullptr;
    notice_owner = nullptr;
    notice_language = nullptr;
    capture.reset();
    video.reset();
  }

  FramePorts For(IStationWindow* window) {
    FramePorts ports;
    ports.window = window;
    ports.clock = &clock;
    ports.peers = &peers;
    ports.shell = &shell;
    ports.net = &net;
    ports.power = &power;
    ports.capture = capture.get();
    ports.storage = &storage;
    ports.stream_link = &stream_link;
    ports.web = web.get();
    ports.sound = &sound;
    ports.event_log = &event_log;
    ports.snap = &snap;
    ports.settings_ui = settings_dialogs.get();
    ports.make_mail_queue = [this]() -> std::unique_ptr<IMailQueue> {
      MailQueuePorts mail;
      mail.transport = std::make_unique<CSmtpMailTransport>();
      mail.pictures = &alarm_pictures;
      mail.event_log = &event_log;
      mail.event_settings = [this] { return mail_settings->m_email; };
      mail.ip_change_settings = [this] { return mail_settings->m_ipChangeEmail; };
      if (mail_language != nullptr) mail.texts = EventMailTextsFrom(*mail_language);
      return std::make_unique<CMailQueue>(std::move(mail));
    };
    ports.make_ftp_uploader = [this]() -> std::unique_ptr<IFtpUploader> {
      return std::make_unique<CFtpUploader>(alarm_pictures,
                                            [](std::string_view line) { CLogFile::Write(line); });
    };
    return ports;
  }
};

}  // namespace halv

namespace {

constexpr int kCaptionText = 57344;
constexpr int kTitleText = 61325;
constexpr int kProductText = 61352;
constexpr int kSplashElapseMs = 500;
constexpr int kSplashPaintMs = 1000;
constexpr int kScreenshotDelayMs = 2000;
constexpr int kScreenshotSecondMs = 1000;

// Answers the message box or dialog that waits for the user, if one does, with its cancel.
void CloseModalBox() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

}  // namespace

COstravanApp::COstravanApp() : language_(halv::OstravaneStringTable()) {}

COstravanApp::~COstravanApp() { halv::SetAppContext(nullptr); }

int COstravanApp::Run(int argc, char** argv) {
  // SIGTERM, SIGHUP and SIGINT reach the pipe from here on; main() has held them back since its
  // first line, so one that came earlier is taken now and ends the station in order.
  termination_ = std::make_unique<halv::TerminationSignals>();
  caption_ = language_.LangTextById(kCaptionText);

  // One station per user: a second start asks the first to come forward and ends.
  instance_ = std::make_unique<halv::SingleInstance>(kStationClass);
  if (instance_->AlreadyRunning()) return 0;
  // A peer that goes away mid-message must not end the station.
  std::signal(SIGPIPE, SIG_IGN);
  // The media framework first, before anything of the capture side exists.
  gst_init(&argc, &argv);

  QApplication qt(argc, argv);
  // The window class other tools find the station by (WM_CLASS on X11).
  QCoreApplication::setApplicationName(QString::fromLatin1(kStationClass));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kStationClass));
  QGuiApplication::setQuitOnLastWindowClosed(false);
  const QString icon =
      QString::fromStdString((halv::paths::ProgramFolder() / "ostravane.png").string());
  if (QFile::exists(icon)) QApplication::setWindowIcon(QIcon(icon));

  context_ = std::make_unique<halv::AppContext>(language_, caption_);
  halv::SetAppContext(context_.get());
  // Without the class lock a second station could run on the same data folder unseen.
  if (!instance_->IsFirst()) return RefuseWithoutLock();

  const int started = InitInstance(qt);
  started_ = true;
  if (started == 0) {
    // An end asked for during start-up goes ahead now, from inside the main loop.
    if (end_requested_) QTimer::singleShot(0, window_.get(), [this] { EndSession(); });
    exit_code_ = QApplication::exec();
  }
  ExitInstance();
  return started != 0 ? started : exit_code_;
}

int COstravanApp::InitInstance(QApplication& qt) {
  (void)qt;
  locale_ = halv::SystemLangId();
  program_folder_ = halv::paths::ProgramFolder();

  // The splash paints while the frame is built; it closes itself once the main window shows.
  CSplash splash(program_folder_ / "splash.bmp", kSplashElapseMs, 0, [this]() -> QWidget* {
    return window_ != nullptr && window_->isVisible() ? window_.get() : nullptr;
  });
  {
    QEventLoop wait;
    QTimer::singleShot(kSplashPaintMs, &wait, &QEventLoop::quit);
    wait.exec();
  }

  // The frame: folders, settings, the window and the core behind it.
  const halv::StationFolders folders =
      halv::SetUpStationFolders(program_folder_, halv::paths::DataHome());
  data_folder_ = folders.data_folder;
  settings_path_ = folders.settings_path;
  settings_ = std::make_unique<CSettings>();
  ports_ = std::make_unique<halv::StationPorts>();
  ports_->event_log.SetLanguage(&language_);
  ports_->storage.storage().SetFolderBrowser([](std::string& out) { return BrowseForFolder(out); });
  window_ = std::make_unique<CMainFrameWnd>(language_, program_folder_);
  // From here on a stop also closes the boxes the start-up shows, the notices' included.
  WatchTerminationSignals();
  ports_->MakeCapture(*window_, language_);
  ports_->event_log.SetViewer(
      [this](CEventLog& log) { halv::RunLogViewer(log, language_, window_.get()); });
  ports_->mail_settings = settings_.get();
  ports_->mail_language = &language_;
  frame_ = std::make_unique<CMainFrame>(*settings_, language_, ports_->For(window_.get()), folders);
  frame_->Construct();
  // Remote commands reach the frame through its gate, which closes when the frame goes.
  ports_->web->SetWindow(window_.get());
  ports_->web->SetCallback([gate = frame_->Gate()](std::string_view command,
                                                   std::string_view argument,
                                                   std::span<char> result) {
    return halv::RunRemoteCommand(*gate, command, argument, result);
  });
  ReportStartupNotices(folders.notices);
  window_->Attach(frame_.get());
  context_->SetMainWindow(window_.get());

  // The class is registered as the window is made: from here on other programs reach it.
  ListenOnBus();

  if (!window_->LoadSkin() || frame_->OnCreate() == -1) {
    AppMessageBox("IDS_MSG_NOT_WELL_INSTALLED", IDS_MSG_NOT_WELL_INSTALLED,
                  MB_OK | MB_ICONEXCLAMATION);
    return 1;
  }
  if (frame_->InitCaptureManager() == 0) {
    CLogFile::Write("Fail on pFrame->InitCaptureManager() in COstravanApp::InitInstance()");
    // A start that failed closes without asking for the password.
    frame_->CloseWithoutLogin();
    return 1;
  }
  frame_->StartStreamingServer();
  // A server still running from before learns that this is a new station.
  ports_->stream_link.AnnounceStart();
  frame_->SizeToVideo(true);

  window_->show();
  window_->setWindowTitle(QString::fromStdString(language_.LangTextById(kTitleText)));
  product_name_ = language_.LangTextById(kProductText);
  frame_->StartTimers();

  // Texts looked up from here on may come from the system language's file.
  language_.SelectLanguage(program_folder_);
  StartWebServer();
  frame_->SetAlwaysOnTop(settings_->m_fAlwaysOnTop != 0);
  ScheduleScreenshotHook();
  return 0;
}

namespace {

void WriteLogAndStderr(const std::string& text) {
  CLogFile::Write(text);
  std::fprintf(stderr, "ostravane: %s\n", text.c_str());
}

}  // namespace

void COstravanApp::ReportStartupNotices(std::vector<halv::StartupNotice> notices) {
  const halv::paths::RuntimeFolderChoice runtime = halv::paths::ChooseRuntimeFolder();
  if (runtime.folder && !runtime.refused.empty()) {
    notices.push_back({"The runtime folder " + runtime.refused.string() + " " +
                           std::string(halv::paths::FolderRefusalText(runtime.why)) +
                           "; the programs of the suite meet in " + runtime.folder->string() +
                           " instead.",
                       false});
  }
  for (const halv::StartupNotice& notice : notices) WriteLogAndStderr(notice.text);
  for (const halv::StartupNotice& notice : notices) {
    if (!notice.ask_user) continue;
    halv::ShowMessageBox(QString::fromStdString(notice.text), QString::fromStdString(caption_),
                         MB_OK | MB_ICONEXCLAMATION, nullptr);
  }
}

int COstravanApp::RefuseWithoutLock() {
  const halv::paths::RuntimeFolderChoice runtime = halv::paths::ChooseRuntimeFolder();
  std::string text =
      "The station cannot start: it has no private folder for its lock and the sockets through "
      "which the programs of the suite reach it";
  if (!runtime.refused.empty()) {
    text += " (" + runtime.refused.string() + " " +
            std::string(halv::paths::FolderRefusalText(runtime.why)) +
            ", and the folder \"run\" in the data folder cannot be used either)";
  }
  text += ".";
  // The log goes where this station's log would be.
  const halv::StationFolders folders =
      halv::SetUpStationFolders(halv::paths::ProgramFolder(), halv::paths::DataHome());
  CLogFile::Open(folders.data_folder / "Ostravane.Log");
  CLogFile::Enable(true);
  for (const halv::StartupNotice& notice : folders.notices) WriteLogAndStderr(notice.text);
  WriteLogAndStderr(text);
  CLogFile::Close();
  // A stop while the box waits answers it, so the station still ends on SIGTERM.
  std::unique_ptr<QSocketNotifier> stop;
  if (termination_ != nullptr && termination_->valid()) {
    stop = std::make_unique<QSocketNotifier>(termination_->read_fd(), QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, stop.get(), [this] {
      while (termination_->Take()) {
      }
      CloseModalBox();
    });
  }
  halv::ShowMessageBox(QString::fromStdString(text), QString::fromStdString(caption_),
                       MB_OK | MB_ICONSTOP, nullptr);
  return 1;
}

void COstravanApp::StartWebServer() {
  halv::WebStartSettings web;
  web.enabled = settings_->m_fWebEnable.load() != 0;
  web.root = halv::WebRoot(settings_->m_sWebRoot, program_folder_, data_folder_);
  // The pages installed beside the program, brought up to date in the folder that is served.
  const halv::WebPagesCopy pages = halv::InstallWebPages(program_folder_ / "Web", web.root / "Web");
  for (const std::string& error : pages.errors) WriteLogAndStderr(error);
  web.port = settings_->m_nWebPort;
  web.width = settings_->m_nWebWidth;
  web.height = settings_->m_nWebHeight;
  const halv::WebStartResult result = halv::StartWebService(*ports_->web, web);
  settings_->m_nWebPort = web.port;  // 82 after the fallback; written with the settings file
  if (result == halv::WebStartResult::kFailed) {
    AppMessageBox("IDS_MSG_ERR_WEB_RUN", IDS_MSG_ERR_WEB_RUN, MB_OK | MB_ICONEXCLAMATION);
  }
}

void COstravanApp::ListenOnBus() {
  if (instance_ == nullptr || instance_->lock() == nullptr) return;
  bus_ = halv::BusEndpoint::Listen(instance_->lock());
  if (bus_ == nullptr) {
    CLogFile::Write("The station's message endpoint could not be opened.");
    return;
  }
  // Other programs may send only what they are meant to send; commands never come from outside.
  bus_->AcceptOnly(MessagesAcceptedFromOutside());
  bus_->SetHandler([this](const halv::BusMessage& message) -> int64_t {
    if (message.msg == halv::kBusActivate) {
      CLogFile::Write("Another start brought the station to the front.");
      if (window_ != nullptr) window_->BringToFront();
      return 0;
    }
    if (frame_ == nullptr || window_ == nullptr || window_->IsWindowDestroyed()) return 0;
    return frame_->WindowProc(message.msg, message.wParam, message.lParam);
  });
  auto* notifier = new QSocketNotifier(bus_->fd(), QSocketNotifier::Read, window_.get());
  QObject::connect(notifier, &QSocketNotifier::activated, window_.get(), [this] {
    if (bus_ != nullptr) bus_->Dispatch();
  });
}

void COstravanApp::WatchTerminationSignals() {
  if (termination_ == nullptr || !termination_->valid()) return;
  // A signal that came during the start-up so far waits in the pipe: the notifier sees it as soon
  // as an event loop runs, and EndSession lets the start-up finish before the ordered end.
  auto* notifier =
      new QSocketNotifier(termination_->read_fd(), QSocketNotifier::Read, window_.get());
  QObject::connect(notifier, &QSocketNotifier::activated, window_.get(), [this] {
    while (const auto signo = termination_->Take()) {
      CLogFile::Write(*signo == SIGHUP   ? "The session ends (SIGHUP)."
                      : *signo == SIGINT ? "Interrupted from the terminal (SIGINT)."
                                         : "Asked to end (SIGTERM).");
    }
    EndSession();
  });
}

void COstravanApp::EndSession() {
  if (!started_) {
    // Start-up is still running, perhaps inside a message box: close the boxes it shows from now
    // on, so it gets to its end, and end the station there.
    if (!end_requested_) {
      end_requested_ = true;
      auto* closer = new QTimer(window_.get());
      QObject::connect(closer, &QTimer::timeout, closer, [this, closer] {
        if (started_) {
          closer->deleteLater();
          return;
        }
        CloseModalBox();
      });
      closer->start(100);
      CloseModalBox();
    }
    return;
  }
  // Logout and shutdown keep everything a normal close keeps, without asking for a password.
  if (frame_ != nullptr && !frame_->IsDestroyed()) {
    frame_->CloseWithoutLogin();
  } else {
    QCoreApplication::quit();
  }
}

void COstravanApp::ScheduleScreenshotHook() {
  // For the tests that look at the real window on a virtual display: a picture of the window,
  // and a second one (the name with "-2" before ".png") a second later, so that a test sees the
  // live video move.
  const char* target = std::getenv("HALV_SCREENSHOT");
  if (target == nullptr || *target == '\0') return;
  const QString first = QString::fromLocal8Bit(target);
  QString second = first;
  if (second.endsWith(QLatin1String(".png"))) {
    second.insert(second.size() - 4, QLatin1String("-2"));
  } else {
    second += QLatin1String("-2");
  }
  const auto grab = [this](const QString& path) {
    QScreen* screen = window_->screen();
    if (screen == nullptr) return;
    // Written whole under another name first, so a reader never sees half a picture.
    const QString partial = path + QLatin1String(".part");
    if (screen->grabWindow(window_->winId()).save(partial, "PNG")) QFile::rename(partial, path);
  };
  QTimer::singleShot(kScreenshotDelayMs, window_.get(), [grab, first] { grab(first); });
  QTimer::singleShot(kScreenshotDelayMs + kScreenshotSecondMs, window_.get(),
                     [grab, second] { grab(second); });
}

void COstravanApp::ExitInstance() {
  // The bus goes first so that no message reaches a frame being taken apart.
  bus_.reset();
  if (window_ != nullptr) window_->Attach(nullptr);
  // The frame's destructor writes the settings file, [Log] and [Snap] and closes the log file.
  frame_.reset();
  if (ports_ != nullptr) {
    // The frame's gate closed with it; the web service goes before the capture side, the grabber
    // and the window.
    ports_->ReleaseWeb();
    ports_->ReleaseCapture();
    // The frame buffer goes with the station that made it: a server still holding it keeps its
    // mapping until the next station hands over a fresh one.
    ports_->stream_link.Close();
  }
  context_->SetMainWindow(nullptr);
  window_.reset();
  ports_.reset();
  settings_.reset();
  halv::SetAppContext(nullptr);
  instance_.reset();
}
