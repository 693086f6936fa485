// The event journal beside the clip being written: written when an event begins or ends in it (and
// at once for a clip that begins inside an event), removed when the clip is finished, so that a clip
// cut by a crash comes back with its event flag and events.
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

}  // namespace
}  // namespace halv::testing_fakes
