// The station's data folder and what it keeps there are the user's alone, whatever the umask:
// the folder and its "mail", "ftp" and "records" folders 0700, the copied settings and mask, the
// event log and the program log 0600.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/log_file.h"
#include "station/core/event_log.h"
#include "station/core/main_frame.h"
#include "testing/private_modes.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::NotPrivateUnder;
using halv::testing::ScopedUmask;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

TEST(StationFolders, DataFolderAndWhatTheStationKeepsThereArePrivate) {
  const ScopedUmask lax(022);
  const TempDir dir;
  const fs::path program = dir / "program";
  fs::create_directory(program);
  ASSERT_TRUE(WriteFileBytes(program / "halvorantis.ini", "[Log]\nnMaxOfLogs=100\n"));
  ASSERT_TRUE(WriteFileBytes(program / "mask.dat", std::string(1096, '\0')));
  fs::create_directory(dir / "share");

  const halv::StationFolders folders = halv::SetUpStationFolders(program, dir / "share");
  ASSERT_EQ(folders.data_folder, dir / "share" / "halvorantis");
  for (const char* sub : {"mail", "ftp", "records"}) {
    EXPECT_TRUE(fs::is_directory(folders.data_folder / sub)) << sub;
  }
  CLogFile::Open(folders.data_folder / "Ostravane.Log");
  CLogFile::Enable(true);
  CLogFile::Write("started");
  CLogFile::Close();
  CEventLog log;
  ASSERT_EQ(log.Open(folders.settings_path, folders.data_folder), 1) << log.ErrorText();
  ASSERT_EQ(log.Write(0, "Start the program."), 1);
  ASSERT_EQ(log.Resize(100, 200), 1);  // the ring is rewritten and renamed into place

  EXPECT_TRUE(fs::exists(folders.data_folder / "Log.Dat"));
  EXPECT_TRUE(fs::exists(folders.data_folder / "Mask.Dat"));
  EXPECT_EQ(NotPrivateUnder(dir / "share"), std::vector<std::string>{});
}

}  // namespace
