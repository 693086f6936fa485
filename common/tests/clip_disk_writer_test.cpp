// The clip writer's disk thread: the bounded queue that refuses pictures instead of waiting, the
// reports of closed, split and failed clips (a full disk's errno and the index it left out
// included), the orders of a failed clip that are ignored, and the clip's event journal written
// in order with the clip.
#include "common/clip_disk_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/held_clip_index.h"
#include "testing/avi_formats.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::TempDir;

AviVideoFormat Qv01() { return halv::testing::Qv01Format(); }

AviAudioFormat Pcm() { return AviAudioFormat{}; }  // 8000 Hz, 16 bits, mono

struct Reports {
  std::mutex mutex;
  std::vector<ClipResult> clips;
  ClipDiskWriter::ClosedCallback Callback() {
    return [this](ClipResult clip) {
      std::lock_guard lock(mutex);
      clips.push_back(std::move(clip));
    };
  }
};

TEST(ClipDiskWriter, SplitCloseAndCountsAreReported) {
  TempDir dir;
  Reports reports;
  {
    ClipDiskWriter writer({}, reports.Callback());
    writer.Open((dir / "a.avi").string(), Qv01(), Pcm());
    EXPECT_TRUE(writer.Picture(std::vector<uint8_t>(100, 1), true, 0));
    writer.DroppedPicture(33333333);
    writer.Sound(std::vector<uint8_t>(320, 0));
    writer.Close(1700000000);
    writer.Open((dir / "b.avi").string(), Qv01(), std::nullopt);
    EXPECT_TRUE(writer.Picture(std::vector<uint8_t>(100, 1), true, 66666666));
    writer.Drain();
    std::lock_guard lock(reports.mutex);
    ASSERT_EQ(reports.clips.size(), 1u);
  }  // the open clip is closed by the writer's end
  ASSERT_EQ(reports.clips.size(), 2u);
  EXPECT_EQ(reports.clips[0].path, (dir / "a.avi").string());
  EXPECT_EQ(reports.clips[0].frames, 2u);
  EXPECT_EQ(reports.clips[0].dropped, 1u);
  EXPECT_EQ(reports.clips[0].split_second, 1700000000);
  EXPECT_FALSE(reports.clips[0].write_failed);
  EXPECT_EQ(reports.clips[1].frames, 1u);
  EXPECT_FALSE(reports.clips[1].split_second);
}

