/*
 * Tests a skinned button first as pure rules, then as a real widget. The picture tables call free
 * functions; the state, hover and hint rules run in SkinButtonLogic against a fake host that
 * records each request, so no window or timer takes part. The widget tests load a five-colour
 * strip, send synthetic mouse events and read back one painted pixel to learn which picture is
 * showing. Hover ends in the widget through its own timer, so the last test has to run the event
 * loop for it.
 */
#include "ui_common/skin_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>

#include <string>
#include <vector>

#include "common/dib.h"
#include "common/tests/test_picture.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace {

using halv::SkinButtonLogic;
using halv::SkinStatusText;

// ---- picture choice -------------------------------------------------------------------------

TEST(SkinButtonPicture, WholeItemTable) {
  struct Case {
    bool disabled;
    int state;
    bool hovering;
    int picture;
  };
  // Disabled gives picture 0 whatever the state. Otherwise state 2 gives 1 under the cursor and 2
  // away from it, state 1 gives 3 and 4, and state 3 gives 4 in both cases.
  const Case cases[] = {
      {true, 1, true, 0},  {true, 2, false, 0},  {false, 1, true, 3}, {false, 1, false, 4},
      {false, 2, true, 1}, {false, 2, false, 2}, {false, 3, true, 4}, {false, 3, false, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::WholeItemPicture(c.disabled, c.state, c.hovering), c.picture)
        << "disabled " << c.disabled << " state " << c.state << " hovering " << c.hovering;
  }
}

// The rows fit one rule: pressed or state 2 asks for picture 2, anything else for 4, and nullopt
// means the last picture drawn is already that one. For example, pressed with last 4 gives 2, but
// pressed with last 2 gives nothing to draw.
TEST(SkinButtonPicture, SelectionTable) {
  struct Case {
    bool pressed;
    int state;
    int last;
    std::optional<int> picture;
  };
  const Case cases[] = {
      {true, 1, 4, 2},
      {true, 2, -1, 2},
      {false, 2, 4, 2},
      {false, 1, 2, 4},
      {false, 3, 2, 4},
      {true, 1, 2, std::nullopt},
      {false, 1, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halv::SelectionPicture(c.pressed, c.state, c.last), c.picture)
        << "pressed " << c.pressed << " state " << c.state << " last " << c.last;
  }
}

// ---- behaviour without a window -------------------------------------------------------------

class FakeHost : public SkinButtonLogic::Host {
 public:
  // No timer runs here: the interval is just stored, and 0 stands for stopped, so a test reads
  // timer_ms to see whether a hover is being watched.
  void StartHoverTimer(int ms) override { timer_ms = ms; }
  void StopHoverTimer() override { timer_ms = 0; }
  void Redraw() override { ++redraws; }
  void PostStatusText(const SkinStatusText& report) override { reports.push_back(report); }

  int timer_ms = 0;
  int redraws = 0;
  std::vector<SkinStatusText> reports;
};

// The host must be declared before the logic, because members are built in this order and the
// logic is constructed from the host.
struct LogicTest : ::testing::Test {
  FakeHost host;
  SkinButtonLogic logic{host};
};

TEST_F(LogicTest, PressChangesStateByKind) {
  struct Case {
    int kind;
    int before;
    int after;
  };
  // Push ends at 1 from either start, toggle swaps 1 and 2 and leaves 3 for 1, and latch goes from
  // 1 to 2 but stays at 2 or 3.
  const Case cases[] = {
      {halv::kSkinPush, 1, 1},   {halv::kSkinPush, 2, 1},   {halv::kSkinToggle, 1, 2},
      {halv::kSkinToggle, 2, 1}, {halv::kSkinToggle, 3, 1}, {halv::kSkinLatch, 1, 2},
      {halv::kSkinLatch, 2, 2},  {halv::kSkinLatch, 3, 3},
  };
  for (const Case& c : cases) {
    // A fresh pair for each row, so that no press or state carries over from the row before.
    FakeHost h;
    SkinButtonLogic l(h);
    l.SetKind(c.kind);
    l.SetState(c.before);
    l.OnLButtonDown();
    EXPECT_EQ(l.GetState(), c.after) << "kind " << c.kind << " from " << c.before;
    l.OnLButtonUp(true);
    EXPECT_EQ(l.GetState(), c.after) << "a click inside keeps the new state";
  }
}

TEST_F(LogicTest, PressReleasedOutsidePutsThePreviousStateBack) {
  // Push is left out because its press from the up state changes nothing that a release could put
  // back.
  for (int kind : {halv::kSkinToggle, halv::kSkinLatch}) {
    FakeHost h;
    SkinButtonLogic l(h);
    l.SetKind(kind);
    l.OnLButtonDown();
    ASSERT_EQ(l.GetState(), halv::kSkinStateDown);
    // False means that the cursor was outside the button at the release, which cancels the press.
    l.OnLButtonUp(false);
    EXPECT_EQ(l.GetState(), halv::kSkinStateUp) << "kind " << kind;
  }
}

