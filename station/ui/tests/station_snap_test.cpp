// The station's snapshot command against a real frame grabber: no dialog and the log's line
// without a format, the dialog on the newest frame with its capture second otherwise, live
// refresh from later frames, and the consumer registration given back.
#include "station/ui/station_snap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_file.h"
#include "common/media_subtype.h"
#include "station/capture/frame_grabber.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

// Runs the snapshot command on a real grabber and passes it a callback that receives the dialog,
// so the dialog's state can be checked while the command is still running. The fixture supplies
// the log file, a clock the tests move by hand and a grabber that is fed frames directly. A test
// that wants a picture sets the format first, then pushes a frame, then runs the command. The
// settings test needs neither format nor frame.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::time_t kSecond = 1'700'000'123;

// 64 pixels of 3 bytes make 192-byte rows, already a multiple of 4, so the 9216 bytes need no row
// padding. With all bytes equal, row and channel order cannot affect a comparison.
std::vector<uint8_t> Solid(uint8_t value) {
  return std::vector<uint8_t>(static_cast<size_t>(kWidth) * 3 * kHeight, value);
}

class StationSnapTest : public ::testing::Test {
 protected:
  StationSnapTest() {
    CLogFile::Open(dir_ / "station.log");
    CLogFile::Enable(true);
  }
  ~StationSnapTest() override { CLogFile::Close(); }

  std::string Log() const {
    std::ifstream in(dir_ / "station.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void SetRgb24Format() {
    halv::BitmapInfoHeader header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biBitCount = 24;
    header.biSizeImage = kWidth * 3 * kHeight;
    grabber_.SetVideoFormat(header, halv::MEDIASUBTYPE_RGB24);
  }

  // Declaration order matters: the grabber's clock reads now_ and snap_ is built on grabber_.
  // Members die in reverse, so dir_ outlasts them all and the log is closed before it goes.
  halv::testing::TempDir dir_;
  std::time_t now_ = kSecond;
  grabberCallback grabber_{{[this] { return now_; }, std::chrono::milliseconds(50), {}}};
  halv::StationSnap snap_{grabber_};
};

TEST_F(StationSnapTest, WithoutAFormatNothingOpens) {
  bool ran = false;
  // The callback would return true, so a result of 0 cannot have come from it.
  EXPECT_EQ(snap_.ShowSnapshotDB([&ran](halv::CSnapshotDlg&) { return ran = true; }), 0);
  EXPECT_FALSE(ran);
  EXPECT_NE(Log().find("CSnap::ShowSnapshotDB(Faill on grabberCallback.GetVideoFormatRGB24())"),
            std::string::npos)
      << Log();
  EXPECT_EQ(grabber_.ConsumerCount(), 0);
}

TEST_F(StationSnapTest, ShowsTheNewestFrameAndRefreshesItLive) {
  SetRgb24Format();
  grabber_.AddConsumer();  // another consumer keeps frames coming before the command
  ASSERT_EQ(grabber_.SampleCB(Solid(40)), 1);

  const int result = snap_.ShowSnapshotDB([this](halv::CSnapshotDlg& dialog) {
    EXPECT_EQ(grabber_.ConsumerCount(), 2) << "registered while the dialog is shown";
    EXPECT_EQ(dialog.Frame().bits, Solid(40));
    EXPECT_EQ(dialog.Frame().time, kSecond);
    EXPECT_TRUE(dialog.CaptionOn());
    EXPECT_FALSE(dialog.Live());

    dialog.OnLive();
    // The clock moves before the frame is pushed, so the second picture can be told from the first
    // by time as well as by bytes.
    now_ = kSecond + 5;
    EXPECT_EQ(grabber_.SampleCB(Solid(200)), 1);
    dialog.OnTimer();
    EXPECT_EQ(dialog.Frame().bits, Solid(200));
    dialog.OnTimer();  // nothing newer: the picture stays
    EXPECT_EQ(dialog.Frame().bits, Solid(200));
    dialog.OnLive();
    EXPECT_EQ(dialog.Frame().time, kSecond + 5) << "the caption carries the last refresh";
    return 7;
  });
  EXPECT_EQ(result, 7);
  // The count goes from 1 to 2 and back to 1: only the command's own registration is given back.
  EXPECT_EQ(grabber_.ConsumerCount(), 1);
  EXPECT_EQ(Log().find("return 0"), std::string::npos) << Log();
}

TEST_F(StationSnapTest, CaptionSettingsLiveInTheSnapSection) {
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // loaded.
  std::ofstream(dir_ / "s.ini") << "[Snap]\nlfHeight=-30\nlfFaceName=DejaVu Sans\n";
  snap_.LoadSettings(dir_ / "s.ini");
  EXPECT_EQ(snap_.Snap().Settings().font.lfHeight, -30);
  // Only the colour changes here; the face name read back below shows that saving keeps the loaded
  // values.
  snap_.Snap().Settings().color = 255;
  snap_.SaveSettings(dir_ / "s.ini");
  EXPECT_EQ(halv::LoadSnapSettings(dir_ / "s.ini").color, 255u);
  EXPECT_EQ(halv::LoadSnapSettings(dir_ / "s.ini").font.lfFaceName, "DejaVu Sans");
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
