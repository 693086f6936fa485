// Suspend and the screensaver refused through a private D-Bus daemon with small stand-ins for
// logind and the screensaver: what is asked for at start, that the lock really holds until exit
// (logind's lock is a descriptor: its other end sees the close), and one log line when a bus or a
// service is missing.
#include "station/ui/desktop_inhibitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "station/ui/station_services.h"
#include "testing/qt_test_main.h"

namespace halv {
namespace {

constexpr uint kCookie = 42;

// What the stand-in services were asked, kept across the D-Bus thread and the test's.
struct Calls {
  std::mutex mutex;
  std::vector<QStringList> sleep_inhibits;  // (what, who, why, mode)
  std::vector<QStringList> screen_inhibits;
  std::vector<uint> uninhibits;
  UniqueFd lock_far_end;  // logind's end of the lock it handed out
};

// logind's manager and the screensaver, one object each, answering from the service's own thread.
class FakeDesktopService : public QDBusVirtualObject {
 public:
  explicit FakeDesktopService(Calls& calls) : calls_(calls) {}
  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QStringList args;
    for (const QVariant& v : message.arguments()) args << v.toString();
    const std::lock_guard lock(calls_.mutex);
    if (message.interface() == QStringLiteral("org.freedesktop.login1.Manager") &&
        message.member() == QStringLiteral("Inhibit")) {
      calls_.sleep_inhibits.push_back(args);
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return false;
      calls_.lock_far_end.reset(ends[0]);
      UniqueFd handed_out(ends[1]);  // the reply carries its own copy
      connection.send(
          message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(handed_out.get()))));
      return true;
    }
    if (message.interface() == QStringLiteral("org.freedesktop.ScreenSaver")) {
      if (message.member() == QStringLiteral("Inhibit")) {
        calls_.screen_inhibits.push_back(args);
        connection.send(message.createReply(QVariant::fromValue(kCookie)));
        return true;
      }
      if (message.member() == QStringLiteral("UnInhibit")) {
        calls_.uninhibits.push_back(message.arguments().value(0).toUInt());
        connection.send(message.createReply());
        return true;
      }
    }
    return false;
  }

 private:
  Calls& calls_;
};

// A dbus-daemon of the test's own, stopped at the end.
class PrivateBus {
 public:
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                            QStringLiteral("--address=unix:tmpdir=/tmp")});
    if (!process_.waitForStarted(5000)) return;
    while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~PrivateBus() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(3000);
  }
  const QString& Address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};

// True once the far end of a pipe sees the other end closed, within `timeout_ms`.
bool SeesClose(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return false;
  char byte = 0;
  return ::read(fd, &byte, 1) == 0;
}

class DesktopInhibitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon (package dbus)";
    service_thread_.start();
    service_.moveToThread(&service_thread_);
  }
  void TearDown() override {
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    service_thread_.quit();
    service_thread_.wait();
  }

  QDBusConnection Connect(const QString& name) {
    connections_ << name;
    return QDBusConnection::connectToBus(bus_.Address(), name);
  }

  // The stand-ins take their well-known names on a connection of their own.
  void StartServices() {
    QDBusConnection services = Connect(QStringLiteral("services"));
    ASSERT_TRUE(services.isConnected());
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(
        services.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &service_));
    ASSERT_TRUE(
        services.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service_));
  }

  std::unique_ptr<DesktopInhibitor> MakeInhibitor() {
    return std::make_unique<DesktopInhibitor>(
        Connect(QStringLiteral("system")), Connect(QStringLiteral("session")),
        [this](std::string_view line) { log_.emplace_back(line); });
  }

  PrivateBus bus_;
  Calls calls_;
  FakeDesktopService service_{calls_};
  QThread service_thread_;
  QStringList connections_;
  std::vector<std::string> log_;
};

