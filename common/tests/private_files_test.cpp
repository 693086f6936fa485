// Recordings are the user's alone, whatever the storage path and the umask: every folder the
// storage side makes is 0700 and every file it writes (clips, the record index, pictures, the
// program log and its rotated copy) is 0600, also after a file was replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/avi_writer.h"
#include "common/log_file.h"
#include "common/record_storage.h"
#include "common/snapshot.h"
#include "common/tests/test_picture.h"
#include "testing/avi_formats.h"
#include "testing/private_modes.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::NotPrivateUnder;
using halv::testing::ScopedUmask;
using halv::testing::TempDir;

constexpr std::time_t kApril2006 = 1143849600;  // 2006-04-01 00:00:00 UTC

halv::AviVideoFormat Qv01() { return halv::testing::Qv01Format(); }

struct CloseLog {
  ~CloseLog() { CLogFile::Close(); }
};

TEST(PrivateFiles, StorageClipsIndexPicturesAndLogsAreTheUsersAlone) {
  const ScopedUmask lax(022);
  const TempDir dir;
  const CloseLog close_log;
  CLogFile::Open(dir / "Ostravane.Log");
  CLogFile::Enable(true);
  CLogFile::Write("first line");
  CLogFile::Rotate();  // the lines move to Ostravane.Log1, a new log starts
  CLogFile::Write("second line");

  CRecordStorage storage;
  storage.SetClock([] { return kApril2006; });
  // A storage folder two levels below anything that exists: its parents are made too.
  ASSERT_EQ(storage.SetFolder((dir / "disk" / "records").string()), 1);
  const std::string day = storage.GetDayFolder();
  ASSERT_NE(day, storage.GetFolder());

  const std::string clip = day + "/kx060401000000000000.avi";
  halv::AviWriter writer;
  ASSERT_EQ(writer.Open(clip, Qv01(), nullptr), 1);
  const std::vector<uint8_t> picture(101, 7);
  ASSERT_EQ(writer.WriteVideo(picture, true, 0), 1);
  ASSERT_EQ(writer.Close(), 1);
  RecordDbEntry entry;
  ASSERT_TRUE(entry.SetPath(clip));
  entry.start = static_cast<RecordTime>(kApril2006);
  entry.end = static_cast<RecordTime>(kApril2006 + 60);
  entry.size = fs::file_size(clip);
  ASSERT_EQ(storage.AddRecord(entry), 1);
  ASSERT_EQ(storage.SaveIndex(), 1);  // the index replaced once more keeps its mode

  const auto pic = halv::testing::MakePicture(16, 8, 24, [](int x, int y) {
    return halv::testing::Rgb{x * 9, y * 5, x + y};
  });
  std::string bmp = "snap.bmp";
  ASSERT_EQ(SaveDibAsBmp(pic.header, pic.bits, std::nullopt, day, bmp, false), 1);
  std::string jpeg;
  ASSERT_EQ(SaveDibAsJpeg(pic.header, pic.bits, kApril2006, day, jpeg, true), 1);

  std::vector<std::string> made;
  for (const auto& entry_made : fs::recursive_directory_iterator(dir.path()))
    made.push_back(entry_made.path().filename().string());
  for (const char* name : {"Ostravane.Log", "Ostravane.Log1", "disk", "records", "rdb.ndx",
                           "kx060401000000000000.avi", "snap.bmp"}) {
    EXPECT_NE(std::find(made.begin(), made.end(), name), made.end()) << name;
  }
  EXPECT_EQ(NotPrivateUnder(dir.path()), std::vector<std::string>{});
}

}  // namespace
