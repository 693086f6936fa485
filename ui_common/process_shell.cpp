#include "ui_common/process_shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "common/file_functions.h"
#include "platform/process.h"

namespace halv {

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

}  // namespace halv
