// The viewer's recording into real files: key pictures first, roll-over, index entries, a disk
// that fills up, a storage folder changed during a clip, no room on the storage.
#include "viewer/core/viewer_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/riff.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace halv::viewer {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr std::time_t kWall = 1700000000;  // the viewer's clock: clip folders and names
constexpr uint32_t kServer = 1700000100;   // the server's capture seconds

BitmapInfoHeader Qv01Format() {
  BitmapInfoHeader h;
  h.biWidth = 176;
  h.biHeight = 144;
  h.biBitCount = 12;
  h.biCompression = FourCC("QV01");
  return h;
}

// Picture bytes as the server sends them: a key or a delta picture of `n` bytes.
Bytes Picture(bool key, size_t n = 301) {
  Bytes b(n, key ? 0x5A : 0x3C);
  b[0] = key ? 0x00 : 0x40;
  return b;
}

struct Listener : IRecorderListener {
  void OnRecordingChanged(bool on) { changes.push_back(on); }
  void OnStorageFull() { ++full; }
  std::vector<bool> changes;
  int full = 0;
};

class ViewerRecorderTest : public ::testing::Test {
 protected:
  ViewerRecorderTest() {
    storage_.SetClock([] { return kWall; });
    storage_.SetFreeSpaceSource([this](const std::string&) { return free_mb_; });
    storage_.SetMinimumFree(100);
    EXPECT_EQ(storage_.SetFolder((dir_ / "a").string()), 1);
  }
  std::unique_ptr<CViewerRecorder> Make(uint64_t cap = CKXVFile::kDefaultSizeCap) {
    auto r = std::make_unique<CViewerRecorder>(
        storage_, [] { return kWall; }, cap);
    r->SetListener(&listener_);
    return r;
  }

  testing::TempDir dir_;
  std::optional<uint64_t> free_mb_ = 5000;
  CRecordStorage storage_;
  Listener listener_;
};

TEST_F(ViewerRecorderTest, ClipStartsAtItsFirstKeyPictureAndEntersTheIndex) {
  auto rec = Make();
  ASSERT_TRUE(rec->StartRecording(Qv01Format(), true));
  rec->WritePicture(Picture(false), false, kServer - 1);  // a delta before any key: dropped
  rec->WritePicture(Picture(true), true, kServer);
  rec->WritePicture(Picture(false), false, kServer + 1);
  rec->WritePicture(Picture(false), false, kServer + 4);
  rec->WritePicture(Picture(false), false, kServer + 3);  // a clock set back: end stays
  EXPECT_EQ(rec->file().GetFrameCount(), 4u);
  EXPECT_EQ(rec->DroppedPictures(), 1u);
  rec->StopRecording();

  EXPECT_EQ(rec->LastOutcome(), ClipOutcome::kIndexed);
  const RecordDbEntry* e = storage_.Index().FindRecord(kServer);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Path(), rec->LastPath());
  EXPECT_EQ(e->event, 1);
  EXPECT_EQ(e->start, kServer);
  EXPECT_EQ(e->end, kServer + 4);
  ASSERT_TRUE(fs::exists(rec->LastPath()));
  EXPECT_EQ(e->size, fs::file_size(rec->LastPath()));
  EXPECT_EQ(fs::path(rec->LastPath()).parent_path().parent_path(), dir_ / "a");
  EXPECT_EQ(fs::path(rec->LastPath()).filename().string().back(), 'i');  // ".avi"
  EXPECT_EQ(listener_.changes, (std::vector<bool>{true, false}));
}

