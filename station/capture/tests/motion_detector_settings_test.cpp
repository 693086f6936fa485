/*
 * Checks how the detector keeps its settings in an ini file and its mask in a separate file beside
 * it. Init reads both, while SaveSettings and the destructor write them, so tests often end a
 * scope to force a save and then look at the raw text or start a second detector. The other tests
 * feed in bad values and bad mask files, expecting defaults or no mask while the remaining
 * settings still load, and a log line that gives the reason.
 */
#include "station/capture/motion_detector.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/log_file.h"
#include "common/media_subtype.h"
#include "platform/ini_file.h"
#include "station/capture/motion_kernels.h"
#include "station/capture/tests/motion_pictures.h"
#include "station/core/station_ids.h"
#include "testing/temp_dir.h"

using namespace halv;
using namespace halv::motion_test;

namespace {

class MotionSettings : public halv::testing::IsolatedEnvTest {
 protected:
  // This initialiser runs right after the base class constructor, so data_home_ must be set there;
  // SetUp would be too late.
  std::filesystem::path ini_ = data_home_ / "halvorantis.ini";
  std::string Get(const char* key) {
    // The fallback text makes a missing key differ from an empty one.
    return ini::GetPrivateProfileString("Motion", key, "<none>", ini_);
  }
};

TEST_F(MotionSettings, DefaultsApplyAndSaveWritesTheKeysInOrder) {
  {
    CMotionDetector det;
    // Without this refusal a detector that never read the file would replace stored values with
    // its construction values.
    EXPECT_EQ(det.SaveSettings(), 0) << "nothing is written before the settings were read";
    ASSERT_EQ(det.Init(ini_), 1);
    EXPECT_EQ(det.GetVolumeThreshold(0), 0u);
    EXPECT_EQ(det.GetValueThreshold(0), 80);
    // Channel 1 has its own default of 20; the saved text below has one value key, holding the 80
    // of channel 0.
    EXPECT_EQ(det.GetValueThreshold(1), 20);
    EXPECT_FALSE(det.IgnoreShortMotion());
    EXPECT_EQ(det.ShortMotionLength(), 1);
    EXPECT_EQ(det.EditorSettings().grid_size, 20);
    EXPECT_TRUE(det.EditorSettings().display_grid);
    EXPECT_TRUE(det.EditorSettings().transparent_mask);
    EXPECT_FALSE(det.Mask());
  }  // the destructor saves
  // Comparing the whole text fixes the order of the keys and shows that no MaskFileName is written
  // when there is no mask.
  EXPECT_EQ(halv::testing::ReadFileBytes(ini_),
            "[Motion]\nuMotionVolumeThreshold=0\nbyMotionValueThreshold=80\n"
            "fIgnoreShortMotion=0\nnShortMotionLength=1\nfDisplayGrid=1\nfTransparentMask=1\n"
            "nGridSize=20\nMaskFileSize=0\n");
}

TEST_F(MotionSettings, ValuesAndMaskRoundTrip) {
  auto mask = MakeMotionMask(6, 4);
  // One cleared pixel tells the stored mask from a newly made one, which is 255 throughout.
  mask->Set(1, 1, 0);
  {
    CMotionDetector det;
    det.Init(ini_);
    det.SetVolumeThreshold(0, 12);
    det.SetValueThreshold(0, 201);
    det.SetShortMotion(true, 9);
    ASSERT_EQ(det.SetMask(mask), 1);
    ASSERT_EQ(det.SaveSettings(), 1);
  }
  const auto mask_path = data_home_ / "Mask.Dat";
  EXPECT_EQ(Get("MaskFileName"), mask_path.string());
  // Rows of 6 pixels pad to 8 bytes, so 4 rows add 32 to the 1064 bytes of header and palette:
  // 1096.
  EXPECT_EQ(Get("MaskFileSize"), std::to_string(1064 + 32));
  EXPECT_EQ(Get("byMotionValueThreshold"), "201");

  CMotionDetector det;
  det.Init(ini_);
  EXPECT_EQ(det.GetVolumeThreshold(0), 12u);
  EXPECT_EQ(det.GetValueThreshold(0), 201);
  EXPECT_TRUE(det.IgnoreShortMotion());
  EXPECT_EQ(det.ShortMotionLength(), 9);
  ASSERT_TRUE(det.Mask());
  EXPECT_EQ(*det.Mask(), *mask);

  // Clearing the mask writes size 0 and leaves the name as it was.
  det.SetMask(std::nullopt);
  det.SaveSettings();
  // Size 0 is enough to mean no mask on the next Init, so the name left behind does no harm.
  EXPECT_EQ(Get("MaskFileSize"), "0");
  EXPECT_EQ(Get("MaskFileName"), mask_path.string());
}

TEST_F(MotionSettings, AMaskFileThatCannotBeWrittenLeavesItsKeysAlone) {
  ASSERT_TRUE(halv::testing::WriteFileBytes(
      ini_, "[Motion]\nMaskFileSize=0\nMaskFileName=/old/Mask.Dat\n"));
  std::filesystem::create_directory(data_home_ / "Mask.Dat");  // in the way of the file
  CMotionDetector det;
  det.Init(ini_);
  det.SetValueThreshold(0, 42);
  ASSERT_EQ(det.SetMask(MakeMotionMask(6, 4)), 1);
  det.SaveSettings();
  // The failed mask write does not stop the other keys from being saved. Size and name keep their
  // old values together, so they do not announce a mask that was not stored.
  EXPECT_EQ(Get("byMotionValueThreshold"), "42");
  EXPECT_EQ(Get("MaskFileSize"), "0");
  EXPECT_EQ(Get("MaskFileName"), "/old/Mask.Dat");
}

TEST_F(MotionSettings, ValuesOutOfRangeTakeTheirDefaults) {
  // A bad value gives the default, not the nearest limit: 101 becomes 0 rather than 100. 300 has
  // to be caught before it is narrowed to a byte, where it would turn into 44, and a flag of 2 is
  // not read as true.
  const std::string text =
      "[Motion]\nuMotionVolumeThreshold=101\nbyMotionValueThreshold=300\nfIgnoreShortMotion=2\n"
      "nShortMotionLength=0\nfDisplayGrid=-1\nfTransparentMask=5\nnGridSize=41\n";
  ASSERT_TRUE(halv::testing::WriteFileBytes(ini_, text));
  CMotionDetector det;
  det.Init(ini_);
  EXPECT_EQ(det.GetVolumeThreshold(0), 0u);
  EXPECT_EQ(det.GetValueThreshold(0), 80);
  EXPECT_FALSE(det.IgnoreShortMotion());
  EXPECT_EQ(det.ShortMotionLength(), 1);
  EXPECT_EQ(det.EditorSettings().grid_size, 20);
  EXPECT_TRUE(det.EditorSettings().display_grid);
  EXPECT_TRUE(det.EditorSettings().transparent_mask);
}

// A mask the settings name but that cannot be used is dropped, with one line in the program log
// saying which file and why; no mask named, no line.
TEST_F(MotionSettings, ABadOrUnnamedMaskFileLeavesNoMaskAndSaysWhy) {
  const auto mask_path = data_home_ / "Mask.Dat";
  const auto log_path = data_home_ / "Ostravane.Log";
  CLogFile::Open(log_path);
  CLogFile::Enable(true);
  // Closes the log also when an ASSERT leaves the test early.
  struct CloseLog {
    ~CloseLog() { CLogFile::Close(); }
  } close_log;
  const Bytes good = SerializeMaskFile(*MakeMotionMask(6, 4, 0));
  const std::string good_text(good.begin(), good.end());
  struct Case {
    const char* what;
    std::string file;
    std::string size;
    std::string name;
    const char* why;  // what the log line says; none: no line
  };
  const std::string gone = (data_home_ / "Gone.Dat").string();
  // The intact file is 1096 bytes, so 1095 and 1097 miss by one on either side. 1097 and the huge
  // size fail against the file's length, 1095 against the size its header works out to, and the X
  // spoils the first header field.
  const Case cases[] = {
      {"size 0", good_text, "0", mask_path.string(), nullptr},
      {"name of 7 characters", good_text, "1096", "/a/b/cd", "is too short"},
      {"size larger than the file", good_text, "1097", mask_path.string(), "holds 1096 bytes"},
      {"size smaller than the mask", good_text, "1095", mask_path.string(), "makes it 1096 bytes"},
      {"truncated file", good_text.substr(0, 1000), "1096", mask_path.string(), "holds 1000"},
      {"damaged header", "X" + good_text.substr(1), "1096", mask_path.string(), "8-bit mask"},
      {"huge size", good_text, "2147483647", mask_path.string(), "holds 1096 bytes"},
      {"missing file", "", "1096", gone, "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The missing-file case writes nothing; the mask file of the case before stays on disk, but
    // the settings name another.
    if (!c.file.empty()) {
      ASSERT_TRUE(halv::testing::WriteFileBytes(mask_path, c.file));
    }
    // Needed on each turn, because the detector of the previous turn saved over the ini file when
    // it was destroyed.
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        ini_, "[Motion]\nbyMotionValueThreshold=33\nMaskFileSize=" + c.size +
                  "\nMaskFileName=" + c.name + "\n"));
    const int lines_before = CLogFile::CountLines();
    CMotionDetector det;
    det.Init(ini_);
    EXPECT_FALSE(det.Mask());
    // The unusable mask must not cost the other settings: 33 is still loaded.
    EXPECT_EQ(det.GetValueThreshold(0), 33);
    const std::string log = halv::testing::ReadFileBytes(log_path);
    if (!c.why) {
      EXPECT_EQ(CLogFile::CountLines(), lines_before) << log;
      continue;
    }
    ASSERT_EQ(CLogFile::CountLines(), lines_before + 1) << log;
    // Cuts out the last line. Searching from size - 3 skips the line end that closes the log, be
    // it one or two characters; if no earlier line exists, npos + 1 wraps to 0 and the whole text
    // is taken.
    const std::string last = log.substr(log.rfind('\n', log.size() - 3) + 1);
    EXPECT_NE(last.find("mask file " + c.name + " is not usable"), std::string::npos) << last;
    EXPECT_NE(last.find(c.why), std::string::npos) << last;
  }
  // The same file, properly named, is taken; a name from another system means the file here.
  for (const std::string& name : {mask_path.string(), std::string("C:\\Data\\Mask.Dat")}) {
    // Restores the good file, since the cases above left other content and a detector with a mask
    // saves it again on destruction.
    ASSERT_TRUE(halv::testing::WriteFileBytes(mask_path, good_text));
    ASSERT_TRUE(halv::testing::WriteFileBytes(
        ini_, "[Motion]\nMaskFileSize=1096\nMaskFileName=" + name + "\n"));
    CMotionDetector det;
    det.Init(ini_);
    EXPECT_TRUE(det.Mask()) << name;
  }
}

}  // namespace
