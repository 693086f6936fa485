#include "station/ui/station_services.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <ctime>

#include "common/file_functions.h"
#include "common/log_file.h"
#include "platform/bus_message.h"
#include "platform/message_bus.h"
#include "platform/process.h"

namespace halv {

std::chrono::steady_clock::time_point SystemClock::Now() const {
  return std::chrono::steady_clock::now();
}

std::tm SystemClock::LocalTime() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

bool BusPeers::FindWindow(std::string_view window_class) { return halv::FindWindow(window_class); }

bool BusPeers::PostMessage(std::string_view window_class, uint32_t msg, WParam wParam,
                           LParam lParam) {
  return halv::PostMessage(window_class, msg, wParam, lParam);
}

std::optional<LResult> BusPeers::SendMessage(std::string_view window_class, uint32_t msg,
                                             WParam wParam, LParam lParam) {
  return halv::SendMessage(window_class, msg, wParam, lParam);
}

bool BusPeers::ShowWindow(std::string_view window_class) {
  constexpr uint64_t kShowNormal = 5;
  constexpr int64_t kRaise = 1;
  return halv::PostMessage(window_class, kBusShowWindow, kShowNormal, kRaise);
}

bool ProcessShell::StartProgram(const std::filesystem::path& path,
                                std::span<const std::string> args, bool hidden) {
  if (!path.is_absolute()) return false;
  LaunchOptions options;
  // There is no show state to hand a program on this platform; the suite's programs read this.
  if (hidden) options.extraEnv.emplace_back("HALVORANTIS_SHOWCMD", "0");
  return LaunchDetached(path, args, options).has_value();
}

bool ProcessShell::OpenDocument(const std::filesystem::path& path) {
  if (!path.is_absolute() || !FileExists(path.string())) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

std::optional<std::string> SystemNetInfo::LocalIpAddress() {
  std::string address;
  if (GetLocalIpAddress(address) == 1) return address;
  return std::nullopt;
}

StationPower::StationPower() : power_([](std::string_view text) { CLogFile::Write(text); }) {
  power_.RefuseSuspend();
}

void StationPower::KeepDisplayOn() { power_.KeepDisplayOn(); }

}  // namespace halv