TEST_F(DesktopInhibitorTest, TakesTheSleepBlockAndTheScreensaverOnceAndLetsBothGoAtExit) {
  StartServices();
  auto inhibitor = MakeInhibitor();
  inhibitor->RefuseSuspend();
  for (int tick = 0; tick < 3; ++tick) inhibitor->KeepDisplayOn();  // start, then every 300 s
  EXPECT_TRUE(inhibitor->HoldsSuspendBlock());
  EXPECT_TRUE(inhibitor->HoldsDisplayInhibit());
  EXPECT_TRUE(log_.empty());
  {
    const std::lock_guard lock(calls_.mutex);
    ASSERT_EQ(calls_.sleep_inhibits.size(), 1u);
    EXPECT_EQ(calls_.sleep_inhibits[0].value(0), QStringLiteral("sleep"));
    EXPECT_EQ(calls_.sleep_inhibits[0].value(3), QStringLiteral("block"));
    EXPECT_FALSE(calls_.sleep_inhibits[0].value(1).isEmpty()) << "who";
    EXPECT_FALSE(calls_.sleep_inhibits[0].value(2).isEmpty()) << "why";
    EXPECT_EQ(calls_.screen_inhibits.size(), 1u);
    ASSERT_TRUE(calls_.lock_far_end.valid());
  }
  // The lock holds while the station runs: logind's end sees nothing.
  EXPECT_FALSE(SeesClose(calls_.lock_far_end.get(), 50));

  inhibitor.reset();  // exit
  EXPECT_TRUE(SeesClose(calls_.lock_far_end.get(), 2000)) << "the sleep lock was not let go";
  const std::lock_guard lock(calls_.mutex);
  EXPECT_EQ(calls_.uninhibits, std::vector<uint>{kCookie});
}

TEST_F(DesktopInhibitorTest, AMissingBusOrServiceIsLoggedOnceAndAServiceThatStartsLaterIsTaken) {
  struct Case {
    const char* name;
    bool bus;
  } cases[] = {{"no bus", false}, {"bus without the services", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/halv-bus"), QStringLiteral("nowhere"));
    connections_ << QStringLiteral("nowhere");
    ASSERT_FALSE(nowhere.isConnected());
    DesktopInhibitor inhibitor(c.bus ? Connect(QStringLiteral("system")) : nowhere,
                               c.bus ? Connect(QStringLiteral("session")) : nowhere,
                               [this](std::string_view line) { log_.emplace_back(line); });
    inhibitor.RefuseSuspend();
    for (int tick = 0; tick < 3; ++tick) inhibitor.KeepDisplayOn();
    EXPECT_FALSE(inhibitor.HoldsSuspendBlock());
    EXPECT_FALSE(inhibitor.HoldsDisplayInhibit());
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_NE(log_[0].find("suspend"), std::string::npos) << log_[0];
    EXPECT_NE(log_[1].find("display"), std::string::npos) << log_[1];
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    connections_.clear();
  }

  // The screensaver comes up after the station: the next tick takes it, without a new line.
  auto inhibitor = MakeInhibitor();
  inhibitor->KeepDisplayOn();
  ASSERT_EQ(log_.size(), 3u);
  StartServices();
  inhibitor->KeepDisplayOn();
  EXPECT_TRUE(inhibitor->HoldsDisplayInhibit());
  EXPECT_EQ(log_.size(), 3u);
}

// The station's power port: nothing before the start-up's first KeepDisplayOn, both held from it
// until the port goes at exit.
TEST_F(DesktopInhibitorTest, TheStationsPowerPortTakesBothAtItsFirstCallAndLetsGoAtExit) {
  StartServices();
  auto power = std::make_unique<StationPower>(Connect(QStringLiteral("system")),
                                              Connect(QStringLiteral("session")));
  {
    const std::lock_guard lock(calls_.mutex);
    EXPECT_TRUE(calls_.sleep_inhibits.empty());
  }
  IPower& port = *power;
  port.KeepDisplayOn();
  port.KeepDisplayOn();
  EXPECT_TRUE(power->Inhibitor().HoldsSuspendBlock());
  EXPECT_TRUE(power->Inhibitor().HoldsDisplayInhibit());
  {
    const std::lock_guard lock(calls_.mutex);
    EXPECT_EQ(calls_.sleep_inhibits.size(), 1u);
    EXPECT_EQ(calls_.screen_inhibits.size(), 1u);
  }
  power.reset();
  EXPECT_TRUE(SeesClose(calls_.lock_far_end.get(), 2000));
  const std::lock_guard lock(calls_.mutex);
  EXPECT_EQ(calls_.uninhibits, std::vector<uint>{kCookie});
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
