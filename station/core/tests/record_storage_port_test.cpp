// The station's storage at start-up: clips a killed station left under their provisional names are
// finished and indexed before anything else opens the index, and only then.
#include "station/core/record_storage_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/byte_order.h"
#include "common/clip_event_journal.h"
#include "common/clip_trailer.h"
#include "common/guid.h"
#include "common/log_file.h"
#include "common/record_storage.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

constexpr time_t kTen = 1772445600;  // 2026-03-02 10:00:00 UTC

// A clip as a killed writer leaves it: pictures on disk, provisional name, no trailer.
void WriteProvisionalClip(const std::string& path, time_t modified) {
  AviVideoFormat video;
  video.handler = MakeFourCC('Q', 'V', '0', '1');
  video.header.biWidth = 64;
  video.header.biHeight = 48;
  video.header.biBitCount = 12;
  video.header.biCompression = video.handler;
  AviWriter writer;
  ASSERT_EQ(writer.Open(path, video, nullptr), 1);
  const std::vector<uint8_t> picture(40, 7);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(writer.WriteVideo(picture, i == 0, int64_t{i} * 100000000), 1);
  ASSERT_EQ(writer.Close(), 1);
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class RecordStoragePortTest : public ::testing::Test {
 protected:
  RecordStoragePortTest() : tz_("TZ", "UTC") {
    tzset();
    day_ = dir_ / "2026-03-02";
    fs::create_directories(day_);
    CLogFile::Open(dir_ / "Ostravane.Log");
  }
  ~RecordStoragePortTest() override {
    CLogFile::Close();
    tzset();
  }

  ScopedEnv tz_;
  TempDir dir_;
  fs::path day_;
};

// A journal whose clip is not there: a program that only opens the storage (the player, the
// viewer) leaves it, as the station's writer may be about to create the clip; the station's first
// opening, before it records, removes it; a later one (a folder change while recording) does not.
TEST_F(RecordStoragePortTest, OnlyTheStationsStartRemovesAJournalWithoutItsClip) {
  const std::string clip = (day_ / "kx1000001000000.avi").string();
  ClipEventJournal journal;
  journal.holds_event = true;
  ASSERT_TRUE(WriteEventJournal(clip, journal));

  CRecordStorage player;
  ASSERT_EQ(player.SetFolder(dir_.path().string()), 1);
  EXPECT_TRUE(fs::exists(EventJournalPath(clip))) << "the scan of the player";

  RecordStoragePort port;
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);
  EXPECT_FALSE(fs::exists(EventJournalPath(clip))) << "the station's start";

  ASSERT_TRUE(WriteEventJournal(clip, journal));
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);
  EXPECT_TRUE(fs::exists(EventJournalPath(clip))) << "a later opening runs beside the writer";
}

// The main frame's storage check runs the work that waits for space whenever space is there:
// once, and never while space is short.
TEST_F(RecordStoragePortTest, RunWhenSpaceFreedRunsTheWaitingWorkOnceThereIsSpace) {
  uint64_t free_mb = 10;
  RecordStoragePort port;
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);
  port.storage().SetFreeSpaceSource([&free_mb](const std::string&) { return free_mb; });
  port.SetMinimumFree(100);
  port.SetRecycle(false);
  int ran = 0;
  port.storage().WhenSpaceFreed([&ran] { ++ran; });

  EXPECT_FALSE(port.HasEnoughSpace());
  EXPECT_EQ(port.RunWhenSpaceFreed(), 0);
  EXPECT_EQ(ran, 0);
  free_mb = 1000;
  EXPECT_EQ(port.RunWhenSpaceFreed(), 1);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(port.RunWhenSpaceFreed(), 0);
  EXPECT_EQ(ran, 1) << "run once";
}

TEST_F(RecordStoragePortTest, TheFirstOpeningFinishesAndIndexesACrashedClip) {
  WriteProvisionalClip((day_ / "kx1000001000000.avi").string(), kTen + 90);

  RecordStoragePort port;
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);

  EXPECT_FALSE(fs::exists(day_ / "kx1000001000000.avi"));
  ASSERT_TRUE(fs::exists(day_ / "kx1000001001300.avi"));  // ends at its last write
  const RecordDbEntry* entry = port.storage().Index().FindRecord(kTen + 30);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Path(), (day_ / "kx1000001001300.avi").string());
  EXPECT_EQ(entry->start, static_cast<RecordTime>(kTen));
  EXPECT_EQ(entry->end, static_cast<RecordTime>(kTen + 90));
  EXPECT_TRUE(fs::exists(dir_ / "rdb.ndx"));  // on disk at once, not only at exit
}

