// The log viewer over a real Log.Dat: the rows under each type filter, the refusal of a number of
// logs out of range, "&Close" applying the values (resizing the ring without losing its newest
// records), and Escape or the close box leaving the log and the settings file as they were.
#include "station/ui/log_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "station/core/event_log.h"
#include "station/core/pending_subsystems.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

constexpr size_t kSlotBytes = 268;
constexpr int32_t kStart = 1'150'000'000;  // 2006/06/11 04:26:40 UTC

void AppendI32(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// A Log.Dat as the file layout describes it: a ring of `slot_count` slots whose newest record is in
// slot `newest`; `records` (oldest first, {type, text}) fill the ring backwards from there.
std::string LogDatBytes(int slot_count, int newest,
                        const std::vector<std::pair<int32_t, std::string>>& records) {
  std::string out;
  AppendI32(out, newest);
  out.resize(4 + kSlotBytes * static_cast<size_t>(slot_count), '\0');
  const int n = static_cast<int>(records.size());
  for (int i = 0; i < n; ++i) {
    const int slot = ((newest - (n - 1 - i)) % slot_count + slot_count) % slot_count;
    std::string bytes;
    AppendI32(bytes, kStart + i);
    AppendI32(bytes, records[static_cast<size_t>(i)].first);
    bytes += records[static_cast<size_t>(i)].second;
    bytes.resize(kSlotBytes, '\0');
    out.replace(4 + kSlotBytes * static_cast<size_t>(slot), kSlotBytes, bytes);
  }
  return out;
}

std::vector<std::pair<int32_t, std::string>> Numbered(int count) {
  std::vector<std::pair<int32_t, std::string>> out;
  for (int i = 1; i <= count; ++i) out.emplace_back(halv::LOG_OPERATION, "r" + std::to_string(i));
  return out;
}

CLogDlg* OpenViewer() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<CLogDlg*>(w);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}
QMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Polls the event loop until `find` gives a window, then hands it to `act` once. Gives up after
// five seconds by rejecting every open dialog, so a failing test ends instead of hanging.
template <typename W>
class Watcher {
 public:
  Watcher(std::function<W*()> find, std::function<void(W*)> act)
      : find_(std::move(find)), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
    timer_.start(10);
  }
  bool acted() const { return acted_; }

 private:
  void Poll() {
    if (W* w = find_()) {
      timer_.stop();
      acted_ = true;
      act_(w);
    } else if (++polls_ > 500) {
      timer_.stop();
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(top); d != nullptr && d->isVisible()) d->reject();
    }
  }
  std::function<W*()> find_;
  std::function<void(W*)> act_;
  QTimer timer_;
  int polls_ = 0;
  bool acted_ = false;
};

