// The recording on its worker thread: pictures in order into a real clip, a disk stalled through
// the writer's test seam (the caller never waits, pictures dropped up to a key picture, counted
// and logged), a stop and a shutdown while a write hangs, the recording lock, a failed open.
#include "viewer/core/recording_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "common/log_file.h"
#include "testing/temp_dir.h"

namespace halv::viewer {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::time_t kWall = 1700000000;
constexpr uint32_t kServer = 1700000100;
constexpr size_t kPictureBytes = 1000;

BitmapInfoHeader Qv01Format() {
  BitmapInfoHeader h;
  h.biWidth = 176;
  h.biHeight = 144;
  h.biBitCount = 12;
  h.biCompression = FourCC("QV01");
  return h;
}

// Picture `n`: its bytes name it (values below '0', so no chunk id can show up inside).
Bytes Picture(int n) {
  Bytes b(kPictureBytes, static_cast<uint8_t>(n % 40 + 1));
  b[0] = static_cast<uint8_t>(n / 40 + 1);
  return b;
}

// The pictures of a finished clip, in file order: the '00dc' chunks of its 'movi' list.
std::vector<Bytes> ClipPictures(const fs::path& path) {
  const std::string file = testing::ReadFileBytes(path);
  std::vector<Bytes> out;
  size_t at = file.find("movi");
  if (at == std::string::npos) return out;
  at += 4;
  while (at + 8 <= file.size() && file.compare(at, 4, "00dc") == 0) {
    uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    if (at + 8 + size > file.size()) break;
    out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                     file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return out;
}

// Holds the worker inside its next picture write until released.
class DiskStall {
 public:
  void Hook() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !stalled_; });
  }
  void Stall() {
    const std::lock_guard lock(mutex_);
    stalled_ = true;
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    stalled_ = false;
    changed_.notify_all();
  }
  // Waits (at most 5 s) until the worker is stuck in a write.
  bool WaitStuck() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return entered_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  int entered_ = 0;
};

struct Listener : IRecorderListener {
  void OnRecordingChanged(bool on) override {
    const std::lock_guard lock(mutex);
    changes.push_back(on);
  }
  void OnStorageFull() override {
    const std::lock_guard lock(mutex);
    ++full;
  }
  std::mutex mutex;
  std::vector<bool> changes;
  int full = 0;
};

class RecordingWriterTest : public ::testing::Test {
 protected:
  RecordingWriterTest() {
    CLogFile::Open(dir_ / "Lindqvar.Log");
    CLogFile::Enable(true);
    storage_.SetClock([] { return kWall; });
    storage_.SetFreeSpaceSource([this](const std::string&) {
      const std::lock_guard lock(free_mutex_);
      return free_mb_;
    });
    storage_.SetMinimumFree(100);
    EXPECT_EQ(storage_.SetFolder((dir_ / "store").string()), 1);
  }
  ~RecordingWriterTest() override {
    writer_.reset();
    CLogFile::Close();
  }
  void Make(size_t queue_bytes = CRecordingWriter::kDefaultQueueBytes,
            std::chrono::milliseconds retry_after = std::chrono::seconds(10)) {
    RecordingWriterOptions o;
    o.clip_clock = [] { return kWall; };
    o.queue_bytes = queue_bytes;
    o.retry_after = retry_after;
    o.before_write = [this] { stall_.Hook(); };
    writer_ = std::make_unique<CRecordingWriter>(storage_, &listener_, std::move(o));
  }
  void SetFree(uint64_t mb) {
    const std::lock_guard lock(free_mutex_);
    free_mb_ = mb;
  }
  // Feeds pictures from..to-1 (every tenth a key picture) from a buffer that is overwritten right
  // after each call, as the client's receive buffer is; the longest call in ms.
  double Feed(int from, int to) {
    double longest = 0;
    Bytes buffer;
    for (int n = from; n < to; ++n) {
      buffer = Picture(n);
      const auto t0 = Clock::now();
      writer_->RollOverDue(kServer + static_cast<uint32_t>(n));
      writer_->WritePicture(buffer, n % 10 == 0, kServer + static_cast<uint32_t>(n));
      const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
      longest = std::max(longest, took.count());
      std::fill(buffer.begin(), buffer.end(), 0xEE);
    }
    return longest;
  }
  std::vector<Bytes> Expected(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<Bytes> out;
    for (const auto& [from, to] : runs)
      for (int n = from; n < to; ++n) out.push_back(Picture(n));
    return out;
  }
  // The finished clip's pictures; after Flush.
  std::vector<Bytes> LastClip() { return ClipPictures(writer_->Recorder().LastPath()); }
  std::string Log() { return testing::ReadFileBytes(dir_ / "Lindqvar.Log"); }