TEST_F(LogicTest, EnableAndDisable) {
  logic.SetKind(halv::kSkinToggle);
  logic.SetState(halv::kSkinStateDown);
  logic.OnEnable(false);
  EXPECT_EQ(logic.GetState(), halv::kSkinStateDisabled);
  // Even with the state set to down while disabled, enabling ends at up: neither earlier down
  // state comes back.
  logic.SetState(halv::kSkinStateDown);
  logic.OnEnable(true);
  EXPECT_EQ(logic.GetState(), halv::kSkinStateUp);
}

TEST_F(LogicTest, SetStateRedrawsOnlyOnChange) {
  // A new logic already starts in the up state, so this call changes nothing and must not cost a
  // redraw.
  logic.SetState(halv::kSkinStateUp);
  EXPECT_EQ(host.redraws, 0);
  logic.SetState(halv::kSkinStateDown);
  EXPECT_EQ(host.redraws, 1);
}

TEST_F(LogicTest, HoverReportsTheTextOfTheState) {
  logic.SetKind(halv::kSkinToggle);
  // Text 0 belongs to the up state and text 1 to a toggle that is down.
  logic.SetToolTip(0, "Start video recording.");
  logic.SetToolTip(1, "Stop video recording.");

  logic.OnMouseMove(false, false);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].text, "Start video recording.");
  EXPECT_EQ(host.timer_ms, halv::kHoverTimerMs);
  logic.OnMouseMove(false, false);  // still hovering: nothing new
  EXPECT_EQ(host.reports.size(), 1u);

  logic.OnMouseMove(true, true);  // dragging with the left button ends the hover
  ASSERT_EQ(host.reports.size(), 2u);
  // A report without a text is how the end of a hover is told, as opposed to a report with an
  // empty string.
  EXPECT_FALSE(host.reports[1].text.has_value());
  EXPECT_EQ(host.timer_ms, 0);

  logic.SetState(halv::kSkinStateDown);
  // The drag ended the earlier hover, so this move begins a new one and reports again, now with
  // the text of the down state.
  logic.OnMouseMove(false, false);
  EXPECT_EQ(host.reports.back().text, "Stop video recording.");

  // A push button (or a toggle that is up) shows text 0.
  logic.SetKind(halv::kSkinPush);
  EXPECT_EQ(logic.CurrentToolTip(), "Start video recording.");
}

TEST_F(LogicTest, HoverWithAKeyHeldDoesNotStart) {
  logic.SetToolTips("Take a video frame snapshot.");
  // The first argument says something is held, the second that it is the left button; the first
  // alone is enough to keep a hover from starting.
  logic.OnMouseMove(true, false);
  EXPECT_TRUE(host.reports.empty());
  EXPECT_FALSE(logic.Hovering());
}

TEST_F(LogicTest, HoverTimerEndsWithTheWidgetUnderTheCursor) {
  QWidget other;
  logic.SetToolTips("Search video recordings.");
  logic.OnMouseMove(false, false);
  // The second argument decides: while it is true the hover goes on, even though the widget passed
  // is null.
  logic.OnHoverTimer(nullptr, true);  // still over the button
  EXPECT_TRUE(logic.Hovering());
  EXPECT_EQ(host.reports.size(), 1u);

  logic.OnHoverTimer(&other, false);
  EXPECT_FALSE(logic.Hovering());
  ASSERT_EQ(host.reports.size(), 2u);
  EXPECT_EQ(host.reports[1].under_cursor, &other);
  EXPECT_FALSE(host.reports[1].text.has_value());
  EXPECT_EQ(host.timer_ms, 0);
}

TEST_F(LogicTest, PressEndsAHover) {
  logic.SetToolTips("Take a video frame snapshot.");
  logic.OnMouseMove(false, false);
  logic.OnLButtonDown();
  EXPECT_FALSE(logic.Hovering());
  ASSERT_EQ(host.reports.size(), 2u);
  // A press has no other widget to name, unlike the timer, which passes on the one it found under
  // the cursor.
  EXPECT_EQ(host.reports[1].under_cursor, nullptr);
  EXPECT_FALSE(host.reports[1].text.has_value());
}

// ---- the widget -----------------------------------------------------------------------------

// Picture i of the test strip is filled with kColours[i].
const halv::testing::Rgb kColours[5] = {
    {90, 90, 90}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}};

class SkinButtonWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    // The strip is five 40-pixel squares stacked downwards, so y / 40 is the picture number: row
    // 85 falls in picture 2.
    const auto pic =
        halv::testing::MakePicture(40, 200, 24, [](int, int y) { return kColours[y / 40]; });
    ASSERT_EQ(CDib(pic.header, pic.bits).Save(dir_ / "strip.bmp"), 1);
    host_.resize(200, 200);
    // The parent host_ owns the button and deletes it with its other children, so the fixture
    // keeps a plain pointer.
    button_ = new CSkinButton("Record", 81, &host_);
    button_->setGeometry(10, 10, 40, 40);
    ASSERT_EQ(button_->LoadStrip(dir_ / "strip.bmp"), 1);
    host_.show();
  }

  // Renders the button and takes its middle pixel; as each picture is one flat colour, that pixel
  // identifies the picture.
  QRgb Shown() {
    const QImage image = button_->grab().toImage();
    return image.pixel(20, 20);
  }
  static QRgb Colour(int picture) {
    const auto& c = kColours[picture];
    return qRgb(c.r, c.g, c.b);
  }
  // Delivers the event synchronously. Positions are relative to the 40x40 button, so {120, 120} is
  // outside it.
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), button_->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(button_, &event);
  }

  halv::testing::TempDir dir_;
  QWidget host_;
  CSkinButton* button_ = nullptr;
};

TEST_F(SkinButtonWidget, StripIsCutIntoFivePictures) {
  EXPECT_EQ(button_->PictureWidth(), 40);
  EXPECT_EQ(button_->PictureHeight(), 40);
  EXPECT_EQ(button_->PictureRect(3), QRect(0, 120, 40, 40));
  EXPECT_EQ(Shown(), Colour(4));
  button_->SetState(halv::kSkinStateDown);
  EXPECT_EQ(Shown(), Colour(2));
  button_->setEnabled(false);
  EXPECT_EQ(Shown(), Colour(0));
}

TEST_F(SkinButtonWidget, MissingStripFails) {
  // On the stack although it has a parent: it is destroyed before host_ and leaves the parent's
  // child list, so it is not deleted twice.
  CSkinButton other("Snap", 82, &host_);
  EXPECT_EQ(other.LoadStrip(dir_ / "none.bmp"), 0);
  EXPECT_FALSE(other.HasStrip());
}

TEST_F(SkinButtonWidget, ToggleDownPressedThenHoveredAgain) {
  button_->SetKind(halv::kSkinToggle);
  button_->SetState(halv::kSkinStateDown);
  int clicks = 0;
  QObject::connect(button_, &QAbstractButton::clicked, [&] { ++clicks; });

  Send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
  // The press has already moved the toggle from down to up, yet picture 2 stays while the button
  // is held; picture 4 appears after the release.
  EXPECT_EQ(Shown(), Colour(2)) << "pressed look";
  Send(QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button_->GetState(), halv::kSkinStateUp);
  EXPECT_EQ(Shown(), Colour(4));

  // Replaces the lookup of the widget under the cursor, so the hover does not depend on where the
  // real pointer is.
  button_->SetCursorProbe([this] { return button_; });
  Send(QEvent::MouseMove, {21, 21}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Shown(), Colour(3));
}

TEST_F(SkinButtonWidget, ReleaseOutsideSendsNoClickAndRestoresState) {
  button_->SetKind(halv::kSkinToggle);
  int clicks = 0;
  QObject::connect(button_, &QAbstractButton::clicked, [&] { ++clicks; });
  Send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(button_->GetState(), halv::kSkinStateDown);
  Send(QEvent::MouseMove, {120, 120}, Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, {120, 120}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(button_->GetState(), halv::kSkinStateUp);
  EXPECT_EQ(Shown(), Colour(4));
}

TEST_F(SkinButtonWidget, HoverTickReportsTheOtherWidget) {
  QWidget* other = &host_;
  std::vector<SkinStatusText> reports;
  button_->SetStatusTextTarget([&](const SkinStatusText& r) { reports.push_back(r); });
  button_->SetToolTips("Start video recording.");
  QWidget* under = button_;
  // The probe reads the variable by reference, so assigning to it later moves the pretended
  // cursor.
  button_->SetCursorProbe([&] { return under; });

  Send(QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Start video recording.");
  button_->HoverTick();
  EXPECT_EQ(reports.size(), 1u);

  under = other;
  // The real timer notices the cursor has gone within a few ticks.
  for (int i = 0; i < 50 && reports.size() < 2; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].under_cursor, other);
  EXPECT_FALSE(reports[1].text.has_value());
  EXPECT_FALSE(button_->Hovering());
}

}  // namespace

int main(int argc, char** argv) { return halv::testing::QtTestMain<QApplication>(argc, argv); }
