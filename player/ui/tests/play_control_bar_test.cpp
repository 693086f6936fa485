/*
 * Checks the control bar's row of eight buttons: the message each one sends, its hover text, its
 * owner and its place. The fixture loads the skin, sizes and shows the bar, sets both handlers and
 * then makes the buttons; LoadSkin must come before CreateButtons, which returns 0 without a skin.
 * Clicks are sent to the buttons themselves, and what comes back through the bar is gathered in
 * posted_ and hover_.
 */
#include "player/ui/play_control_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <filesystem>
#include <string>
#include <vector>

#include "common/dib.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSkin = fs::path(HALV_BIN_DIR) / "UI_P";
// In the order of the button ids, which start at 1: the text of button `id` is at index id - 1.
const std::vector<std::string> kHoverTexts = {
    "Start the playback",          "Pause the playback",
    "Stop the playback",           "Backward video frames",
    "Forward video frames",        "Take a video frame snapshot",
    "Zoom in/out the video frame", "Speed"};

// Press and release both at the middle of `w`, since a click counts only when the button is let go
// over the widget.
void Click(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

class PlayControlBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bar_.LoadSkin(kSkin), 1);
    bar_.resize(500, bar_.GetHeight());
    bar_.show();  // a hidden widget hears of its resizes only when shown
    bar_.SetCommandHandler([this](uint32_t message) { posted_.push_back(message); });
    bar_.SetStatusTextTarget([this](const halv::SkinStatusText& report) {
      // A report may come without a text; such reports are left out, so hover_.back() is the last
      // text really shown.
      if (report.text) hover_.push_back(*report.text);
    });
    ASSERT_EQ(bar_.CreateButtons(kHoverTexts), 1);
  }

  CPlayControlBar bar_;
  std::vector<uint32_t> posted_;
  std::vector<std::string> hover_;
};

TEST_F(PlayControlBarTest, EachButtonPostsItsMessage) {
  EXPECT_EQ(bar_.objectName(), "Navigator");
  for (int id = 1; id <= 8; ++id) {
    posted_.clear();
    Click(bar_.Button(id));
    ASSERT_EQ(posted_.size(), 1u) << id;
    // Ids map to messages in a row: button 1 sends 1114 and button 8 sends 1121.
    EXPECT_EQ(posted_[0], 1114u + static_cast<uint32_t>(id) - 1) << id;
  }
  EXPECT_EQ(posted_.back(), 1121u);  // Speed, the last one
}

TEST_F(PlayControlBarTest, ButtonsKnowTheirHoverTextsAndOwner) {
  for (int id = 1; id <= 8; ++id) {
    CSkinButton* button = bar_.Button(id);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->ControlId(), id);
    EXPECT_EQ(button->ToolTip(0), kHoverTexts[static_cast<size_t>(id - 1)]);
    EXPECT_TRUE(bar_.IsOwnButton(button));
  }
  EXPECT_FALSE(bar_.IsOwnButton(&bar_));
  EXPECT_FALSE(bar_.IsOwnButton(nullptr));
  // Made outside the bar: being a CSkinButton is not enough to count as one of its own.
  CSkinButton stranger("Play", 1, nullptr);
  EXPECT_FALSE(bar_.IsOwnButton(&stranger));

  // The hover report reaches the target given to the bar.
  CSkinButton* zoom = bar_.Button(7);
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), zoom->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(zoom, &move);
  ASSERT_FALSE(hover_.empty());
  EXPECT_EQ(hover_.back(), "Zoom in/out the video frame");
}

TEST_F(PlayControlBarTest, RowIsCentredAndStartsAtTheLeftEndWhenNarrow) {
  int total = 0;
  for (int id = 1; id <= 8; ++id) total += bar_.Button(id)->width();
  const int left = bar_.Button(1)->x();
  const int right_gap = bar_.width() - (bar_.Button(8)->x() + bar_.Button(8)->width());
  // One pixel of difference is allowed because an odd remainder cannot be halved: 101 free pixels
  // split into 50 and 51.
  EXPECT_LE(std::abs(left - right_gap), 1);
  for (int id = 2; id <= 8; ++id) {
    EXPECT_EQ(bar_.Button(id)->x(), bar_.Button(id - 1)->x() + bar_.Button(id - 1)->width());
    EXPECT_EQ(bar_.Button(id)->y(), (bar_.GetHeight() - bar_.Button(id)->height()) / 2);
  }

  // Narrower than the row: it starts where the left end picture stops, and the last buttons
  // overlap the right end.
  CDib left_end;
  ASSERT_EQ(left_end.Load(kSkin / "bg/Cleft.bmp"), 1);
  // The width `total` belongs to the narrow case as well: centring would put the row at x = 0, on
  // top of the left end picture.
  for (int width : {total / 2, total, 10}) {
    bar_.resize(width, bar_.GetHeight());
    EXPECT_EQ(bar_.Button(1)->x(), left_end.Width()) << width;
  }
}

TEST(PlayControlBarSkin, MissingFilesFail) {
  for (const char* missing : {"bg/CRight.bmp", "btn/speed.bmp"}) {
    halv::testing::TempDir dir;
    fs::copy(kSkin, dir.path(), fs::copy_options::recursive);
    fs::remove(dir / missing);
    CPlayControlBar bar;
    const int loaded = bar.LoadSkin(dir.path());
    // Either step may be the one that fails, so the buttons are asked for only after a good load.
    // In both cases no button may exist afterwards.
    const int made = loaded ? bar.CreateButtons(kHoverTexts) : 0;
    EXPECT_EQ(loaded && made, false) << missing;
    EXPECT_EQ(bar.Button(1), nullptr) << missing;
  }
  CPlayControlBar unskinned;  // no skin: no buttons either
  EXPECT_EQ(unskinned.CreateButtons(kHoverTexts), 0);
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