  testing::TempDir dir_;
  std::mutex free_mutex_;
  std::optional<uint64_t> free_mb_ = 5000;
  CRecordStorage storage_;
  Listener listener_;
  DiskStall stall_;
  std::unique_ptr<CRecordingWriter> writer_;
};

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A queue with room for `n` pictures.
size_t RoomFor(size_t n) { return n * (kPictureBytes + CRecordingWriter::kJobOverhead); }

TEST_F(RecordingWriterTest, PicturesReachTheClipInOrderAndTheClipIsIndexedAfterStop) {
  Make();
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), true));
  Feed(0, 30);
  writer_->StopRecording();
  writer_->Flush();
  EXPECT_EQ(LastClip(), Expected({{0, 30}}));
  EXPECT_EQ(writer_->Recorder().LastOutcome(), ClipOutcome::kIndexed);
  const RecordDbEntry* e = storage_.Index().FindRecord(kServer);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start, kServer);
  EXPECT_EQ(e->end, kServer + 29);
  EXPECT_EQ(e->event, 1);
  EXPECT_EQ(writer_->DroppedPictures(), 0u);
  EXPECT_EQ(writer_->QueuedBytes(), 0u);
  const std::lock_guard lock(listener_.mutex);
  EXPECT_EQ(listener_.changes, (std::vector<bool>{true, false}));
}

TEST_F(RecordingWriterTest, AStalledDiskDropsUpToTheNextKeyPictureAndTheCallerNeverWaits) {
  Make(RoomFor(5) + CRecordingWriter::kJobOverhead);
  stall_.Stall();
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), false));
  double longest = Feed(0, 1);
  ASSERT_TRUE(stall_.WaitStuck());
  // Picture 0 hangs in its write (its bytes still count), 1-4 fill the queue, 5-14 find no room;
  // 10 is a key picture but no room either.
  longest = std::max(longest, Feed(1, 15));
  EXPECT_EQ(writer_->DroppedPictures(), 10u);
  stall_.Release();
  writer_->Flush();
  // Room again, but 15-19 depend on what was lost: dropped until the key picture 20 (20 and 21
  // fit in the queue however slowly the worker catches up).
  longest = std::max(longest, Feed(15, 22));
  EXPECT_LT(longest, 20.0) << "a call waited for the disk";
  writer_->StopRecording();
  writer_->Flush();
  EXPECT_EQ(LastClip(), Expected({{0, 5}, {20, 22}}));
  EXPECT_EQ(writer_->DroppedPictures(), 15u) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("15 pictures dropped up to a key picture"), std::string::npos) << log;
  EXPECT_EQ(log.find("pictures dropped", log.find("15 pictures dropped") + 20), std::string::npos)
      << "one line for the run";
}

TEST_F(RecordingWriterTest, StopAndANewClipWhileAWriteHangs) {
  Make();
  stall_.Stall();
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), false));
  Feed(0, 5);
  ASSERT_TRUE(stall_.WaitStuck());
  const auto t0 = Clock::now();
  writer_->StopRecording();
  EXPECT_TRUE(writer_->StartRecording(Qv01Format(), false)) << "accepted behind the stop";
  writer_->StopRecording();
  EXPECT_LT(MsSince(t0), 20.0);
  stall_.Release();
  writer_->Flush();
  // The second clip got no picture: deleted, the first one stays the indexed one.
  const RecordDbEntry* e = storage_.Index().FindRecord(kServer);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ClipPictures(std::string(e->Path())), Expected({{0, 5}}));
  EXPECT_EQ(writer_->Recorder().LastOutcome(), ClipOutcome::kEmpty);
}

