// The snapshot dialog: [Snap] read against real settings files, the picture area fitted to the
// screen, the caption burnt into the frame and nowhere else, the saved files decoded by FFmpeg,
// and the dialog's live mode and caption switch driven directly.
#include "ui_common/snapshot_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dib_geometry.h"
#include "testing/decoded_image.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"
#include "ui_common/caption_font_dialog.h"
#include "ui_common/snap.h"
#include "ui_common/snap_settings.h"

namespace {

using halv::CSnapshotDlg;
using halv::SnapSettings;
using halv::SnapshotFrame;
using halv::testing::TempDir;

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as an empty string, so the comparisons that follow fail.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// text is on disk when the function returns.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A grey frame whose pixel (x, y from the top) has blue = x, green = y, red = 90.
SnapshotFrame GreyFrame(int width, int height, std::time_t time = 1'700'000'000) {
  SnapshotFrame frame;
  frame.time = time;
  frame.header.biWidth = width;
  frame.header.biHeight = height;
  frame.header.biBitCount = 24;
  // DIB rows are padded to a multiple of four bytes, so offsets must use the stride and not width
  // * 3: a row 5 pixels wide takes 16 bytes, not 15.
  const size_t stride = static_cast<size_t>(halv::DibStride(width, 24));
  frame.header.biSizeImage = static_cast<uint32_t>(stride * height);
  frame.bits.assign(frame.header.biSizeImage, 0);
  for (int y = 0; y < height; ++y) {
    // A positive biHeight means the rows are stored bottom-up: the top row, y = 0, is the last one
    // in the buffer.
    uint8_t* row = frame.bits.data() + stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      // The byte wraps at 256, so x = 300 stores 44. Red stays at 90 throughout, which lets the
      // tests tell white caption pixels from the picture.
      row[x * 3 + 0] = static_cast<uint8_t>(x);
      row[x * 3 + 1] = static_cast<uint8_t>(y);
      row[x * 3 + 2] = 90;
    }
  }
  return frame;
}

// White stands out against a frame whose red is 90, so a pixel bright in all three channels must
// come from the caption.
SnapSettings WhiteCaption() {
  SnapSettings s;
  s.font.lfHeight = 16;
  s.font.lfFaceName = "DejaVu Sans";
  s.color = 0x00FFFFFF;
  return s;
}

