#include "server/app/castrelle_app.h"

#include <sys/signalfd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/log_file.h"
#include "common/server_link_messages.h"
#include "common/string_table.h"
#include "common/system_ports.h"
#include "platform/message_bus.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "server/app/castrelle_program.h"

namespace sl = halv::serverlink;

namespace {

void WriteLogAndStderr(std::string_view text) {
  CLogFile::Write(text);
  std::fprintf(stderr, "castrelle: %.*s\n", static_cast<int>(text.size()), text.data());
}

// The show state its starter asked for: the station starts the server with
// HALVORANTIS_SHOWCMD=0 (hidden); a start by hand shows the window when it is set to anything
// else. Unset: hidden, as the station wants it.
bool StartShown() {
  const char* show = std::getenv("HALVORANTIS_SHOWCMD");
  return show != nullptr && *show != '\0' && std::string_view(show) != "0";
}

// SIGTERM, SIGINT and SIGHUP arrive as readable data on a descriptor, so the program ends from
// its event loop exactly as when the station closes it. Blocked before any thread exists, so
// every thread leaves them to this descriptor.
halv::UniqueFd TakeEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signo);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return {};
  return halv::UniqueFd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

}  // namespace

CCastrelleApp::CCastrelleApp() : language_(halv::CastrelleStringTable(), "Castrelle") {}

CCastrelleApp::~CCastrelleApp() = default;

int CCastrelleApp::Run(int argc, char** argv) {
  // A viewer or peer that goes away mid-message must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  halv::UniqueFd ending_signals = TakeEndingSignals();

  QApplication qt(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(sl::kServerClass));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(sl::kServerClass));
  // The window is hidden and shown at will; only the station (or a signal) ends the program.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  const std::filesystem::path program_folder = halv::paths::ProgramFolder();
  language_.SelectLanguage(program_folder);
  // Castrelle.Log lies in the suite's data folder (the program folder may be read-only).
  const std::optional<std::filesystem::path> data = halv::paths::DataFolder("halvorantis");
  const std::filesystem::path data_folder = data.value_or(program_folder);
  CLogFile::Open(data_folder / "Castrelle.Log");
  CLogFile::Enable(true);

  // The endpoint other programs find the server by. No second server can take it.
  bus_ = halv::BusEndpoint::Claim(sl::kServerClass);
  if (bus_ == nullptr) {
    WriteLogAndStderr(
        "The streaming server cannot start: another one holds its endpoint TCastrelle, or the "
        "runtime folder of the suite cannot be used.");
    CLogFile::Close();
    return 1;
  }

  clock_ = std::make_unique<halv::SystemClock>();
  peers_ = std::make_unique<halv::BusPeers>();
  halv::CastrelleOptions options;
  options.peers = peers_.get();
  options.clock = clock_.get();
  options.language = &language_;
  options.station_wait = halv::ReadStationWait(data_folder / "halvorantis.Ini");
  options.quit = [] { QCoreApplication::exit(0); };
  options.log = [](std::string_view line) { CLogFile::Write(line); };
  program_ = std::make_unique<CCastrelleProgram>(std::move(options));

  bus_->AcceptOnly(sl::ServerMessagesFromStation());
  bus_->TakeDescriptors(sl::WM_FRAME_BUFFER_HANDOVER, sl::kHandOverDescriptors);
  bus_->SetHandler(
      [this](const halv::BusMessage& message) { return program_->OnBusMessage(message); });
  QSocketNotifier bus_notifier(bus_->fd(), QSocketNotifier::Read);
  QObject::connect(&bus_notifier, &QSocketNotifier::activated, &bus_notifier, [this] {
    if (bus_ != nullptr) bus_->Dispatch();
  });

  std::unique_ptr<QSocketNotifier> signal_notifier;
  if (ending_signals.valid()) {
    signal_notifier =
        std::make_unique<QSocketNotifier>(ending_signals.get(), QSocketNotifier::Read);
    QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, signal_notifier.get(),
                     [this, fd = ending_signals.get()] {
                       signalfd_siginfo info{};
                       while (::read(fd, &info, sizeof info) == sizeof info) {
                       }
                       program_->End();
                     });
  }

  program_->Start();
  if (StartShown()) program_->Frame().ShowFromStation(true);

  const int code = program_->Ended() ? 0 : QApplication::exec();

  // No message reaches a program being taken apart.
  bus_notifier.setEnabled(false);
  bus_.reset();
  signal_notifier.reset();
  program_.reset();
  peers_.reset();
  clock_.reset();
  CLogFile::Close();
  return code;
}