TEST_F(RecordingWriterTest, TheRecordingLockCoversTheIndexButNoPictureWrite) {
  Make();
  stall_.Stall();
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), false));
  Feed(0, 3);
  ASSERT_TRUE(stall_.WaitStuck());
  {
    // The owner's save while the worker hangs in a write: no wait.
    const auto t0 = Clock::now();
    const std::unique_lock<std::mutex> lock = writer_->LockIndex();
    EXPECT_EQ(storage_.SaveIndex(), 1);
    EXPECT_LT(MsSince(t0), 50.0);
  }
  stall_.Release();
  writer_->Flush();
  {
    // The worker's addition waits while the owner holds the lock.
    std::unique_lock<std::mutex> lock = writer_->LockIndex();
    writer_->StopRecording();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(storage_.Index().FindRecord(kServer), nullptr);
  }
  writer_->Flush();
  const std::unique_lock<std::mutex> lock = writer_->LockIndex();
  EXPECT_NE(storage_.Index().FindRecord(kServer), nullptr);
}

TEST_F(RecordingWriterTest, DestructionWithAFullQueueFinishesAndIndexesTheClip) {
  Make(RoomFor(8) + CRecordingWriter::kJobOverhead);
  stall_.Stall();
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), false));
  Feed(0, 1);
  ASSERT_TRUE(stall_.WaitStuck());
  Feed(1, 20);
  EXPECT_GT(writer_->DroppedPictures(), 0u);
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stall_.Release();
  });
  writer_.reset();  // waits for the disk, then writes what was queued
  release.join();
  const RecordDbEntry* e = storage_.Index().FindRecord(kServer);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ClipPictures(std::string(e->Path())), Expected({{0, 8}}));
  EXPECT_NE(Log().find("12 pictures dropped"), std::string::npos) << "the run ends with the writer";
}

TEST_F(RecordingWriterTest, AFailedOpenEndsTheClipAndTheNextStartWaits) {
  Make(CRecordingWriter::kDefaultQueueBytes, std::chrono::milliseconds(200));
  SetFree(10);  // below the minimum, recycling off
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), false)) << "accepted: the open is the worker's";
  writer_->Flush();
  {
    const std::lock_guard lock(listener_.mutex);
    EXPECT_EQ(listener_.full, 1);
  }
  EXPECT_TRUE(writer_->RollOverDue(kServer)) << "the client ends the clip that never opened";
  Feed(0, 3);  // nothing queued for it
  EXPECT_EQ(writer_->QueuedBytes(), 0u);
  writer_->StopRecording();
  EXPECT_FALSE(writer_->StartRecording(Qv01Format(), false)) << "no retry at once";
  SetFree(5000);
  bool accepted = false;
  for (int i = 0; i < 400 && !accepted; ++i) {
    accepted = writer_->StartRecording(Qv01Format(), false);
    if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(accepted) << "tried again once the pause is over";
  Feed(10, 12);
  EXPECT_FALSE(writer_->RollOverDue(kServer + 12));
  writer_->StopRecording();
  writer_->Flush();
  EXPECT_EQ(LastClip(), Expected({{10, 12}}));
}

TEST_F(RecordingWriterTest, RollOverByLengthHereAndBySizeCapFromTheWorker) {
  RecordingWriterOptions o;
  o.clip_clock = [] { return kWall; };
  o.size_cap = 4000;
  writer_ = std::make_unique<CRecordingWriter>(storage_, &listener_, std::move(o));
  writer_->SetFileLength(2);
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), false));
  EXPECT_FALSE(writer_->RollOverDue(kServer + 1000)) << "no picture yet";
  writer_->WritePicture(Picture(0), true, kServer);
  // The length rule from the caller's own state, before the worker wrote anything.
  EXPECT_FALSE(writer_->RollOverDue(kServer + 179));
  EXPECT_TRUE(writer_->RollOverDue(kServer + 180));
  // The size cap only the worker sees.
  writer_->WritePicture(Picture(1), false, kServer + 1);
  writer_->WritePicture(Picture(2), false, kServer + 2);
  writer_->WritePicture(Picture(3), false, kServer + 3);
  writer_->Flush();
  EXPECT_TRUE(writer_->RollOverDue(kServer + 4));
  writer_->StopRecording();
  ASSERT_TRUE(writer_->StartRecording(Qv01Format(), false));
  EXPECT_FALSE(writer_->RollOverDue(kServer + 5)) << "the new clip starts afresh";
}

}  // namespace
}  // namespace halv::viewer
