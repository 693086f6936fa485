// The streaming server's window as a user meets it: the connection log's columns and their
// titles and widths, its lines, the rate timer, hiding by the title bar and by "&Close", and the
// end that only the station's WM_CLOSE brings.
#include "server/ui/castrelle_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>

#include <ctime>
#include <map>
#include <string>

#include "common/language.h"
#include "common/server_link_messages.h"
#include "common/string_table.h"
#include "platform/bus_message.h"
#include "server/core/connection_log.h"
#include "server/ui/connection_log_ctrl.h"
#include "testing/fake_ports.h"
#include "testing/qt_test_main.h"

namespace {

using halv::testing_fakes::FakeClock;
using halv::testing_fakes::FakeTaskLoop;

constexpr std::time_t kStart = 1'700'000'000;

class CastrelleFrameTest : public ::testing::Test {
 protected:
  void AddThreeClients() {
    ASSERT_TRUE(log_.AddRow(1, clock_.WallTime(), "192.168.1.20", 50001));
    ASSERT_TRUE(log_.AddRow(2, clock_.WallTime(), "10.0.0.7", 50002));
    ASSERT_TRUE(log_.AddRow(3, clock_.WallTime(), "172.16.4.9", 50003));
    frame_.ReloadLog();
  }
  QString Cell(int row, int column) const {
    const QTreeWidgetItem* item = frame_.LogCtrl()->topLevelItem(row);
    return item != nullptr ? item->text(column) : QString();
  }