// Clips whose pictures all fall in one second: the record still covers its start second, so it is
// found by its time (and can be deleted by it). A clip started at once after it, in the same
// second, is filed from that record's end; one that also ends in that second is refused by the
// index and stays on disk.
TEST_F(ViewerRecorderTest, AOneSecondClipCoversItsSecondInTheIndex) {
  auto rec = Make();
  const auto record = [&](std::initializer_list<uint32_t> times) {
    EXPECT_TRUE(rec->StartRecording(Qv01Format(), false));
    bool key = true;
    for (const uint32_t t : times) {
      rec->WritePicture(Picture(key), key, t);
      key = false;
    }
    rec->StopRecording();
    return rec->LastPath();
  };
  const std::string first = record({kServer, kServer});
  ASSERT_EQ(rec->LastOutcome(), ClipOutcome::kIndexed);
  const RecordDbEntry* e = storage_.Index().FindRecord(kServer);
  ASSERT_NE(e, nullptr) << "a record of one second cannot be found by its time";
  EXPECT_EQ(e->Path(), first);
  EXPECT_EQ(e->start, kServer);
  EXPECT_EQ(e->end, kServer + 1);

  const std::string second = record({kServer, kServer + 3});
  EXPECT_EQ(rec->LastOutcome(), ClipOutcome::kIndexed);
  e = storage_.Index().FindRecord(kServer + 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Path(), second);
  EXPECT_EQ(e->start, kServer + 1);
  EXPECT_EQ(e->end, kServer + 3);

  const std::string third = record({kServer});
  EXPECT_EQ(rec->LastOutcome(), ClipOutcome::kRefused);
  EXPECT_TRUE(fs::exists(third));
  EXPECT_EQ(storage_.Index().FindRecord(kServer)->Path(), first);
}

TEST_F(ViewerRecorderTest, ClipWithoutPicturesIsGoneAndNotIndexed) {
  auto rec = Make();
  ASSERT_TRUE(rec->StartRecording(Qv01Format(), false));
  const std::string provisional = rec->file().GetPath();
  rec->WritePicture(Picture(false), false, kServer);  // never a key
  rec->StopRecording();
  EXPECT_EQ(rec->LastOutcome(), ClipOutcome::kEmpty);
  EXPECT_FALSE(fs::exists(provisional));
  EXPECT_TRUE(storage_.IsEmpty());
}

TEST_F(ViewerRecorderTest, RollOverByMinutesAndBySizeCap) {
  {
    auto rec = Make();
    rec->SetFileLength(5);
    ASSERT_TRUE(rec->StartRecording(Qv01Format(), false));
    EXPECT_FALSE(rec->RollOverDue(kServer + 1000)) << "no picture yet";
    rec->WritePicture(Picture(true), true, kServer);
    EXPECT_FALSE(rec->RollOverDue(kServer + 359));
    EXPECT_TRUE(rec->RollOverDue(kServer + 360));
    rec->StopRecording();
  }
  const uint32_t t0 = kServer + 10000;
  auto rec = Make(4096);
  ASSERT_TRUE(rec->StartRecording(Qv01Format(), false));
  rec->WritePicture(Picture(true), true, t0);
  EXPECT_FALSE(rec->RollOverDue(t0));
  for (int i = 1; i < 20 && !rec->RollOverDue(t0); ++i)
    rec->WritePicture(Picture(false, 1000), false, t0 + 1);
  EXPECT_TRUE(rec->RollOverDue(t0)) << "the size cap asks for a new clip";
  // The next clip: opened by the client, it waits for the next key picture.
  ASSERT_TRUE(rec->StartRecording(Qv01Format(), false));
  EXPECT_EQ(rec->LastOutcome(), ClipOutcome::kIndexed);
  rec->WritePicture(Picture(false), false, t0 + 1);
  rec->WritePicture(Picture(true), true, t0 + 2);
  rec->WritePicture(Picture(false), false, t0 + 3);
  rec->StopRecording();
  ASSERT_NE(storage_.Index().FindRecord(t0), nullptr);
  const RecordDbEntry* second = storage_.Index().FindRecord(t0 + 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->start, t0 + 2);
}

