// The station's storage at start-up: clips a killed station left under their provisional names are
// finished and indexed before anything else opens the index, and only then.
#include "station/core/record_storage_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "common/avi_writer.h"
#include "common/guid.h"
#include "common/log_file.h"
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

}  // namespace
}  // namespace halv
