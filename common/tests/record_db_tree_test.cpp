#include "common/record_db_tree.h"

#include <gtest/gtest.h>

#include "common/tests/record_tree_fixture.h"

namespace {

using namespace halv::testing;

class FillTreeTest : public ::testing::Test {
 protected:
  FillTreeTest() : tz_("TZ", "UTC") { tzset(); }
  ~FillTreeTest() override { tzset(); }
  ScopedEnv tz_;
  TempDir dir_;
  RecordingTree tree_;
};

// Clips of two days, written out of order: days in date order, records in start order, the event
// flag from the clip name, each record with its exact start.
TEST_F(FillTreeTest, DaysAndRecordsInOrderWithEventFlags) {
  MakeClip(dir_.path(), "2006-04-01", "kx0830000840000.avi");
  MakeClip(dir_.path(), "2006-03-31", "kx2300002310001.avi");
  MakeClip(dir_.path(), "2006-03-31", "kx0105000110000.avi");
  CRecordDB db;
  ASSERT_EQ(db.Open(dir_.str()), 1);
  tree_.lines = {"stale item"};
  FillTree(db, tree_);
  EXPECT_EQ(tree_.clears, 1);
  EXPECT_EQ(tree_.lines, (std::vector<std::string>{"2006-03-31", "  01:05:00", "  23:00:00 event",
                                                   "2006-04-01", "  08:30:00"}));
  EXPECT_EQ(tree_.starts, (std::vector<RecordTime>{kMar31 + kHour + 300, kMar31 + 23 * kHour,
                                                   kMar31 + 24 * kHour + 8 * kHour + 1800}));
}

// Days emptied by deletions and an index without records give no items at all.
TEST_F(FillTreeTest, EmptyIndexAndEmptiedDaysGiveNoItems) {
  CRecordDB db;
  FillTree(db, tree_);  // no tree in memory yet
  EXPECT_TRUE(tree_.lines.empty());
  MakeClip(dir_.path(), "2006-03-31", "kx0100000110000.avi");
  MakeClip(dir_.path(), "2006-04-01", "kx0100000110000.avi");
  ASSERT_EQ(db.Open(dir_.str()), 1);
  ASSERT_EQ(db.DeleteRecord(kMar31 + kHour, 0), 1);
  FillTree(db, tree_);
  EXPECT_EQ(tree_.lines, (std::vector<std::string>{"2006-04-01", "  01:00:00"}));
  ASSERT_EQ(db.Clear(0), 1);
  FillTree(db, tree_);
  EXPECT_TRUE(tree_.lines.empty());
  EXPECT_EQ(tree_.clears, 3);
}

// The record text is the local clock time of the start.
TEST_F(FillTreeTest, RecordTextsAreLocalTime) {
  MakeClip(dir_.path(), "2006-03-31", "kx1000001010000.avi");
  CRecordDB db;
  ASSERT_EQ(db.Open(dir_.str()), 1);
  ScopedEnv zone("TZ", "EST5");
  tzset();
  FillTree(db, tree_);
  EXPECT_EQ(tree_.lines, (std::vector<std::string>{"2006-03-31", "  05:00:00"}));
}

}  // namespace