TEST_F(ViewerRecorderTest, FullDiskDropsUpToTheNextKeyAndKeepsWhatWasWritten) {
  // In a child whose files may not grow past 64 KiB: the clip's writes fail part-way.
  const std::optional<int> code = testing::RunInChild([this] {
    auto rec = Make();
    if (!rec->StartRecording(Qv01Format(), false)) return 1;
    if (!testing::LimitFileSize(64 * 1024)) return 2;
    rec->WritePicture(Picture(true, 10000), true, kServer);
    uint32_t t = kServer;
    for (int i = 0; i < 20; ++i) rec->WritePicture(Picture(false, 10000), false, ++t);
    if (rec->DroppedPictures() == 0) return 3;
    if (!rec->RollOverDue(t)) return 4;  // the failed clip asks for a new one
    const uint32_t written = rec->file().GetFrameCount();
    testing::LimitFileSize(RLIM_INFINITY);
    rec->StopRecording();
    if (rec->LastOutcome() != ClipOutcome::kIndexed) return 5;
    const RecordDbEntry* e = storage_.Index().FindRecord(kServer);
    if (e == nullptr || e->end != kServer + written - 1) return 6;
    // The next clip takes nothing until a key picture.
    if (!rec->StartRecording(Qv01Format(), false)) return 7;
    rec->WritePicture(Picture(false), false, ++t);
    if (rec->file().GetFrameCount() != 0) return 8;
    rec->WritePicture(Picture(true), true, ++t);
    return rec->file().GetFrameCount() == 1 ? 0 : 9;
  });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
}

TEST_F(ViewerRecorderTest, StorageFolderChangedDuringAClipKeepsItOutOfTheNewIndex) {
  auto rec = Make();
  ASSERT_TRUE(rec->StartRecording(Qv01Format(), false));
  rec->WritePicture(Picture(true), true, kServer);
  rec->WritePicture(Picture(false), false, kServer + 2);
  ASSERT_EQ(storage_.SetFolder((dir_ / "b").string()), 1);
  rec->StopRecording();
  EXPECT_EQ(rec->LastOutcome(), ClipOutcome::kFolderChanged);
  EXPECT_TRUE(fs::exists(rec->LastPath()));
  EXPECT_EQ(fs::path(rec->LastPath()).parent_path().parent_path(), dir_ / "a");
  EXPECT_TRUE(storage_.IsEmpty());
  // Back in the old folder, its index finds the clip.
  ASSERT_EQ(storage_.SetFolder((dir_ / "a").string()), 1);
  EXPECT_FALSE(storage_.IsEmpty());
}

TEST_F(ViewerRecorderTest, NoRoomStopsWithAReportAndALowReadingRollsOver) {
  auto rec = Make();
  ASSERT_TRUE(rec->StartRecording(Qv01Format(), false));
  rec->WritePicture(Picture(true), true, kServer);
  rec->WritePicture(Picture(false), false, kServer + 2);
  free_mb_ = 10;
  EXPECT_FALSE(rec->CheckSpace());
  EXPECT_TRUE(rec->RollOverDue(kServer + 1)) << "a low reading ends the clip";
  // Recycling off: no room can be made.
  EXPECT_FALSE(rec->StartRecording(Qv01Format(), false));
  EXPECT_EQ(listener_.full, 1);
  EXPECT_FALSE(rec->IsRecording());
  EXPECT_EQ(rec->LastOutcome(), ClipOutcome::kIndexed) << "the clip before is on record";
  EXPECT_FALSE(storage_.IsEmpty());
  // Recycling on: the oldest records go, but the volume stays short: still no clip.
  storage_.SetRecycling(1);
  EXPECT_FALSE(rec->StartRecording(Qv01Format(), false));
  EXPECT_EQ(listener_.full, 2);
  EXPECT_TRUE(storage_.IsEmpty()) << "recycled";
  // Room again: recording goes on.
  free_mb_ = 5000;
  EXPECT_TRUE(rec->StartRecording(Qv01Format(), false));
}

}  // namespace
}  // namespace halv::viewer
