// The record tree as the user meets it: days and start times sorted by their texts, each item
// keeping its record's exact start; selecting, selecting again, and removing a day's last record.
#include "player/ui/left_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/qt_test_main.h"

namespace {

const std::filesystem::path kSkin = std::filesystem::path(HALV_BIN_DIR) / "UI_P";

// Clicks the middle of `item`. The events go to the viewport, because a scroll area gets its mouse
// input there and visualItemRect answers in viewport coordinates. The item's day must be expanded:
// an item in a closed branch has no valid rectangle to click.
void ClickItem(CLeftView& tree, QTreeWidgetItem* item) {
  const QPoint at = tree.visualItemRect(item).center();
  QWidget* surface = tree.viewport();
  QMouseEvent press(QEvent::MouseButtonPress, at, surface->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, surface->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &release);
}

class LeftViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.resize(200, 300);
    tree_.show();
    // Set before the tree is filled, so a selection caused by filling would be recorded too; the
    // first test relies on this when it expects an empty list.
    tree_.SetSelectionHandler([this] { selections_.push_back(tree_.Selected()); });
    // Filled out of order, as an index may list them; two records share a clock text on the
    // day the clocks go back, told apart only by their starts.
    tree_.Clear();
    tree_.AddDay(2026, 10, 25);
    // AddRecord names no day: a record goes under the day added last, so each AddDay must come
    // before its own records.
    tree_.AddRecord("02:30:00", false, 3000);
    tree_.AddRecord("01:30:00", true, 2000);
    tree_.AddRecord("01:30:00", false, 1000);
    tree_.AddDay(2026, 3, 1);
    tree_.AddRecord("08:00:00", false, 500);
    // Opens the days, without which ClickItem could not reach the records.
    tree_.expandAll();
  }

  CLeftView tree_{nullptr};
  std::vector<std::optional<halv::pelmoray::TreeSelection>> selections_;
};

TEST_F(LeftViewTest, DaysAndRecordsAreSortedByTheirTexts) {
  ASSERT_EQ(tree_.topLevelItemCount(), 2);
  EXPECT_EQ(tree_.topLevelItem(0)->text(0), "2026-03-01");
  QTreeWidgetItem* day = tree_.topLevelItem(1);
  EXPECT_EQ(day->text(0), "2026-10-25");
  ASSERT_EQ(day->childCount(), 3);
  EXPECT_EQ(day->child(0)->text(0), "01:30:00");
  EXPECT_EQ(day->child(2)->text(0), "02:30:00");
  EXPECT_EQ(tree_.palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(tree_.palette().color(QPalette::Text), QColor(0, 255, 255));
  EXPECT_TRUE(selections_.empty()) << "filling the tree selects nothing";
}

TEST_F(LeftViewTest, ARecordIsSelectedByItsOwnStartNotByItsText) {
  // Both starts lead to items that read "01:30:00". If the tree looked records up or reported them
  // by text, one of the two rounds would give the other record's time.
  for (RecordTime start : {1000, 2000}) {
    QTreeWidgetItem* item = tree_.FindRecordItem(start);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "01:30:00");
    ClickItem(tree_, item);
    ASSERT_FALSE(selections_.empty());
    ASSERT_TRUE(selections_.back().has_value());
    EXPECT_EQ(selections_.back()->kind, halv::pelmoray::TreeSelection::kRecord);
    EXPECT_EQ(selections_.back()->time, start);
  }
}

TEST_F(LeftViewTest, ADayStandsForItsFirstRecord) {
  ClickItem(tree_, tree_.topLevelItem(1));
  ASSERT_TRUE(selections_.back().has_value());
  EXPECT_EQ(selections_.back()->kind, halv::pelmoray::TreeSelection::kDay);
  // The first record by its text; of the two "01:30:00" records the one filed first.
  const QTreeWidgetItem* first = tree_.topLevelItem(1)->child(0);
  // The item carries its start in Qt::UserRole. Reading the expected value from the first child
  // ties the check to the order on screen rather than to a fixed number.
  EXPECT_EQ(selections_.back()->time, first->data(0, Qt::UserRole).toLongLong());
}

TEST_F(LeftViewTest, ClickingTheSelectedRecordAgainSelectsItAgain) {
  QTreeWidgetItem* item = tree_.FindRecordItem(3000);
  ClickItem(tree_, item);
  ClickItem(tree_, item);
  ClickItem(tree_, item);
  // The second and third clicks land on an item that is already current, so a tree reporting
  // nothing but changes of selection would stop at 1.
  ASSERT_EQ(selections_.size(), 3u) << "each click counts: the second closes, the third opens";
  for (const auto& selection : selections_) EXPECT_EQ(selection->time, 3000);
}

TEST_F(LeftViewTest, RemovingTheLastRecordOfADayRemovesTheDay) {
  // 500 is the sole record of 2026-03-01, so its removal takes that day along and leaves one of
  // the two top-level items.
  ClickItem(tree_, tree_.FindRecordItem(500));
  tree_.RemoveSelected();
  EXPECT_EQ(tree_.topLevelItemCount(), 1);
  EXPECT_FALSE(tree_.Selected().has_value());
  // Index 0 is now 2026-10-25. Here the day itself is selected, so RemoveSelected must drop it
  // together with its three records.
  ClickItem(tree_, tree_.topLevelItem(0));
  tree_.RemoveSelected();
  EXPECT_EQ(tree_.topLevelItemCount(), 0) << "a day goes with its records";
}

TEST_F(LeftViewTest, TheImagesComeFromTheSkin) {
  EXPECT_EQ(tree_.LoadImages(kSkin), 1);
  // A folder that does not exist must be reported as 0.
  EXPECT_EQ(tree_.LoadImages(std::filesystem::path(HALV_BIN_DIR) / "no-such-skin"), 0);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
