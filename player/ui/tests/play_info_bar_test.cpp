/*
 * Checks the Info strip: which text it chooses for its width, when it shows none, and what is
 * really painted. The fixture fixes the time zone before the bar formats a time, then loads the
 * skin and sets a width of 400. Text is checked twice, through ShownText and by counting cyan
 * pixels in a grab of the bar. Nothing appears until SetClipOpen(true), so the tests that expect
 * text call it first.
 */
#include "player/ui/play_info_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>

#include <ctime>
#include <filesystem>

#include "common/dib.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSkin = fs::path(HALV_BIN_DIR) / "UI_P";
// The day starts at 946684800; the remaining 36005 seconds are 10 hours and 5 seconds.
constexpr std::time_t kTime = 946720805;  // 2000-01-01 10:00:05 UTC
const QRgb kCyan = qRgb(0, 196, 196);

class PlayInfoBarTest : public ::testing::Test {
 protected:
  PlayInfoBarTest() { tzset(); }  // after tz_ is set

  void SetUp() override {
    ASSERT_EQ(bar_.LoadSkin(kSkin), 1);
    bar_.resize(400, bar_.GetHeight());
  }
  // The widest a text may be: the strip less its end pictures.
  int Area() const {
    CDib left, right;
    EXPECT_EQ(left.Load(kSkin / "bg/Ileft.bmp"), 1);
    EXPECT_EQ(right.Load(kSkin / "bg/IRight.bmp"), 1);
    return bar_.width() - left.Width() - right.Width();
  }
  int CountCyanish() {
    const QImage image = bar_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        // Loose bounds: full text colour (0, 196, 196) passes, and so do the stronger of the
        // blended edge pixels.
        n += qRed(p) < 60 && qGreen(p) > 100 && qBlue(p) > 100;  // cyan text, anti-aliased
      }
    }
    return n;
  }

  // The expected clock texts hold in UTC only. Members are built before the constructor's body
  // runs, so the tzset() there already sees this value.
  halv::testing::ScopedEnv tz_{"TZ", "UTC0"};
  CPlayInfoBar bar_;
};

TEST_F(PlayInfoBarTest, NothingShownWithoutAClip) {
  EXPECT_EQ(bar_.objectName(), "Info");
  bar_.ShowTime(kTime);
  EXPECT_TRUE(bar_.ShownText().isEmpty());
  EXPECT_EQ(CountCyanish(), 0);
}

TEST_F(PlayInfoBarTest, LongTextWhenItFitsShortOtherwise) {
  bar_.SetClipOpen(true);
  bar_.ShowTime(kTime);
  EXPECT_EQ(bar_.ShownText(), "  2000-01-01 10:00:05 (x1)");
  EXPECT_GT(CountCyanish(), 20);

  // Just too narrow for the date: only the time, with the speed.
  const QFontMetrics metrics = bar_.fontMetrics();
  const int full = metrics.horizontalAdvance("  2000-01-01 10:00:05 (x1)");
  // Swaps the present text area for one of full - 1 pixels, one too few for the long text. The
  // next resize adds that pixel, and the text then fits exactly.
  bar_.resize(bar_.width() - Area() + full - 1, bar_.GetHeight());
  EXPECT_EQ(bar_.ShownText(), "  10:00:05 (x1)");
  bar_.resize(bar_.width() + 1, bar_.GetHeight());
  EXPECT_EQ(bar_.ShownText(), "  2000-01-01 10:00:05 (x1)");

  // A new time without a time given shows the stored one.
  bar_.ShowTime(kTime + 60);
  bar_.ShowTime();
  EXPECT_EQ(bar_.ShownText(), "  2000-01-01 10:01:05 (x1)");
}

TEST_F(PlayInfoBarTest, NarrowerTextLeavesNothingOfTheWiderOne) {
  bar_.SetClipOpen(true);
  bar_.SetSpeedText(" (x1/16)");
  bar_.ShowTime(kTime);
  EXPECT_EQ(bar_.ShownText(), "  2000-01-01 10:00:05 (x1/16)");
  const QImage wide = bar_.grab().toImage().convertToFormat(QImage::Format_RGB32);

  bar_.SetSpeedText(" (x1)");
  bar_.ShowTime();
  const QImage narrow = bar_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The columns where the wider text ended hold no cyan now.
  const int drop = bar_.fontMetrics().horizontalAdvance("/16") / 2;
  int left_over = 0;
  int before = 0;
  for (int y = 0; y < narrow.height(); ++y) {
    // The text is centred, so its right end lies at the middle plus half its width. From one pixel
    // past the end of the narrower text, cyan can come only from the wider one.
    for (int x = narrow.width() / 2 +
                 bar_.fontMetrics().horizontalAdvance("  2000-01-01 10:00:05 (x1)") / 2 + 1;
         x < narrow.width(); ++x) {
      left_over += qRed(narrow.pixel(x, y)) < 60 && qGreen(narrow.pixel(x, y)) > 100;
      before += qRed(wide.pixel(x, y)) < 60 && qGreen(wide.pixel(x, y)) > 100;
    }
  }
  EXPECT_GT(drop, 0);
  // Without this the next check would prove little: the wider text must really have reached these
  // columns for their being empty now to mean anything.
  EXPECT_GT(before, 0);
  EXPECT_EQ(left_over, 0);

  bar_.SetClipOpen(false);  // closing the clip clears the text
  EXPECT_EQ(CountCyanish(), 0);
}

TEST_F(PlayInfoBarTest, TextColourIsCyan) {
  bar_.SetClipOpen(true);
  bar_.ShowTime(kTime);
  const QImage image = bar_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // One pixel of the exact colour is enough, as anti-aliasing blends many others with the
  // background.
  bool exact = false;
  for (int y = 0; y < image.height() && !exact; ++y) {
    for (int x = 0; x < image.width() && !exact; ++x) exact = image.pixel(x, y) == kCyan;
  }
  EXPECT_TRUE(exact);
}

TEST(PlayInfoBarSkin, AMissingFileFailsLoadSkin) {
  halv::testing::TempDir dir;
  fs::copy(kSkin, dir.path(), fs::copy_options::recursive);
  fs::remove(dir / "bg/IRight.bmp");
  CPlayInfoBar bar;
  EXPECT_EQ(bar.LoadSkin(dir.path()), 0);
  // A strip whose skin failed to load reports no height.
  EXPECT_EQ(bar.GetHeight(), 0);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