std::vector<std::vector<std::string>> RowsOf(const QTreeWidget* list) {
  std::vector<std::vector<std::string>> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    out.push_back(
        {item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
  }
  return out;
}

void PressEscape(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

class LogDialogTest : public ::testing::Test {
 protected:
  LogDialogTest() : language_(halv::OstravaneStringTable()) {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  fs::path Ini() const { return dir_ / "halvorantis.Ini"; }
  fs::path Dat() const { return dir_ / "Log.Dat"; }

  void OpenLog(std::string_view ini, const std::string& dat) {
    ASSERT_TRUE(WriteFileBytes(Ini(), ini));
    ASSERT_TRUE(WriteFileBytes(Dat(), dat));
    ASSERT_EQ(log_.Open(Ini(), dir_.path()), 1) << log_.ErrorText();
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    if (!log_.BeginRead()) return out;
    LogRecord record;
    while (log_.ReadNext(record)) out.push_back(record.text);
    log_.EndRead();
    return out;
  }

  CLanguage language_;
  TempDir dir_;
  CEventLog log_;
};

constexpr std::string_view kIni =
    "[Log]\r\nnMaxOfLogs=200\r\nfCountInMotionEvents=1\r\nfCountInRemoteConnections=0\r\n";

TEST_F(LogDialogTest, ListsTheRecordsOfEachTypeOldestFirst) {
  // A wrapped ring: the newest record in slot 1, the oldest in slot 2.
  std::vector<std::pair<int32_t, std::string>> records = Numbered(96);
  records.emplace_back(halv::LOG_EVENT, "Motion event.");
  records.emplace_back(halv::LOG_OPTION, "Modify the motion detection area.");
  records.emplace_back(halv::LOG_CONNECTION, "Received a web server request from 10.0.0.7.");
  records.emplace_back(halv::LOG_EVENT, "Motion event, again.");
  OpenLog("", LogDatBytes(100, 1, records));

  CLogDlg dialog(log_, language_);
  dialog.show();
  QApplication::processEvents();
  ASSERT_EQ(dialog.TypeFilter()->count(), 5);
  EXPECT_EQ(dialog.TypeFilter()->currentText().toStdString(), "All Logs");
  auto all = RowsOf(dialog.List());
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front(), (std::vector<std::string>{"2006/06/11 04:26:40", "Operation", "r1"}));
  EXPECT_EQ(all[96][1], "Event");
  EXPECT_EQ(all[97][1], "Option");
  EXPECT_EQ(all[98][1], "Connection");
  EXPECT_EQ(all.back()[2], "Motion event, again.");

  const struct {
    int filter;
    const char* entry;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {1,
       "Event Logs",
       {{"2006/06/11 04:28:16", "Event", "Motion event."},
        {"2006/06/11 04:28:19", "Event", "Motion event, again."}}},
      {2, "Option Logs", {{"2006/06/11 04:28:17", "Option", "Modify the motion detection area."}}},
      {3,
       "Connection Logs",
       {{"2006/06/11 04:28:18", "Connection", "Received a web server request from 10.0.0.7."}}},
      {4, "All Logs", all},
  };
  for (const auto& c : cases) {
    dialog.TypeFilter()->setCurrentIndex(c.filter);
    EXPECT_EQ(dialog.TypeFilter()->currentText().toStdString(), c.entry);
    EXPECT_EQ(RowsOf(dialog.List()), c.rows) << c.entry;
  }
  dialog.TypeFilter()->setCurrentIndex(0);
  const auto operations = RowsOf(dialog.List());
  ASSERT_EQ(operations.size(), 96u);
  EXPECT_EQ(operations.back()[2], "r96");

  // A writer is not kept waiting by the open dialog.
  ASSERT_EQ(log_.Write(halv::LOG_OPERATION, "after"), 1);
}

TEST_F(LogDialogTest, NumberOutOfRangeIsRefusedAndTheDialogStaysOpen) {
  OpenLog(kIni, LogDatBytes(200, 2, Numbered(3)));
  const std::string range = "Please enter an integer between 100 and 1000.";
  const std::string integer = "Please enter an integer.";
  const struct {
    const char* typed;
    const std::string& message;
  } cases[] = {{"50", range}, {"99", range},     {"1001", range},
               {"", integer}, {"many", integer}, {"-100", range}};
  for (const auto& [typed, message] : cases) {
    SCOPED_TRACE(typed);
    CLogDlg dialog(log_, language_);
    dialog.SetValues(halv::LogViewerValuesOf(log_));
    dialog.show();
    QApplication::processEvents();
    dialog.NumberOfLogs()->setText(QString::fromUtf8(typed));
    dialog.MotionEvents()->setChecked(false);
    QString seen;
    Watcher<QMessageBox> box(OpenBox, [&](QMessageBox* b) {
      seen = b->text();
      b->accept();
    });
    dialog.CloseButton()->click();
    EXPECT_TRUE(box.acted());
    EXPECT_EQ(seen.toStdString(), message);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Values(), (halv::LogViewerValues{200, 1, 0}));
  }
}

// "&Close" with new values: the flags are taken, the ring is resized keeping its newest records,
// and the settings file gets the values when the log saves them.
TEST_F(LogDialogTest, CloseAppliesTheValuesAndResizesTheRing) {
  OpenLog(kIni, LogDatBytes(200, 149, Numbered(150)));
  const struct {
    const char* typed;
    int max_of_logs;
    size_t kept;
    const char* oldest;
  } cases[] = {
      {"1000", 1000, 150, "r1"},
      {" 100", 100, 100, "r51"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const int motion_before = log_.CountInMotionEvents();
    Watcher<CLogDlg> viewer(OpenViewer, [&](CLogDlg* d) {
      d->NumberOfLogs()->setText(QString::fromUtf8(c.typed));
      d->MotionEvents()->click();
      d->CloseButton()->click();
    });
    halv::RunLogViewer(log_, language_, nullptr);
    ASSERT_TRUE(viewer.acted());
    EXPECT_EQ(log_.MaxOfLogs(), c.max_of_logs);
    EXPECT_EQ(log_.CountInMotionEvents(), 1 - motion_before);
    EXPECT_EQ(fs::file_size(Dat()), 4 + kSlotBytes * static_cast<size_t>(c.max_of_logs));
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), c.kept);
    EXPECT_EQ(texts.front(), c.oldest);
    EXPECT_EQ(texts.back(), "r150");
  }
  ASSERT_EQ(log_.SaveSettings(Ini()), 1);
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[Log]\r\nnMaxOfLogs=100\r\nfCountInMotionEvents=1\r\nfCountInRemoteConnections=0\r\n");
}

