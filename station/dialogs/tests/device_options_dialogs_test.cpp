// The device option windows: the property page generated from a description (an editor per
// kind, Apply and OK setting only what changed, Cancel setting back what Apply had set), and the
// capture format chooser's lists narrowed by the list above.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "station/capture/capture_format_lists.h"
#include "station/dialogs/device_options_dialogs.h"
#include "station/dialogs/device_property_page.h"
#include "testing/qt_test_main.h"

namespace halv {
namespace {

// A source's settings that records every setting made on it.
class RecordedProperties : public IDeviceProperties {
 public:
  // Hands out a copy of the current list, so a page opened after a Set sees the new values.
  std::vector<DeviceProperty> Describe() override { return list; }
  // Logs the call before applying it, which keeps repeated settings of one name as separate
  // entries in order. An unknown name is logged too and changes nothing in the list, and the
  // answer is true either way.
  bool Set(std::string_view name, const PropertyValue& value) override {
    sets.push_back({std::string(name), value});
    for (DeviceProperty& p : list) {
      if (p.name == name) p.value = value;
    }
    return true;
  }
  std::vector<DeviceProperty> list;
  std::vector<PropertyChange> sets;
};

// Builds a property whose label equals its name. The range matters to numeric kinds only, so the
// other kinds leave it at 0 to 0.
DeviceProperty Make(const char* name, DeviceProperty::Kind kind, PropertyValue value,
                    double minimum = 0, double maximum = 0) {
  DeviceProperty p;
  p.name = name;
  p.label = name;
  p.kind = kind;
  p.value = std::move(value);
  p.minimum = minimum;
  p.maximum = maximum;
  p.step = kind == DeviceProperty::Kind::kDouble ? 0.01 : 1;
  return p;
}

// Covers each kind used by the page tests, with two integers because the width of the range
// decides which editor they get.
RecordedProperties EveryKind() {
  using K = DeviceProperty::Kind;
  RecordedProperties r;
  // The colour value 0xff000000 is 4278190080, beyond what the int of a QSpinBox can hold, so it
  // exercises the editor for long ranges.
  r.list = {Make("brightness", K::kInteger, int64_t{128}, 0, 255),
            Make("colour", K::kInteger, int64_t{0xff000000}, 0, 4294967295.0),
            Make("volume", K::kDouble, 1.0, 0, 10),
            Make("motion", K::kBoolean, true),
            Make("pattern", K::kChoice, int64_t{18}),
            Make("label", K::kText, std::string("cam"))};
  // Entry 4 is "pattern". Its choice values have gaps on purpose: 18 is the third entry, so a page
  // that mistook a value for a list index would show the wrong text.
  r.list[4].choices = {{0, "smpte"}, {3, "white"}, {18, "ball"}};
  return r;
}

TEST(DevicePropertyPageTest, EachKindGetsItsEditorShowingTheValue) {
  RecordedProperties source = EveryKind();
  CDevicePropertyPage page("Video Capture Filter...", source);
  auto* brightness = page.Editor("brightness");
  ASSERT_NE(brightness, nullptr);
  ASSERT_NE(brightness->findChild<QSlider*>(), nullptr) << "a short range gets a slider";
  // The integer editor is a container here, so its slider and spin box are looked up as children,
  // while the other editors are cast directly.
  EXPECT_EQ(brightness->findChild<QSpinBox*>()->value(), 128);
  auto* colour = qobject_cast<QDoubleSpinBox*>(page.Editor("colour"));
  ASSERT_NE(colour, nullptr) << "a long unsigned range gets a spin box";
  // Exact comparison works because a double represents every 32-bit integer without rounding.
  EXPECT_EQ(colour->value(), static_cast<double>(0xff000000));
  EXPECT_EQ(colour->maximum(), 4294967295.0);
  auto* volume = qobject_cast<QDoubleSpinBox*>(page.Editor("volume"));
  ASSERT_NE(volume, nullptr);
  EXPECT_DOUBLE_EQ(volume->value(), 1.0);
  auto* motion = qobject_cast<QCheckBox*>(page.Editor("motion"));
  ASSERT_NE(motion, nullptr);
  EXPECT_TRUE(motion->isChecked());
  auto* pattern = qobject_cast<QComboBox*>(page.Editor("pattern"));
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->count(), 3);
  EXPECT_EQ(pattern->currentText(), "ball");
  auto* label = qobject_cast<QLineEdit*>(page.Editor("label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "cam");
  // Filling the editors with their first values may fire change signals; none of them may reach
  // the source.
  EXPECT_TRUE(source.sets.empty()) << "opening sets nothing";
}

TEST(DevicePropertyPageTest, ApplyAndOkSetWhatChangedAndCancelSetsBackWhatApplyHadSet) {
  struct Case {
    const char* name;
    bool apply_first;
    bool ok;
    // The complete log expected from the source, order included, so a surplus or repeated setting
    // fails the case too.
    std::vector<PropertyChange> sets;
  };
  // After Apply the page has to compare with what it applied: OK then adds nothing to the log,
  // while Cancel adds the two old values, 128 and 18, after the new ones. Without Apply, Cancel
  // must not touch the source.
  const Case cases[] = {
      {"OK", false, true, {{"brightness", int64_t{200}}, {"pattern", int64_t{3}}}},
      {"Cancel without Apply", false, false, {}},
      {"Apply then Cancel",
       true,
       false,
       {{"brightness", int64_t{200}},
        {"pattern", int64_t{3}},
        {"brightness", int64_t{128}},
        {"pattern", int64_t{18}}}},
      {"Apply then OK", true, true, {{"brightness", int64_t{200}}, {"pattern", int64_t{3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with its own source and page, so neither the log nor applied values carry
    // over.
    RecordedProperties source = EveryKind();
    const auto before = source.list;
    CDevicePropertyPage page("Video Capture Filter...", source);
    // Two of the six properties are edited, and the other four must stay out of the log.
    page.Editor("brightness")->findChild<QSlider*>()->setValue(200);
    qobject_cast<QComboBox*>(page.Editor("pattern"))->setCurrentText("white");
    if (c.apply_first) page.ApplyButton()->click();
    if (c.ok) {
      page.accept();
    } else {
      page.reject();
    }
    EXPECT_EQ(source.sets, c.sets);
    // The log alone would not show where the source ended up, so the list is compared with the
    // copy taken before the page opened.
    if (!c.ok) {
      EXPECT_EQ(source.list, before) << "Cancel leaves the source as it was";
    }
  }
}

TEST(CaptureFormatDlgTest, ListsNarrowAndDesignateOneOfTheDevicesFormats) {
  // The entries differ in one respect at a time where it matters: 0 and 1 only in rate, 0 and 2
  // only in size. The last has a fractional rate and shares its size with the first two, which the
  // switch of format below depends on.
  const std::vector<CaptureCaps> formats = {{"video/x-raw", "YUY2", 640, 480, 30, 1},
                                            {"video/x-raw", "YUY2", 640, 480, 15, 1},
                                            {"video/x-raw", "YUY2", 320, 240, 30, 1},
                                            {"image/jpeg", "", 1280, 720, 30, 1},
                                            {"image/jpeg", "", 640, 480, 15, 2}};
  // Five formats collapse to two names in order of first appearance; the JPEG entries carry no
  // pixel format and are listed as MJPG.
  EXPECT_EQ(FormatNames(formats), (std::vector<std::string>{"YUY2", "MJPG"}));
  // The rate is a fraction, numerator first: 15 / 2 = 7.5.
  EXPECT_EQ(RateLabel({15, 2}), "7.5 fps");

  CCaptureFormatDlg dialog("Video Capture Pin...", formats, formats[2]);
  EXPECT_EQ(dialog.Chosen(), formats[2]) << "opens at the current format";
  // YUY2 comes in 640 x 480 and 320 x 240, and the size shared by two entries is listed once.
  EXPECT_EQ(dialog.SizeCombo()->count(), 2);
  // Index 0 is 640 x 480, which exists at 30 and 15 fps; choosing the second rate then designates
  // formats[1].
  dialog.SizeCombo()->setCurrentIndex(0);
  EXPECT_EQ(dialog.RateCombo()->count(), 2);
  dialog.RateCombo()->setCurrentIndex(1);
  EXPECT_EQ(dialog.Chosen(), formats[1]);
  // MJPG also offers two sizes, and 1280 x 720 comes first among the device's entries, so landing
  // on 640 x 480 shows that the previous size was carried over. That size has a single MJPG rate,
  // which leaves formats[4].
  dialog.FormatCombo()->setCurrentText("MJPG");
  EXPECT_EQ(dialog.SizeCombo()->count(), 2);
  EXPECT_EQ(dialog.SizeCombo()->currentText(), "640 x 480") << "the size is kept where it can be";
  EXPECT_EQ(dialog.RateCombo()->currentText(), "7.5 fps");
  EXPECT_EQ(dialog.Chosen(), formats[4]);
  // Saves a picture of the dialog only when the environment variable names a folder; ordinary runs
  // skip the block.
  if (const QByteArray folder = qgetenv("HALV_DIALOG_SHOT"); !folder.isEmpty()) {
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/capture_format.png"));
  }
}

// Runs `open`, which shows a modal window; `look` sees that window once it is up, and the window
// is closed then. Bounded: a window that never comes fails the test instead of hanging it.
void WhileModal(const std::function<void()>& open, const std::function<void(QWidget&)>& look) {
  bool seen = false;
  int tries = 0;
  QTimer poll;
  poll.setInterval(10);
  // open() blocks in the modal window's own event loop, and the timer fires inside that loop. This
  // is why the poll must be started before open() is called.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      // 300 empty polls at 10 ms each allow about three seconds before the poll gives up.
      if (++tries > 300) poll.stop();
      return;
    }
    // Stopped before look() runs, so that events handled in there cannot bring a second call for
    // the same window.
    poll.stop();
    seen = true;
    look(*modal);
    // Ends the modal loop, which lets open() return to the check of seen below.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  poll.start();
  open();
  EXPECT_TRUE(seen) << "no modal window came up";
}

// The option windows open at (30, 30) inside the main window, as the station has always placed
// them; the error box of a failed graph step has no owner, says "Error" with the information icon
// and the reason; a stopped graph has the main window drawn anew.
TEST(DeviceOptionsDialogsTest, WindowsOpenAtTheirPlaceOverTheMainWindow) {
  QWidget owner;
  owner.setGeometry(200, 150, 640, 480);
  owner.show();
  DeviceOptionsDialogs dialogs(&owner);
  // Outlives the page shown through it, as the calls below hand it over by reference.
  RecordedProperties properties = EveryKind();
  // Taken after the owner is shown and in screen coordinates, because the position of a top-level
  // window is global while (30, 30) is relative to the owner's client area.
  const QPoint expected = owner.mapToGlobal(QPoint(30, 30));

  // The position is checked inside the callback, while the window is still up; by the time
  // WhileModal returns it has been rejected.
  WhileModal([&] { dialogs.ShowPropertyPage("TV Tuner...", properties); },
             [&](QWidget& page) {
               EXPECT_EQ(page.windowTitle(), QString("TV Tuner..."));
               EXPECT_EQ(page.pos(), expected);
             });
  const std::vector<std::string> inputs = {"Tuner", "Composite"};
  WhileModal([&] { dialogs.ChooseInput("Video Crossbar...", inputs, 0); },
             [&](QWidget& chooser) { EXPECT_EQ(chooser.pos(), expected); });
  const std::vector<CaptureCaps> formats = {{"video/x-raw", "I420", 320, 240, 30, 1}};
  // Passing no current format covers the opening that CaptureFormatDlgTest does not, as that test
  // always starts from a known one.
  WhileModal([&] { dialogs.ChooseFormat("Video Capture Pin...", formats, std::nullopt); },
             [&](QWidget& chooser) { EXPECT_EQ(chooser.pos(), expected); });

  WhileModal([&] { dialogs.ShowErrorBox("pulsesink: Could not open audio device"); },
             [&](QWidget& window) {
               auto* box = qobject_cast<QMessageBox*>(&window);
               // An ASSERT inside the callback leaves only the callback, so WhileModal still
               // closes the window and the test goes on.
               ASSERT_NE(box, nullptr);
               EXPECT_EQ(box->parentWidget(), nullptr);
               EXPECT_EQ(box->windowTitle(), QString("Error"));
               EXPECT_EQ(box->icon(), QMessageBox::Information);
               EXPECT_EQ(box->text(), QString("pulsesink: Could not open audio device"));
             });

  // A repaint with or without an owner is harmless.
  DeviceOptionsDialogs unowned;
  unowned.RepaintOwner();
  dialogs.RepaintOwner();
  EXPECT_TRUE(owner.isVisible());
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) { return halv::testing::QtTestMain(argc, argv); }