  halv::testing_fakes::CallLog calls_;
  FakeClock clock_{kStart};
  FakeTaskLoop loop_{calls_, clock_};
  CLanguage language_{halv::CastrelleStringTable(), "Castrelle"};
  CConnectionLog log_{clock_};
  int ends_ = 0;
  CCastrelleFrame frame_{language_, log_, loop_, [this] { ++ends_; }};
};

TEST_F(CastrelleFrameTest, WindowIsAToolWindowTitledConnectionLogWithOneCloseItem) {
  EXPECT_EQ(frame_.windowTitle(), "Connection Log");
  EXPECT_TRUE(frame_.windowFlags().testFlag(Qt::Tool));
  EXPECT_FALSE(frame_.isVisible());
  EXPECT_EQ(frame_.CloseAction()->text(), "&Close");
  EXPECT_EQ(frame_.CloseAction()->data().toInt(), CCastrelleFrame::kCloseCommand);
}

TEST_F(CastrelleFrameTest, ColumnsAreTitledByTheServersStrings) {
  const CConnectionLogCtrl* ctrl = frame_.LogCtrl();
  ASSERT_EQ(ctrl->columnCount(), 6);
  const char* titles[] = {"No",           "IP Address", "TCP Port",
                          "Connect Time", "Frame Rate", "Data Rate"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ctrl->headerItem()->text(i), titles[i]) << i;
}

// Widths by the rule, with every character 10 units wide: 1.5 times the wider of title and
// sample, Data Rate the rest (and never less than 1.5 times its own title).
TEST(LogColumnWidths, ByTitleOrSampleAndTheRestForDataRate) {
  const auto width_of = [](const std::string& text) { return static_cast<int>(text.size()) * 10; };
  const std::array<std::string, 6> titles = {"No",           "IP Address", "TCP Port",
                                             "Connect Time", "Frame Rate", "Data Rate"};
  const std::string now = "2024/01/31 23:59:59";
  struct Case {
    int client_width;
    int data_rate;
  };
  // No: "255" (30) beats "No" (20) -> 45; IP: 15 chars -> 225; Port: "TCP Port" 80 -> 120;
  // Connect Time: 19 chars -> 285; Frame Rate: 100 -> 150. Sum 825.
  const Case cases[] = {{1200, 375}, {900, 135}, {500, 135}};
  for (const Case& c : cases) {
    const auto widths = halv::LogColumnWidths(width_of, titles, now, c.client_width);
    EXPECT_EQ(widths[0], 45);
    EXPECT_EQ(widths[1], 225);
    EXPECT_EQ(widths[2], 120);
    EXPECT_EQ(widths[3], 285);
    EXPECT_EQ(widths[4], 150);
    EXPECT_EQ(widths[5], c.data_rate) << c.client_width;
  }
}

TEST_F(CastrelleFrameTest, ColumnsAreBuiltAtTheFirstSizeAndFitTheirTexts) {
  frame_.ShowFromStation(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
  const CConnectionLogCtrl* ctrl = frame_.LogCtrl();
  EXPECT_TRUE(ctrl->ColumnsBuilt());
  const QFontMetrics metrics(ctrl->font());
  EXPECT_GE(ctrl->columnWidth(1), metrics.horizontalAdvance("255.255.255.255"));
  EXPECT_GE(ctrl->columnWidth(3), metrics.horizontalAdvance("2024/01/31 23:59:59"));
  EXPECT_GE(ctrl->columnWidth(0), metrics.horizontalAdvance("255"));
}

TEST_F(CastrelleFrameTest, LinesFollowTheLogAndRenumberAfterARemoval) {
  AddThreeClients();
  ASSERT_EQ(frame_.LogCtrl()->topLevelItemCount(), 3);
  EXPECT_EQ(Cell(0, 1), "192.168.1.20");
  EXPECT_EQ(Cell(2, 2), "50003");
  EXPECT_EQ(Cell(1, 4), "0 fps");
  EXPECT_EQ(Cell(1, 5), "0 bps");
  ASSERT_TRUE(log_.RemoveRow(2));
  frame_.ReloadLog();
  ASSERT_EQ(frame_.LogCtrl()->topLevelItemCount(), 2);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(1, 0), "2");
  EXPECT_EQ(Cell(1, 1), "172.16.4.9");
}

// Timer 2 every 10 s measures the rates while the log has rows.
TEST_F(CastrelleFrameTest, RateTimerRefreshesEveryTenSeconds) {
  ASSERT_TRUE(loop_.HasTimer(CCastrelleFrame::kRateTimerId));
  EXPECT_EQ(loop_.TimerPeriodMs(CCastrelleFrame::kRateTimerId), 10000);
  AddThreeClients();
  log_.AddStats(1, 12, 30000);
  loop_.Advance(9999);
  frame_.ReloadLog();
  EXPECT_EQ(Cell(0, 4), "0 fps");
  loop_.Advance(1);
  frame_.ReloadLog();
  EXPECT_EQ(Cell(0, 4), "1.2 fps");
  EXPECT_EQ(Cell(0, 5), "3000 bps");
}

TEST_F(CastrelleFrameTest, ShowingTheWindowRebuildsWithoutIdleRows) {
  AddThreeClients();
  clock_.AdvanceMs((CConnectionLog::kIdleSeconds - 10) * 1000);
  log_.AddStats(2, 1, 100);
  clock_.AdvanceMs(20 * 1000);
  frame_.OnBusMessage(halv::kBusShowWindow, 5, 1);
  EXPECT_TRUE(frame_.isVisible());
  ASSERT_EQ(frame_.LogCtrl()->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(0, 1), "10.0.0.7");
}

// The title bar's close and "&Close" hide the window; the program goes on.
TEST_F(CastrelleFrameTest, CloseByTitleBarOrMenuOnlyHides) {
  for (const bool by_menu : {false, true}) {
    SCOPED_TRACE(by_menu ? "&Close" : "title bar");
    frame_.ShowFromStation(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
    if (by_menu) {
      frame_.CloseAction()->trigger();
    } else {
      EXPECT_FALSE(frame_.close());  // the close is refused: the window hides instead
    }
    EXPECT_FALSE(frame_.isVisible());
    EXPECT_EQ(ends_, 0);
    EXPECT_TRUE(loop_.HasTimer(CCastrelleFrame::kRateTimerId));
  }
}

TEST_F(CastrelleFrameTest, StationsCloseEndsTheProgramOnce) {
  EXPECT_EQ(frame_.OnBusMessage(halv::serverlink::WM_CLOSE, 0, 0), 1);
  EXPECT_EQ(ends_, 1);
  EXPECT_FALSE(loop_.HasTimer(CCastrelleFrame::kRateTimerId));
  frame_.OnBusMessage(halv::serverlink::WM_CLOSE, 0, 0);
  EXPECT_EQ(ends_, 1);
  // Other numbers are not the window's.
  EXPECT_EQ(frame_.OnBusMessage(halv::serverlink::WM_START_LISTENING, 0, 0), 0);
}

// The window with three viewers as a user sees it: every line and column readable. Saved as a
// picture when HALV_SHOT_DIR names a folder (run on a virtual display for a real window).
TEST_F(CastrelleFrameTest, WindowWithThreeViewersShowsEveryLineWhole) {
  AddThreeClients();
  log_.AddStats(1, 12, 61440);
  log_.AddStats(2, 150, 2'400'000);
  loop_.Advance(10000);
  frame_.ShowFromStation(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
  QTest::qWait(100);
  CConnectionLogCtrl* ctrl = frame_.LogCtrl();
  ASSERT_EQ(ctrl->topLevelItemCount(), 3);
  EXPECT_EQ(Cell(1, 4), "15.0 fps");
  EXPECT_EQ(Cell(1, 5), "240000 bps");
  const QFontMetrics metrics(ctrl->font());
  for (int row = 0; row < 3; ++row) {
    // The lines lie inside the list, and each column is as wide as its text.
    const QRect line = ctrl->visualItemRect(ctrl->topLevelItem(row));
    EXPECT_GE(line.top(), 0);
    EXPECT_LE(line.bottom(), ctrl->viewport()->height());
    for (int column = 0; column < 5; ++column) {
      EXPECT_GT(ctrl->columnWidth(column), metrics.horizontalAdvance(Cell(row, column)))
          << row << "," << column;
    }
  }
  // Every column, Data Rate included, is in sight without scrolling.
  EXPECT_FALSE(ctrl->horizontalScrollBar()->isVisible());
  const int data_rate_left = ctrl->header()->sectionViewportPosition(5);
  EXPECT_GE(ctrl->viewport()->width() - data_rate_left, metrics.horizontalAdvance(Cell(1, 5)));
  const QPixmap picture = frame_.grab();
  EXPECT_FALSE(picture.isNull());
  const QByteArray dir = qgetenv("HALV_SHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(picture.save(QString::fromLocal8Bit(dir) + "/connection_log.png", "PNG"));
  }
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
