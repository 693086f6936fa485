// The clip writer's disk thread: the bounded queue that refuses pictures instead of waiting, the
// reports of closed, split and failed clips, and the orders of a failed clip that are ignored.
#include "common/clip_disk_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "testing/avi_formats.h"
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

}  // namespace
}  // namespace halv