TEST(SnapSettingsTest, ReadsEachKeyWithItsDefaultAndLimit) {
  const std::string face40(40, 'F');
  // "é" is two bytes; placed across byte 31 it must not be cut in half.
  const std::string face_split = std::string(30, 'a') + "\xC3\xA9" + "zz";
  // In want the thirteen font numbers and the face name come first and the colour last, though the
  // file lists the colour first. Byte fields keep the value modulo 256: 257 becomes 1, while -1
  // and 511 both become 255.
  struct Case {
    const char* name;
    std::string ini;
    SnapSettings want;
  } cases[] = {
      {"no file section: 16-unit Times New Roman in black",
       "[Other]\nx=1\n",
       {{16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman"}, 0}},
      {"every key",
       "[Snap]\ncolor=255\nlfHeight=-20\nlfWidth=3\nlfEscapement=4\nlfOrientation=5\n"
       "lfWeight=700\nlfItalic=1\nlfUnderline=1\nlfStrikeOut=1\nlfCharSet=204\n"
       "lfOutPrecision=3\nlfClipPrecision=2\nlfQuality=5\nlfPitchAndFamily=18\n"
       "lfFaceName=Liberation Serif\n",
       {{-20, 3, 4, 5, 700, 1, 1, 1, 204, 3, 2, 5, 18, "Liberation Serif"}, 255}},
      {"byte fields take the low byte",
       "[Snap]\nlfItalic=257\nlfCharSet=-1\nlfQuality=511\n",
       {{16, 0, 0, 0, 0, 1, 0, 0, 255, 0, 0, 255, 0, "Times New Roman"}, 0}},
      {"empty height keeps the default, empty face stays empty",
       "[Snap]\nlfHeight=\nlfFaceName=\n",
       {{16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""}, 0}},
      {"face name cut to 31 bytes",
       "[Snap]\nlfFaceName=" + face40 + "\n",
       {{16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::string(31, 'F')}, 0}},
      {"face name cut before a split character",
       "[Snap]\nlfFaceName=" + face_split + "\n",
       {{16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::string(30, 'a')}, 0}},
      {"colour as a negative number",
       "[Snap]\ncolor=-1\n",
       {{16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman"}, 0xFFFFFFFFu}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each row, so keys from an earlier row cannot leak into the
    // next.
    WriteText(dir / "a.ini", c.ini);
    EXPECT_EQ(halv::LoadSnapSettings(dir / "a.ini"), c.want);
  }
  // A missing file must give the same defaults as a file without the section, hence the first
  // row's result.
  EXPECT_EQ(halv::LoadSnapSettings(dir / "missing.ini"), cases[0].want);
}

TEST(SnapSettingsTest, WritesTheFifteenKeysInOrderAndReadsThemBack) {
  TempDir dir;
  // Another section is put in first to show that saving adds its own keys and leaves the rest of
  // the file alone.
  WriteText(dir / "s.ini", "[Log]\nkeep=1\n");
  SnapSettings s{{-24, 1, 2, 3, 400, 1, 0, 1, 238, 1, 2, 3, 34, "DejaVu Serif"}, 0x00123456};
  ASSERT_TRUE(halv::SaveSnapSettings(s, dir / "s.ini"));
  // The whole text is compared, which fixes the order of the keys as well as their values. The
  // colour is written in decimal: 0x00123456 is 1193046.
  EXPECT_EQ(ReadText(dir / "s.ini"),
            "[Log]\nkeep=1\n[Snap]\ncolor=1193046\nlfHeight=-24\nlfWidth=1\nlfEscapement=2\n"
            "lfOrientation=3\nlfWeight=400\nlfItalic=1\nlfUnderline=0\nlfStrikeOut=1\n"
            "lfCharSet=238\nlfOutPrecision=1\nlfClipPrecision=2\nlfQuality=3\n"
            "lfPitchAndFamily=34\nlfFaceName=DejaVu Serif\n");
  EXPECT_EQ(halv::LoadSnapSettings(dir / "s.ini"), s);

  CSnap snap;
  snap.LoadSettings(dir / "s.ini");
  EXPECT_EQ(snap.Settings(), s);
}

TEST(SnapshotLayoutTest, FitsThePictureToTheScreenKeepingItsShape) {
  // The input is the frame's size, the width and height the dialog needs around the picture, the
  // screen's size and whether this is the player. Room is the screen less 20 and less those
  // extras. A 1280x480 frame with 750 wide to spare becomes 750x281, as 480 * 750 / 1280 is 281.25
  // and the fraction is dropped. At 1600x1200 the width limit still leaves about 562 high, so the
  // height limit of 520 cuts it again to 693.
  struct Case {
    const char* name;
    halv::SnapshotAreaInput in;
    halv::SnapshotArea want;
  } cases[] = {
      {"small camera gets 352x288", {320, 240, 30, 60, 1920, 1080, false}, {352, 288}},
      {"VGA fits 1:1", {640, 480, 30, 60, 1920, 1080, false}, {640, 480}},
      {"exactly 352 wide is shown 1:1", {352, 240, 30, 60, 1920, 1080, false}, {352, 240}},
      // 800 - 20 - 30 = 750 wide would fit; 600 - 20 - 60 = 520 high does not: 480 high fits.
      {"VGA on 800x600 fits", {640, 480, 30, 60, 800, 600, false}, {640, 480}},
      {"too high for the screen", {640, 480, 30, 160, 800, 600, false}, {560, 420}},
      {"too wide for the screen", {1280, 480, 30, 60, 800, 600, false}, {750, 281}},
      {"too wide, then too high", {1600, 1200, 30, 60, 800, 600, false}, {693, 520}},
      {"player: narrow frame 400 wide", {320, 240, 30, 60, 1920, 1080, true}, {400, 300}},
      {"player: 352 is narrow", {352, 288, 30, 60, 1920, 1080, true}, {400, 327}},
      {"no frame", {0, 0, 30, 60, 800, 600, false}, {352, 288}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(halv::FitSnapshotArea(c.in), c.want);
  }
}

TEST(SnapshotLayoutTest, NameDecidesTheWriter) {
  using K = halv::SnapshotFileKind;
  // Only the last extension counts, in any letter case. Whatever is not .jpg or .jpeg becomes a
  // BMP, including a name without an extension and one that is merely "jpg".
  const std::pair<const char*, K> cases[] = {
      {"/t/a.jpg", K::kJpeg},    {"/t/a.JPG", K::kJpeg}, {"/t/a.jpeg", K::kJpeg},
      {"/t/a.Jpeg", K::kJpeg},   {"/t/a.bmp", K::kBmp},  {"/t/a", K::kBmp},
      {"/t/a.jpg.bmp", K::kBmp}, {"/t/jpg", K::kBmp},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(halv::SnapshotKindFor(name), kind);
  }
}

TEST(SnapshotCaptionTest, BurnsOnlyTheCaptionCorner) {
  const SnapshotFrame frame = GreyFrame(200, 120);
  // The caption is burnt into a copy, so the untouched frame remains to compare with, pixel by
  // pixel.
  std::vector<uint8_t> bits = frame.bits;
  const SnapSettings s = WhiteCaption();
  ASSERT_TRUE(halv::BurnCaption(frame.header, bits, "2026/12/17 19:25:14",
                                halv::FontFromLogFont(s.font), halv::ColorFromColorRef(s.color),
                                {5, 7}));
  const size_t stride = static_cast<size_t>(halv::DibStride(200, 24));
  int changed_in_corner = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Turns a y counted from the top into the bottom-up row: y = 7 lies in row 112 of the
      // buffer.
      const size_t at = stride * static_cast<size_t>(119 - y) + static_cast<size_t>(x) * 3;
      const bool differs = std::memcmp(&bits[at], &frame.bits[at], 3) != 0;
      // The text starts at (5, 7) and is one 16-pixel line.
      const bool in_corner = x >= 5 && y >= 7 && y < 7 + 24;
      if (!in_corner) {
        ASSERT_FALSE(differs) << "pixel " << x << "," << y;
      } else if (differs) {
        ++changed_in_corner;
      }
    }
  }
  // A low bar instead of an exact count, because the number of pixels touched depends on how the
  // font is rendered.
  EXPECT_GT(changed_in_corner, 50);

  // Not an RGB24 bottom-up picture, or rows missing: refused, nothing touched.
  std::vector<uint8_t> copy = frame.bits;
  // A negative biHeight marks a top-down DIB, whose rows run the other way.
  halv::BitmapInfoHeader top_down = frame.header;
  top_down.biHeight = -120;
  halv::BitmapInfoHeader deep = frame.header;
  deep.biBitCount = 32;
  const QFont font = halv::FontFromLogFont(s.font);
  EXPECT_FALSE(halv::BurnCaption(top_down, copy, "x", font, Qt::white, {0, 0}));
  EXPECT_FALSE(halv::BurnCaption(deep, copy, "x", font, Qt::white, {0, 0}));
  // One byte short of the size the header calls for, which is enough to be refused.
  EXPECT_FALSE(halv::BurnCaption(frame.header, std::span(copy).first(copy.size() - 1), "x", font,
                                 Qt::white, {0, 0}));
  EXPECT_EQ(copy, frame.bits);
}

TEST(SnapshotCaptionTest, FontFollowsTheSettings) {
  // The negative height gives a font of 20 pixels, so the sign does not reach Qt.
  halv::SnapLogFont f{-20, 0, 0, 0, 700, 1, 1, 0, 0, 0, 0, 0, 0, "DejaVu Serif"};
  QFont q = halv::FontFromLogFont(f);
  EXPECT_EQ(q.pixelSize(), 20);
  EXPECT_EQ(q.weight(), QFont::Bold);
  EXPECT_TRUE(q.italic());
  EXPECT_TRUE(q.underline());
  EXPECT_FALSE(q.strikeOut());
  EXPECT_EQ(q.family(), "DejaVu Serif");
  EXPECT_EQ(halv::FontFromLogFont({}).pixelSize(), 16);
  EXPECT_EQ(halv::FontFromLogFont({}).weight(), QFont::Normal);

  halv::SnapLogFont back{};
  back.lfCharSet = 204;  // kept: Qt has no use for it
  // The way back writes the height as negative again and changes just what a QFont can express, so
  // a character set already in the structure survives.
  halv::TakeFontChoice(q, back);
  EXPECT_EQ(back.lfHeight, -20);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_EQ(back.lfUnderline, 1);
  EXPECT_EQ(back.lfCharSet, 204);
  EXPECT_EQ(back.lfFaceName, "DejaVu Serif");

  EXPECT_EQ(halv::ColorRefFromColor(halv::ColorFromColorRef(0x00123456)), 0x00123456u);
  // A COLORREF holds red in its lowest byte, the reverse of the usual RGB order, so 0x000000FF is
  // pure red.
  EXPECT_EQ(halv::ColorFromColorRef(0x000000FF), QColor(255, 0, 0));
}

// The dialog writes a new font choice through to the settings it was given, so they live in the
// fixture and outlast each dialog.
class SnapshotDialogTest : public ::testing::Test {
 protected:
  SnapSettings settings_ = WhiteCaption();
  TempDir dir_;
};

TEST_F(SnapshotDialogTest, SavedFilesDecodeAndCarryTheCaptionOnlyWhenOn) {
  if (!halv::testing::FfmpegOnPath()) GTEST_SKIP() << "ffmpeg not on PATH";
  // At 352x288 the picture is shown 1:1, so the caption is not rescaled between the screen and the
  // saved file.
  const SnapshotFrame frame = GreyFrame(352, 288);
  CSnapshotDlg dialog(CSnapshotDlg::Program::kViewer, frame, settings_);
  const QPoint origin = dialog.PictureArea().topLeft();

  struct Case {
    const char* file;
    bool caption;
    const char* magic;  // the file's first bytes
  } cases[] = {
      {"with.jpg", true, "\xFF\xD8"},
      {"upper.JPG", true, "\xFF\xD8"},
      {"plain.jpg", false, "\xFF\xD8"},
      {"with.bmp", true, "BM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // OnCaption flips the switch, so it is called only when the dialog is not yet in the wanted
    // mode.
    if (dialog.CaptionOn() != c.caption) dialog.OnCaption();
    ASSERT_EQ(dialog.SaveTo(dir_ / c.file), 1);
    EXPECT_EQ(ReadText(dir_ / c.file).substr(0, 2), c.magic);
    std::string error;
    const auto image = halv::testing::DecodeImageWithFfmpeg(dir_ / c.file, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 352);
    ASSERT_EQ(image->height, 288);
    // White text in the caption's corner; none far from it (JPEG blurs only nearby).
    int bright = 0;
    for (int y = origin.y(); y < origin.y() + 20; ++y) {
      for (int x = origin.x(); x < origin.x() + 120; ++x) {
        const auto p = image->At(x, y);
        // The frame's own red is 90, so without a caption no pixel can pass this test, even after
        // JPEG rounding.
        if (p.r > 200 && p.g > 200 && p.b > 200) ++bright;
      }
    }
    if (c.caption) {
      EXPECT_GT(bright, 30);
    } else {
      EXPECT_EQ(bright, 0);
    }
    // By the frame's pattern this point has red 90 and green 250. The tolerance of 12 allows for
    // JPEG loss.
    const auto far = image->At(300, 250);
    EXPECT_NEAR(far.r, 90, 12);
    EXPECT_NEAR(far.g, 250, 12);
  }
  // Saving with a caption must draw on a copy; otherwise the text would build up in the frame and
  // show in later files saved without it.
  EXPECT_EQ(dialog.Frame().bits, frame.bits) << "the frame on screen stays without caption";
}

TEST_F(SnapshotDialogTest, PictureAreaFollowsTheFrame) {
  struct Case {
    const char* name;
    int width, height;
    CSnapshotDlg::Program program;
    int want_width, want_height;  // 0: only smaller than the frame, same shape
  } cases[] = {
      {"small camera", 320, 240, CSnapshotDlg::Program::kStation, 352, 288},
      {"player, small camera", 320, 240, CSnapshotDlg::Program::kPlayer, 400, 300},
      {"SVGA on the 800x600 offscreen screen is reduced", 800, 600, CSnapshotDlg::Program::kViewer,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSnapshotDlg dialog(c.program, GreyFrame(c.width, c.height), settings_);
    // The size is read after showing, when the dialog has been laid out and fitted to the screen.
    dialog.show();
    const QRect area = dialog.PictureArea();
    if (c.want_width != 0) {
      EXPECT_EQ(area.size(), QSize(c.want_width, c.want_height));
    } else {
      EXPECT_LT(area.height(), c.height);
      // Checks the 4:3 shape without division. The slack of 4 covers whole-pixel rounding: 693x520
      // gives 2079 against 2080.
      EXPECT_NEAR(area.width() * 3, area.height() * 4, 4);
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      EXPECT_LE(dialog.height(), screen.height() - 20);
      EXPECT_LE(dialog.width(), screen.width() - 20);
      // At least one side must come within 2 pixels of the margin, on an 800x600 screen 578 high
      // or 778 wide; a dialog shrunk further than needed would fail.
      EXPECT_TRUE(dialog.height() >= screen.height() - 22 || dialog.width() >= screen.width() - 22)
          << "cut to the margin, no further: " << dialog.width() << "x" << dialog.height();
    }
    dialog.close();
  }
}

TEST_F(SnapshotDialogTest, LiveRefreshesOnItsTimerAndSnapTakesTheLastFrame) {
  int refreshes = 0;
  // Each call stamps the frame one second later, so the time tells which refresh a frame came
  // from.
  auto source = [&refreshes](SnapshotFrame& frame) {
    ++refreshes;
    frame = GreyFrame(352, 288, 1'700'000'000 + refreshes);
    return true;
  };
  CSnapshotDlg dialog(CSnapshotDlg::Program::kStation, GreyFrame(352, 288), settings_, source);
  // Finds the first push button in the dialog; the text check that follows confirms it is the live
  // one.
  auto* live = dialog.findChild<QPushButton*>();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->text(), "&Live");
  const QImage captioned = dialog.RenderPicture();

  dialog.OnLive();
  EXPECT_TRUE(dialog.Live());
  EXPECT_EQ(live->text(), "&Snap");
  EXPECT_NE(dialog.RenderPicture(), captioned) << "no caption while live";
  // Called directly instead of waiting for the timer. The test runs no event loop of its own, so
  // the refresh count stays exact.
  dialog.OnTimer();
  dialog.OnTimer();
  EXPECT_EQ(refreshes, 2);

  dialog.OnLive();  // back to a still picture, refreshed once more
  EXPECT_FALSE(dialog.Live());
  EXPECT_EQ(live->text(), "&Live");
  EXPECT_EQ(refreshes, 3);
  // The still picture is the one from the third refresh, taken on leaving live mode, and not the
  // last one the timer brought.
  EXPECT_EQ(dialog.Frame().time, 1'700'000'003);
  dialog.OnTimer();
  EXPECT_EQ(refreshes, 3) << "the timer does nothing once live is off";

  // Without a source there is no live button (the viewer and the player).
  CSnapshotDlg viewer(CSnapshotDlg::Program::kViewer, GreyFrame(352, 288), settings_);
  for (QPushButton* b : viewer.findChildren<QPushButton*>()) EXPECT_NE(b->text(), "&Live");
}

// The Font button runs the caption font box: Cancel leaves the settings and the picture, OK takes
// the choice and draws the caption with it.
TEST_F(SnapshotDialogTest, FontBoxChangesTheCaptionOnlyOnOk) {
  // Each pass takes its own copy of the settings and its own rendering as the reference for what
  // Cancel must leave alone.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    const SnapSettings before = settings_;
    CSnapshotDlg dialog(CSnapshotDlg::Program::kViewer, GreyFrame(352, 288), settings_);
    const QImage shown = dialog.RenderPicture();
    bool ran = false;
    // Queued before OnFont because that call blocks in the box's modal loop: the timer fires
    // inside that loop, sets the size and closes the box, after which OnFont returns.
    QTimer::singleShot(0, [ok, &ran] {
      auto* box = dynamic_cast<halv::CCaptionFontDlg*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      ran = true;
      // Any size other than the caption's 16 would do; it has to differ so that accepting visibly
      // changes the picture.
      box->SizeBox()->setValue(40);
      ok ? box->accept() : box->reject();
    });
    dialog.OnFont();
    // Stays false if the active modal widget was not the caption font box, so the checks below
    // cannot pass without the box having been used.
    ASSERT_TRUE(ran);
    if (!ok) {
      EXPECT_EQ(settings_, before);
      EXPECT_EQ(dialog.RenderPicture(), shown);
      continue;
    }
    // The chosen size of 40 is stored as a negative height, the same form TakeFontChoice writes.
    EXPECT_EQ(settings_.font.lfHeight, -40);
    EXPECT_NE(dialog.RenderPicture(), shown) << "the caption is drawn anew";
  }
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
