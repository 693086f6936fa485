// The event journal beside the clip being written: written when an event begins or ends in it (and
// at once for a clip that begins inside an event), removed when the clip is finished, so that a
// clip cut by a crash comes back with its event flag and events.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/clip_event_journal.h"
#include "station/capture/tests/capture_manager_recording_fixture.h"

namespace halv::testing_fakes {
namespace {

namespace fs = std::filesystem;
namespace ids = halv::ostravane;

std::vector<std::string> JournalsIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".evj") out.push_back(e.path().string());
  return out;
}

TEST_F(RecordingTest, EventJournalFollowsTheClipBeingWritten) {
  auto m = Recorder();
  m->SetRecordFileLength(1);
  ASSERT_EQ(m->SetContinuousRecording(true), 1);
  m->SetDetection(true);
  StillFor(*m, 1);
  Key();
  const std::string first = InDay(
      MakeRecordFileName(static_cast<time_t>(Now() - 1), static_cast<time_t>(Now() - 1), false));
  EXPECT_TRUE(JournalsIn(Day()).empty()) << "no event, no journal";

  Sample(*m, 235);  // the event begins
  const int64_t began = Now();
  const auto journal = ReadEventJournal(first);
  ASSERT_TRUE(journal.has_value()) << first;
  EXPECT_TRUE(journal->holds_event);
  EXPECT_EQ(journal->open_event_start, std::optional<uint32_t>(static_cast<uint32_t>(began)));
  EXPECT_TRUE(journal->events.empty());

  // Split inside the event: the new clip has its journal from its first moment, the finished one
  // has none left.
  Key();
  MotionUntil(*m, window_.TimerDueMs(ids::ID_TIMER_RECORD_SWITCH));
  ASSERT_EQ(m->SwitchRecordFile(true), 1);
  const int64_t split = Now();
  const std::string second =
      InDay(MakeRecordFileName(static_cast<time_t>(split), static_cast<time_t>(split), false));
  Key();
  Reports();
  EXPECT_FALSE(fs::exists(EventJournalPath(first)));
  const auto next = ReadEventJournal(second);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->holds_event);
  EXPECT_EQ(next->open_event_start, std::optional<uint32_t>(static_cast<uint32_t>(split)));

  // The event ends: the journal says so at once, so a crash now does not stretch the event to
  // the clip's end.
  StillFor(*m, 6);
  Reports();
  const auto ended = ReadEventJournal(second);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->holds_event);
  EXPECT_FALSE(ended->open_event_start.has_value());
  ASSERT_EQ(ended->events.size(), 1u);
  EXPECT_EQ(ended->events[0].start, static_cast<uint32_t>(split));
  EXPECT_LT(ended->events[0].end, static_cast<uint32_t>(Now()));
  ASSERT_EQ(m->SetContinuousRecording(false), 1);
  EXPECT_TRUE(JournalsIn(Day()).empty()) << "every finished clip took its journal with it";
  ASSERT_GE(Indexed().size(), 2u);
  for (const RecordDbEntry& e : Indexed()) EXPECT_EQ(e.event, 1);
}

// The journal goes to the clip writer's disk thread when one runs, so the user-interface thread
// never waits for the disk: every clip handed over is announced with its journal from the start
// (none without an event, which drops whatever lies under its name), and each motion start or end
// sends the open clip's newest one. Where no writer takes them, the same is done at once here.
TEST_F(RecordingTest, EventJournalGoesToTheDiskThreadThatTakesIt) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "a disk thread takes it" : "no writer runs");
    state_.refuse_journals = !taken;
    state_.journal_orders.clear();
    auto m = Recorder();
    // A journal a crashed run left under the name the clip gets is not this clip's.
    const std::string clip =
        InDay(MakeRecordFileName(static_cast<time_t>(Now()), static_cast<time_t>(Now()), false));
    ClipEventJournal stale;
    stale.holds_event = true;
    stale.events = {{0, 1, 2}};
    fs::create_directories(Day());
    ASSERT_TRUE(WriteEventJournal(clip, stale));
    ASSERT_EQ(m->SetContinuousRecording(true), 1);
    m->SetDetection(true);
    ASSERT_EQ(state_.journal_orders.size(), 1u);
    EXPECT_EQ(state_.journal_orders[0].path, clip);
    EXPECT_TRUE(state_.journal_orders[0].new_clip);
    EXPECT_FALSE(state_.journal_orders[0].journal) << "no event yet";
    StillFor(*m, 1);
    Key();
    ASSERT_EQ(state_.open_path, std::optional<std::string>(clip));
    EXPECT_FALSE(fs::exists(EventJournalPath(clip))) << "the stale journal is gone";

    Sample(*m, 235);  // the event begins
    ASSERT_EQ(state_.journal_orders.size(), 2u);
    const auto& order = state_.journal_orders[1];
    EXPECT_EQ(order.path, clip);
    EXPECT_FALSE(order.new_clip);
    ASSERT_TRUE(order.journal);
    EXPECT_TRUE(order.journal->holds_event);
    EXPECT_TRUE(order.journal->open_event_start);
    const auto journal = ReadEventJournal(clip);
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(*journal, *order.journal);
    ASSERT_EQ(m->SetContinuousRecording(false), 1);
    EXPECT_FALSE(fs::exists(EventJournalPath(clip))) << "the finish removed it";
    clock_.AdvanceMs(2000);
  }
}

}  // namespace
}  // namespace halv::testing_fakes
