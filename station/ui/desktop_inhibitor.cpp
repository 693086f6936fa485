/*
 * Holds two desktop inhibitors over D-Bus: a logind sleep lock on the system bus and a screensaver
 * inhibition on the session bus. The first lives as long as a file descriptor stays open, the
 * second until its cookie is handed back. Each request returns early while its hold exists, so it
 * can be repeated, and a failed one is tried anew on the next call but logged only once. Releasing
 * gives up both, and the destructor does it too.
 */
#include "station/ui/desktop_inhibitor.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>

#include <utility>

namespace halv {

namespace {

// Calls block the calling thread, so this bounds how long a silent service can stall it.
constexpr int kCallTimeoutMs = 3000;
constexpr const char* kWho = "Ostravane";
constexpr const char* kWhy = "The station is watching and recording its camera.";

// The reply to a blocking call, or the reason it failed.
struct CallResult {
  QDBusMessage reply;
  std::string error;
};

// An empty error means success, and only then is reply meaningful. Error replies and timeouts both
// come back as a message that is not a ReplyMessage.
CallResult Call(const QDBusConnection& bus, const QString& service, const QString& path,
                const QString& interface, const QString& method, const QVariantList& args) {
  if (!bus.isConnected()) return {{}, "no bus to reach it on"};
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(args);
  QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return {{}, (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString()};
  }
  return {std::move(reply), {}};
}

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
// Serves as both service and interface name, so the calls pass it twice.
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

}  // namespace

DesktopInhibitor::DesktopInhibitor(QDBusConnection system_bus, QDBusConnection session_bus,
                                   LogSink log)
    : system_bus_(std::move(system_bus)),
      session_bus_(std::move(session_bus)),
      log_(std::move(log)) {}

DesktopInhibitor::~DesktopInhibitor() { Release(); }

void DesktopInhibitor::RefuseSuspend() {
  if (HoldsSuspendBlock()) return;
  const CallResult result =
      Call(system_bus_, kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"),
           {QStringLiteral("sleep"), QString::fromLatin1(kWho), QString::fromLatin1(kWhy),
            QStringLiteral("block")});
  std::string error = result.error;
  if (error.empty()) {
    const QVariantList out = result.reply.arguments();
    // An empty or differently typed answer becomes an invalid descriptor. The copy is
    // close-on-exec, so a program started later cannot inherit it and keep the lock alive.
    const auto lock =
        out.isEmpty() ? QDBusUnixFileDescriptor() : out.first().value<QDBusUnixFileDescriptor>();
    // The reply's descriptor closes with the reply; the lock holds through our own copy.
    if (lock.isValid()) sleep_lock_.reset(::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
    // Catches both an answer without a descriptor and a failed duplication.
    if (!sleep_lock_.valid()) error = "logind answered without a lock";
  }
  if (!error.empty() && !suspend_failure_logged_) {
    suspend_failure_logged_ = true;
    Log("Refuse suspend: no suspend inhibitor taken (" + error + ").");
  }
}

void DesktopInhibitor::KeepDisplayOn() {
  if (HoldsDisplayInhibit()) return;
  const CallResult result =
      Call(session_bus_, kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("Inhibit"),
           {QString::fromLatin1(kWho), QString::fromLatin1(kWhy)});
  std::string error = result.error;
  if (error.empty()) {
    const QVariantList out = result.reply.arguments();
    bool ok = false;
    // Success is judged by ok, not by the value, so a cookie of 0 still counts as held. With no
    // arguments ok stays false.
    const uint cookie = out.isEmpty() ? 0 : out.first().toUInt(&ok);
    if (ok) {
      screensaver_cookie_ = cookie;
    } else {
      error = "the screensaver answered without a cookie";
    }
  }
  if (!error.empty() && !display_failure_logged_) {
    display_failure_logged_ = true;
    Log("Keep display on: no screensaver inhibitor taken (" + error + ").");
  }
}

void DesktopInhibitor::Release() {
  sleep_lock_.reset();
  // The cookie is cleared before the call, so a second Release, such as the destructor's after an
  // explicit one, sends nothing, even if UnInhibit failed.
  if (const std::optional<uint32_t> cookie = std::exchange(screensaver_cookie_, std::nullopt)) {
    // The cookie goes out as an unsigned 32-bit value, the type UnInhibit takes.
    const CallResult result = Call(session_bus_, kScreenSaver, kScreenSaverPath, kScreenSaver,
                                   QStringLiteral("UnInhibit"), {QVariant::fromValue(*cookie)});
    if (!result.error.empty()) Log("Keep display on: UnInhibit failed (" + result.error + ").");
  }
}

void DesktopInhibitor::Log(std::string_view text) const {
  if (log_) log_(text);
}

}  // namespace halv