TEST(ClipDiskWriter, FullQueueRefusesPicturesWithoutWaiting) {
  TempDir dir;
  Reports reports;
  ClipDiskWriter::Limits limits;
  limits.max_queued_bytes = 4096;
  limits.write_delay = std::chrono::milliseconds(20);
  ClipDiskWriter writer(limits, reports.Callback());
  writer.Open((dir / "a.avi").string(), Qv01(), std::nullopt);
  int refused = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    if (!writer.Picture(std::vector<uint8_t>(1000, 1), i == 0, int64_t{i} * 33333333)) {
      writer.DroppedPicture(int64_t{i} * 33333333);
      ++refused;
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
      << "the producer never waits for the disk";
  EXPECT_GT(refused, 10);
  writer.Close();
  writer.Drain();
  std::lock_guard lock(reports.mutex);
  ASSERT_EQ(reports.clips.size(), 1u);
  EXPECT_EQ(reports.clips[0].frames, 20u);
  EXPECT_EQ(reports.clips[0].dropped, static_cast<uint32_t>(refused));
}

TEST(ClipDiskWriter, AClipThatCannotBeCreatedIsReportedOnceAndItsOrdersIgnored) {
  TempDir dir;
  Reports reports;
  ClipDiskWriter writer({}, reports.Callback());
  const std::string existing = (dir / "taken.avi").string();
  {
    ClipDiskWriter first({}, nullptr);
    first.Open(existing, Qv01(), std::nullopt);
  }
  const auto size = std::filesystem::file_size(existing);
  writer.Open(existing, Qv01(), std::nullopt);  // never replaced
  writer.Picture(std::vector<uint8_t>(100, 1), true, 0);
  writer.Close();
  const uint64_t gone = writer.Open((dir / "no" / "such.avi").string(), Qv01(), std::nullopt);
  writer.Drain();
  EXPECT_TRUE(writer.Failed(gone));
  EXPECT_EQ(std::filesystem::file_size(existing), size);
  std::lock_guard lock(reports.mutex);
  ASSERT_EQ(reports.clips.size(), 2u);
  for (const ClipResult& r : reports.clips) {
    EXPECT_TRUE(r.write_failed);
    EXPECT_NE(r.error.find("cannot create"), std::string::npos) << r.error;
    EXPECT_EQ(r.frames, 0u);
  }
}

// A clip whose close finds the disk full reports the write's errno and the index entries it could
// not write, and those make it whole again once there is room.
TEST(ClipDiskWriter, AFullDiskAtTheCloseHandsBackTheErrorAndTheIndex) {
  TempDir dir;
  Reports reports;
  const std::string path = (dir / "a.avi").string();
  ClipDiskWriter writer({}, reports.Callback());
  writer.Open(path, Qv01(), std::nullopt);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(writer.Picture(std::vector<uint8_t>(100, 1), i == 0, int64_t{i} * 66666666));
  writer.Drain();

  {
    // The file may grow a few bytes more: 'idx1' finds no room.
    halv::testing::ScopedFileSizeLimit limit(std::filesystem::file_size(path) + 12);
    ASSERT_TRUE(limit.ok());
    writer.Close();
    writer.Drain();
  }

  std::lock_guard lock(reports.mutex);
  ASSERT_EQ(reports.clips.size(), 1u);
  const ClipResult& clip = reports.clips[0];
  EXPECT_TRUE(clip.write_failed);
  EXPECT_TRUE(IsNoSpaceError(clip.error_number)) << clip.error_number << " " << clip.error;
  ASSERT_TRUE(clip.unwritten_index);
  ASSERT_EQ(clip.unwritten_index->size(), 3u);
  EXPECT_EQ(AppendClipIndex(path, *clip.unwritten_index), 1);
}

// Errors that are not about the index carry their errno, and no index: a clip that cannot be
// created, and a clip closed whole.
TEST(ClipDiskWriter, TheErrnoOfAFailedCreateTravelsWithTheClip) {
  TempDir dir;
  Reports reports;
  {
    ClipDiskWriter writer({}, reports.Callback());
    writer.Open((dir / "no" / "such.avi").string(), Qv01(), std::nullopt);
    writer.Open((dir / "fine.avi").string(), Qv01(), std::nullopt);
    writer.Picture(std::vector<uint8_t>(100, 1), true, 0);
    writer.Close();
  }
  ASSERT_EQ(reports.clips.size(), 2u);
  EXPECT_EQ(reports.clips[0].error_number, ENOENT);
  EXPECT_FALSE(reports.clips[0].unwritten_index);
  EXPECT_FALSE(reports.clips[1].write_failed);
  EXPECT_EQ(reports.clips[1].error_number, 0);
  EXPECT_FALSE(reports.clips[1].unwritten_index);
}

// A disk thread held inside its next write until the test lets it go (or a bound passes, so a
// fault cannot hang the suite).
class StalledDisk {
 public:
  ClipDiskWriter::Limits Limits() {
    ClipDiskWriter::Limits limits;
    limits.before_write = [this] {
      std::unique_lock lock(mutex_);
      stalled_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    };
    return limits;
  }
  // Returns once the disk thread waits inside a write.
  bool WaitStalled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return stalled_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool released_ = false;
};

ClipEventJournal JournalWith(uint32_t event_end) {
  ClipEventJournal j;
  j.holds_event = true;
  j.events = {{0, 10, event_end}};
  return j;
}

// The journal is queued, never written by the caller: with the disk stalled the call returns and
// nothing is on disk; once the disk goes on, the journal is there.
TEST(ClipDiskWriter, AJournalIsQueuedAndWrittenByTheDiskThread) {
  TempDir dir;
  StalledDisk disk;
  const std::string path = (dir / "a.avi").string();
  ClipDiskWriter writer(disk.Limits(), nullptr);
  writer.Open(path, Qv01(), std::nullopt);
  ASSERT_TRUE(writer.Picture(std::vector<uint8_t>(100, 1), true, 0));
  ASSERT_TRUE(disk.WaitStalled());

  writer.Journal(path, JournalWith(20));  // returns although the disk does not move
  EXPECT_FALSE(std::filesystem::exists(EventJournalPath(path)));

  disk.Release();
  writer.Drain();
  EXPECT_EQ(ReadEventJournal(path), JournalWith(20));
  writer.Journal(path, JournalWith(30));
  writer.Drain();
  EXPECT_EQ(ReadEventJournal(path), JournalWith(30)) << "replaced while the clip is open";
}

// A journal lies beside its clip only while the clip exists: one announced with the clip waits
// for it to be created (and goes with it when it never is), one for a clip that was never
// announced is left out, and one queued after the clip closed is left out too, so the finish that
// removes the journal after the close is never undone.
TEST(ClipDiskWriter, AJournalIsWrittenOnlyWhileItsClipIsOpen) {
  TempDir dir;
  const std::string early = (dir / "early.avi").string();
  const std::string taken = (dir / "taken.avi").string();
  const std::string late = (dir / "late.avi").string();
  const std::string unknown = (dir / "unknown.avi").string();
  ASSERT_TRUE(halv::testing::WriteFileBytes(taken, "someone else's file"));
  ClipDiskWriter writer({}, nullptr);

  writer.NewClipJournal(early, JournalWith(10));
  writer.Journal(early, JournalWith(20));  // the newest before it is created
  writer.Drain();
  EXPECT_FALSE(std::filesystem::exists(EventJournalPath(early))) << "its clip is not there yet";
  writer.Open(early, Qv01(), std::nullopt);
  writer.Drain();
  EXPECT_EQ(ReadEventJournal(early), JournalWith(20)) << "written as the clip was created";

  writer.NewClipJournal(taken, JournalWith(20));
  writer.Open(taken, Qv01(), std::nullopt);  // never replaces the file: no clip, no journal
  writer.Journal(unknown, JournalWith(20));
  writer.Open(unknown, Qv01(), std::nullopt);
  writer.Drain();
  EXPECT_FALSE(std::filesystem::exists(EventJournalPath(taken)));
  EXPECT_FALSE(std::filesystem::exists(EventJournalPath(unknown))) << "never announced";

  writer.NewClipJournal(late, std::nullopt);
  writer.Open(late, Qv01(), std::nullopt);
  writer.Picture(std::vector<uint8_t>(100, 1), true, 0);
  writer.Journal(late, JournalWith(20));
  writer.Close();
  writer.Drain();
  ASSERT_EQ(ReadEventJournal(late), JournalWith(20));
  ASSERT_TRUE(RemoveEventJournal(late));  // the finish
  writer.Journal(late, JournalWith(30));
  writer.Journal(early, JournalWith(30));
  writer.Drain();
  EXPECT_FALSE(std::filesystem::exists(EventJournalPath(late))) << "no stale journal comes back";
  EXPECT_EQ(ReadEventJournal(early), JournalWith(20)) << "closed when the next clip opened";
}

// A name handed out again after its first clip was never created: the new clip gets the journal
// announced with it and nothing the old one left, kept or on disk, whichever of its creation and
// its announcement reaches the disk thread first.
TEST(ClipDiskWriter, AReusedNameGetsOnlyItsOwnJournal) {
  struct Case {
    const char* what;
    std::optional<ClipEventJournal> own;  // announced with the new clip
    bool opened_first;                    // the clip is created before its announcement arrives
  };
  const Case cases[] = {
      {"without an event", std::nullopt, false},
      {"with its own event", JournalWith(40), false},
      {"created first, without an event", std::nullopt, true},
      {"created first, with its own event", JournalWith(40), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = (dir / "a.avi").string();
    const std::string other = (dir / "b.avi").string();
    ClipDiskWriter writer({}, nullptr);
    // The first hand-over: announced inside an event, then dropped for another clip; and a
    // journal a crashed run left lies under the name.
    writer.NewClipJournal(path, JournalWith(20));
    writer.Journal(path, JournalWith(30));
    writer.Open(other, Qv01(), std::nullopt);
    writer.Close();
    writer.Drain();
    ASSERT_TRUE(WriteEventJournal(path, JournalWith(50)));

    if (!c.opened_first) writer.NewClipJournal(path, c.own);
    writer.Open(path, Qv01(), std::nullopt);
    writer.Picture(std::vector<uint8_t>(100, 1), true, 0);
    if (c.opened_first) writer.NewClipJournal(path, c.own);
    writer.Drain();
    EXPECT_EQ(ReadEventJournal(path), c.own);
  }
}

// Journals for one clip queued behind a stalled disk are merged: only the newest is written, once.
TEST(ClipDiskWriter, JournalsQueuedForOneClipAreMerged) {
  TempDir dir;
  StalledDisk disk;
  std::atomic<int> writes{0};
  ClipDiskWriter::Limits limits = disk.Limits();
  limits.before_write = [stall = limits.before_write, &writes] {
    ++writes;
    stall();
  };
  const std::string path = (dir / "a.avi").string();
  ClipDiskWriter writer(limits, nullptr);
  writer.NewClipJournal(path, std::nullopt);
  writer.Open(path, Qv01(), std::nullopt);
  ASSERT_TRUE(writer.Picture(std::vector<uint8_t>(100, 1), true, 0));
  ASSERT_TRUE(disk.WaitStalled());
  for (uint32_t end = 11; end <= 20; ++end) writer.Journal(path, JournalWith(end));
  disk.Release();
  writer.Drain();
  EXPECT_EQ(writes.load(), 2) << "the picture and one journal";
  EXPECT_EQ(ReadEventJournal(path), JournalWith(20));
}

}  // namespace
}  // namespace halv