TEST_F(RecordStoragePortTest, ALaterFolderChangeLeavesAClipBeingWrittenAlone) {
  RecordStoragePort port;
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);

  // The station's own clip in progress when the user picks the folder again.
  WriteProvisionalClip((day_ / "kx1100001100000.avi").string(), kTen + 3700);
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);
  EXPECT_TRUE(fs::exists(day_ / "kx1100001100000.avi"));
}

TEST_F(RecordStoragePortTest, MessageTimesTheIndexCannotHoldDeleteNothing) {
  WriteProvisionalClip((day_ / "kx1000001000000.avi").string(), kTen + 90);
  RecordStoragePort port;
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);
  ASSERT_NE(port.storage().Index().FindRecord(kTen + 30), nullptr);

  // Both would land on the record once cut down to 32 bits.
  port.DeleteRecord(kTen + (int64_t{1} << 32));
  port.DeleteRecord(-(int64_t{1} << 32) + kTen);
  EXPECT_NE(port.storage().Index().FindRecord(kTen + 30), nullptr);

  port.DeleteRecord(kTen);
  EXPECT_EQ(port.storage().Index().FindRecord(kTen + 30), nullptr);
}

// A killed station's event clip: its QV01 I pictures (every 3rd) are key pictures in the index the
// recovery writes, and its event journal gives it its event flag and event.
TEST_F(RecordStoragePortTest, ACrashedEventClipKeepsItsKeyPicturesAndItsEvent) {
  const std::string path = (day_ / "kx1000001000000.avi").string();
  {
    AviVideoFormat video;
    video.handler = MakeFourCC('Q', 'V', '0', '1');
    video.header.biWidth = 176;
    video.header.biHeight = 144;
    video.header.biBitCount = 12;
    video.header.biCompression = video.handler;
    AviWriter writer;
    ASSERT_EQ(writer.Open(path, video, nullptr), 1);
    // Plain-type picture headers of QCIF pictures: PSC, TR, PTYPE with INTRA (0) or INTER (1).
    for (int i = 0; i < 9; ++i) {
      std::vector<uint8_t> picture = {0x00, 0x00, 0x80, 0x02, 0x08, 0x00, 0x55, 0x55};
      if (i % 3 != 0) picture[4] = 0x0A;
      ASSERT_EQ(writer.WriteVideo(picture, i % 3 == 0, int64_t{i} * 100000000), 1);
    }
    // Killed: what lies on disk before the close.
    const std::string cut = testing::ReadFileBytes(path);
    writer.Close();
    ASSERT_TRUE(testing::WriteFileBytes(path, cut));
  }
  ClipEventJournal journal;
  journal.holds_event = true;
  journal.open_event_start = static_cast<uint32_t>(kTen + 5);
  ASSERT_TRUE(WriteEventJournal(path, journal));
  const timespec times[2] = {{kTen + 20, 0}, {kTen + 20, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  RecordStoragePort port;
  ASSERT_EQ(port.SetFolder(dir_.path()), 1);
  const std::string final_path = (day_ / "kx1000001000201.avi").string();
  const RecordDbEntry* entry = port.storage().Index().FindRecord(kTen + 10);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Path(), final_path);
  EXPECT_EQ(entry->event, 1);
  EXPECT_FALSE(fs::exists(EventJournalPath(path)));
  ClipTrailer trailer;
  ASSERT_EQ(ReadClipTrailer(final_path, trailer), 1);
  ASSERT_EQ(trailer.events.GetCount(), 1u);
  EXPECT_EQ(trailer.events.Events()[0],
            (RecordEvent{0, static_cast<uint32_t>(kTen + 5), static_cast<uint32_t>(kTen + 20)}));

  const std::string bytes = testing::ReadFileBytes(final_path);
  const size_t idx1 = bytes.rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  std::vector<bool> keys;
  for (size_t at = idx1 + 8; at + 16 <= bytes.size() && bytes.compare(at, 4, "00dc") == 0; at += 16)
    keys.push_back(
        (GetU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at + 4) & kAviifKeyframe) != 0);
  EXPECT_EQ(keys, (std::vector<bool>{true, false, false, true, false, false, true, false, false}));
}

}  // namespace
}  // namespace halv