// Escape or the close box after changing every value: the log keeps its values and ring, and
// saving the settings gives the settings file back byte for byte.
TEST_F(LogDialogTest, EscapeOrCloseBoxKeepsEverything) {
  const std::string dat = LogDatBytes(200, 149, Numbered(150));
  OpenLog(kIni, dat);
  const struct {
    const char* how;
    std::function<void(CLogDlg*)> leave;
  } cases[] = {
      {"Escape", [](CLogDlg* d) { PressEscape(d); }},
      {"close box", [](CLogDlg* d) { d->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Watcher<CLogDlg> viewer(OpenViewer, [&](CLogDlg* d) {
      d->NumberOfLogs()->setText(QStringLiteral("500"));
      d->MotionEvents()->click();
      d->RemoteConnections()->click();
      c.leave(d);
    });
    halv::RunLogViewer(log_, language_, nullptr);
    ASSERT_TRUE(viewer.acted());
    EXPECT_EQ(halv::LogViewerValuesOf(log_), (halv::LogViewerValues{200, 1, 0}));
    EXPECT_EQ(ReadFileBytes(Dat()), dat);
    ASSERT_EQ(log_.SaveSettings(Ini()), 1);
    EXPECT_EQ(ReadFileBytes(Ini()), kIni);
  }
}

// The station's "view logs" command reaches the event log port, which runs the viewer it was
// given over its own log; without one it only reports the viewer missing.
TEST_F(LogDialogTest, EventLogPortRunsTheViewerItWasGiven) {
  ASSERT_TRUE(WriteFileBytes(Ini(), kIni));
  ASSERT_TRUE(WriteFileBytes(Dat(), LogDatBytes(200, 0, Numbered(1))));
  halv::EventLogPort port;
  port.Open(Ini(), dir_.path());
  port.ShowDialog();  // no viewer yet: nothing opens
  EXPECT_EQ(OpenViewer(), nullptr);

  port.SetViewer([this](CEventLog& log) { halv::RunLogViewer(log, language_, nullptr); });
  std::vector<std::vector<std::string>> rows;
  Watcher<CLogDlg> viewer(OpenViewer, [&](CLogDlg* d) {
    rows = RowsOf(d->List());
    d->NumberOfLogs()->setText(QStringLiteral("300"));
    d->CloseButton()->click();
  });
  port.ShowDialog();
  ASSERT_TRUE(viewer.acted());
  EXPECT_EQ(rows,
            (std::vector<std::vector<std::string>>{{"2006/06/11 04:26:40", "Operation", "r1"}}));
  EXPECT_EQ(port.Log().MaxOfLogs(), 300);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
