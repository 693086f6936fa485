// The player's built-in texts, looked up by the ids and keys its code uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/language.h"
#include "common/string_table.h"
#include "player/core/player_ids.h"

namespace {

using namespace halv::pelmoray;

// Rules that hold for the table as a whole, whatever its rows say; the next test checks single
// rows by id.
TEST(PelmorayStrings, TableIsWellFormed) {
  const halv::StringTable table = halv::PelmorayStringTable();
  EXPECT_TRUE(halv::IsStrictlySorted(table));
  std::set<std::string_view> keys;
  for (const halv::StringTableEntry& e : table) {
    EXPECT_FALSE(e.text.empty()) << e.id;
    // The limit counts bytes, not characters, and a text of exactly the limit passes.
    EXPECT_LE(e.text.size(), halv::kMaxLangTextBytes) << e.id;
    // An entry may go without a key, as "Ready" and "Speed" do below, so empty keys are kept out
    // of the check for duplicates; two of them would otherwise collide.
    if (!e.key.empty()) {
      // insert() reports false for a key already in the set, so the failure names the second entry
      // of a pair.
      EXPECT_TRUE(keys.insert(e.key).second) << e.key;
    }
  }
}

// The expected texts are compared byte for byte, so a new wording, and even a changed space or
// line break, has to be made here too.
TEST(PelmorayStrings, TextsByTheIdsTheCodeUses) {
  struct Case {
    int id;
    std::string_view key;
    std::string_view text;
  };
  const Case cases[] = {
      {IDS_READY, "", "Ready"},
      {IDS_MSG_PW_INCORRECT, "", "Password is incorrect\n\n Please enter it again."},
      {IDS_MSG_DELETE_ALL_RECORD, "IDS_MSG_DELETE_ALL_RECORD",
       "Are you sure to delete all records?"},
      {IDS_MSG_MAINTAIN_DB, "IDS_MSG_MAINTAIN_DB",
       "The maintenance may take a few minutes! Continue?"},
      {IDS_MSG_CLOSE_OSTRAVANE, "IDS_MSG_CLOSE_OSTRAVANE",
       "Please close Halvorantis Vigilor program before executing the command."},
      {IDS_MSG_CLOSE_LINDQVAR, "IDS_MSG_CLOSE_LINDQVAR",
       "Please close Remote program before executing the command."},
      {IDS_MSG_VIDEO_ONLY, "IDS_MSG_VIDEO_ONLY", "The record is video only."},
      {IDS_MSG_FAIL_READ_AUDIO_VOLUME, "IDS_MSG_FAIL_READ_AUDIO_VOLUME",
       "Failed to read audio volume!"},
      {IDS_SELECT_FOLDER, "", "Select a folder"},
      {IDS_MSG_SPEED_NOT_SUPPORTED, "", "The specified speed is not supported."},
      {IDS_TIP_SPEED, "", "Speed"},
      {IDS_TIP_SNAPSHOT, "", "Take a video frame snapshot"},
      {IDS_APP_TITLE, "", "Halvorantis 2 Player"},
      {IDS_ABOUT_TITLE, "", "Halvorantis 2 Player"},
      {IDS_VERSION, "", "Version"},
      {IDS_MSG_SOUND_X1_ONLY, "IDS_MSG_SOUND_X1_ONLY", "Sound plays at x 1 only."},
      {IDS_MSG_CANNOT_OPEN_RECORD, "IDS_MSG_CANNOT_OPEN_RECORD", "Cannot open the record %s."},
      // Status prompts: the string of a command has its id.
      {ID_FILE_OPEN_RECORD_DB, "", "Open a record database"},
      {ID_EDIT_REBUILD_DB, "", "Rebuild the index table of record database"},
      {ID_SPEED_1_16, "", "x 1/16 speed"},
      {ID_SPEED_1, "", "x 1 speed"},
      {ID_SPEED_16, "", "x 16 speed"},
      {ID_PLAY_NEXT_FRAME, "", "Go to next frame"},
  };
  const halv::StringTable table = halv::PelmorayStringTable();
  for (const Case& c : cases) {
    // Searched by hand and not through FindStringText because the key is compared as well as the
    // text.
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const halv::StringTableEntry& e) { return e.id == c.id; });
    // Has to be an ASSERT: the lines below dereference the iterator, which must not be end().
    ASSERT_NE(it, table.end()) << c.id;
    EXPECT_EQ(it->key, c.key) << c.id;
    EXPECT_EQ(it->text, c.text) << c.id;
  }
  // Every menu command of the player has its status prompt.
  for (int id = ID_SPEED_1_16; id <= ID_PLAY_AUTOPLAY; ++id) {
    // These three ids lie inside the range but need no prompt. Any other id between the two ends
    // must have a text.
    if (id == 32780 || id == 32789 || id == 32790) continue;
    EXPECT_TRUE(halv::FindStringText(table, id)) << id;
  }
}

}  // namespace
