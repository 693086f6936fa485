/*
 * Checks how the player reads and saves its settings, and which folders it works from. The
 * settings tests load an ini file from the fixture's own folder, passing a default storage folder,
 * and compare what the getters answer. Load keeps the values it read, whereas ReadStoragePath goes
 * back to the file, so a later change to the file shows up there and not in StoragePath. The
 * folder test derives paths from the program folder, an optional data folder and a command line
 * flag.
 */
#include "player/core/player_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scramble.h"
#include "platform/ini_file.h"
#include "platform/protected_store.h"
#include "player/core/player_folders.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::pelmoray::CPlayerSettings;
using halv::testing::ReadFileBytes;
using halv::testing::WriteFileBytes;

class PlayerSettingsTest : public halv::testing::IsolatedEnvTest {
 protected:
  // The path is set but no file is created, so a test that writes nothing loads from a missing
  // file. The base class is constructed first, so root_ is ready for both initializers.
  fs::path file_ = root_ / "halvorantis.Ini";
  std::string default_ = (root_ / "records").string();
};

TEST_F(PlayerSettingsTest, MissingFileGivesTheDefaults) {
  CPlayerSettings s;
  s.Load(file_, default_);
  EXPECT_TRUE(s.AutoPlay());
  EXPECT_FALSE(s.HasMask());
  EXPECT_EQ(s.Password(), "");
  EXPECT_EQ(s.StoragePath(), default_);
  EXPECT_EQ(s.ReadStoragePath(), default_);
}

// Every key the station writes is read; the password in its protected or its old scrambled form.
TEST_F(PlayerSettingsTest, ReadsTheStationsKeysAndBothPasswordForms) {
  std::string scrambled;
  ASSERT_EQ(halv::ScrambleTextAt("secret", 16, 1143849600u, 7, scrambled), 1);
  const std::optional<std::string> sealed = halv::ProtectText("sealed pw");
  ASSERT_TRUE(sealed);
  struct Case {
    std::string mask_data;
    std::string password;
  };
  // Two readable forms, then three values that yield no password. Text in neither form, or with
  // the PV1: prefix but no valid content, gives an empty password, not the raw text. HasMask stays
  // true throughout because it comes from its own key.
  const Case cases[] = {{scrambled, "secret"},
                        {*sealed, "sealed pw"},
                        {"", ""},
                        {"garbage", ""},
                        {"PV1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask_data);
    // The mask, path and auto-play values differ from the defaults, so a key that was not read
    // would show up as its default.
    ASSERT_TRUE(WriteFileBytes(file_, "[Preference]\nfHasMask=1\nMaskData=" + c.mask_data +
                                          "\nsStoragePath=/srv/rec\nfAutoPlay=0\n"));
    CPlayerSettings s;
    s.Load(file_, default_);
    EXPECT_TRUE(s.HasMask());
    EXPECT_EQ(s.Password(), c.password);
    EXPECT_EQ(s.StoragePath(), "/srv/rec");
    EXPECT_FALSE(s.AutoPlay());
  }
}

// Save writes fAutoPlay and nothing else; the others' keys stay as they were.
TEST_F(PlayerSettingsTest, SaveWritesOnlyAutoPlay) {
  // The file has no fAutoPlay yet and a second section after [Preference]. The new key must go at
  // the end of its own section, before [Snap], and with the file's CRLF line ends; the byte
  // comparison below catches any other change.
  ASSERT_TRUE(WriteFileBytes(file_,
                             "[Preference]\r\nsStoragePath=/srv/rec\r\nfHasMask=0\r\n"
                             "[Snap]\r\nx=1\r\n"));
  CPlayerSettings s;
  s.Load(file_, default_);
  s.SetAutoPlay(false);
  ASSERT_EQ(s.Save(), 1);
  EXPECT_EQ(ReadFileBytes(file_),
            "[Preference]\r\nsStoragePath=/srv/rec\r\nfHasMask=0\r\n"
            "fAutoPlay=0\r\n[Snap]\r\nx=1\r\n");
  s.SetAutoPlay(true);
  ASSERT_EQ(s.Save(), 1);
  // The default of -1 tells a missing key apart from a stored 0.
  EXPECT_EQ(halv::ini::GetPrivateProfileInt("Preference", "fAutoPlay", -1, file_), 1);
}

// The storage folder is read again from the file; an empty or relative one gives the default.
TEST_F(PlayerSettingsTest, ReadStoragePathFollowsTheFile) {
  CPlayerSettings s;
  // No file exists at this point, so StoragePath takes the default. The first write in the loop
  // creates the file.
  s.Load(file_, default_);
  for (const auto& [value, want] : std::vector<std::pair<std::string, std::string>>{
           {"/srv/new", "/srv/new"}, {"relative/dir", default_}, {"", default_}}) {
    ASSERT_TRUE(halv::ini::WritePrivateProfileString("Preference", "sStoragePath", value, file_));
    EXPECT_EQ(s.ReadStoragePath(), want) << value;
  }
  // Reading the folder again leaves the loaded value alone, even after /srv/new was read.
  EXPECT_EQ(s.StoragePath(), default_);
}

TEST_F(PlayerSettingsTest, FoldersFollowTheProgramThatStartedThePlayer) {
  using halv::pelmoray::MakePlayerFolders;
  using halv::pelmoray::WantsViewerRecords;
  // The flag has to match in full: --viewer is just the beginning of it and does not count.
  const std::vector<std::string> none, viewer{"--viewer-records"}, other{"--viewer"};
  EXPECT_FALSE(WantsViewerRecords(none));
  EXPECT_TRUE(WantsViewerRecords(viewer));
  EXPECT_FALSE(WantsViewerRecords(other));

  const fs::path program = "/opt/halv/bin";
  // Settings, log and default storage lie under the data folder, while the skin comes from the
  // program folder.
  const auto station =
      MakePlayerFolders(program, fs::path("/home/u/.local/share/halvorantis"), false);
  EXPECT_EQ(station.settings_path, "/home/u/.local/share/halvorantis/halvorantis.Ini");
  EXPECT_EQ(station.log_path, "/home/u/.local/share/halvorantis/Pelmoray.Log");
  EXPECT_EQ(station.skin_folder, "/opt/halv/bin/UI_P");
  EXPECT_EQ(station.default_storage, "/home/u/.local/share/halvorantis/records");
  EXPECT_EQ(station.owner_class, "TOstravan");
  const auto viewerFolders =
      MakePlayerFolders(program, fs::path("/home/u/.local/share/lindqvar"), true);
  // The settings file keeps its name in viewer mode; the data folder passed in and the owner class
  // are what differ.
  EXPECT_EQ(viewerFolders.settings_path, "/home/u/.local/share/lindqvar/halvorantis.Ini");
  EXPECT_EQ(viewerFolders.owner_class, "TLindqvar");
  // Without a data folder the program folder takes its place, for the settings file too.
  const auto noData = MakePlayerFolders(program, std::nullopt, false);
  EXPECT_EQ(noData.data_folder, program);
  EXPECT_EQ(noData.settings_path, "/opt/halv/bin/halvorantis.Ini");

  // With a data home the chosen program's data folder is made.
  const auto made = halv::pelmoray::SetUpPlayerFolders(viewer, program);
  EXPECT_EQ(made.data_folder, data_home_ / "lindqvar");
  EXPECT_TRUE(fs::is_directory(data_home_ / "lindqvar"));
  EXPECT_EQ(halv::pelmoray::SetUpPlayerFolders(none, program).data_folder,
            data_home_ / "halvorantis");
}

}  // namespace
