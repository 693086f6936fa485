// The choice of the picture's sink by nVideoRenderingType and the reasons a chosen X11 sink falls
// back to the station's own widget, without a display.
#include "station/capture/gst/preview_sink_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace halv {
namespace {

// Runs OverlaySinkFor over a table: 1 to 3 each name an X11 sink, while 0, the next number up (4),
// a negative and a huge value must all give an empty result, so an unexpected setting ends at the
// widget.
TEST(PreviewSinkChoiceTest, RendererTypeNamesTheSinkAndAnythingElseKeepsTheWidget) {
  struct Case {
    int type;
    const char* sink;  // null: the widget
  };
  for (const Case& c : std::vector<Case>{{0, nullptr},
                                         {1, "ximagesink"},
                                         {2, "xvimagesink"},
                                         {3, "glimagesink"},
                                         {4, nullptr},
                                         {-1, nullptr},
                                         {1 << 30, nullptr}}) {
    const auto sink = OverlaySinkFor(c.type);
    if (c.sink == nullptr) {
      EXPECT_FALSE(sink) << c.type;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the result, which is
      // undefined when it is empty.
      ASSERT_TRUE(sink) << c.type;
      EXPECT_EQ(*sink, c.sink) << c.type;
    }
  }
}

// The baseline in which nothing stands in the way of the sink. Each case below spoils a copy of
// it, so the reason returned comes from that case's change alone.
OverlayConditions Runnable() {
  OverlayConditions c;
  c.have_window = true;
  c.native_handle = 0x2a00003;
  c.element_installed = true;
  return c;
}

TEST(PreviewSinkChoiceTest, EachMissingConditionGivesItsReasonFirstMissingFirst) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(OverlayConditions&);
    std::string reason;
  };
  const std::vector<Case> cases{
      {"all there", [](OverlayConditions&) {}, ""},
      {"no window", [](OverlayConditions& c) { c.have_window = false; }, "no window to draw in"},
      {"not X11",
       [](OverlayConditions& c) {
         // A zero handle means there is no X11 window. The text in window_unavailable is then the
         // reason word for word, and "no native window" stands in when that text is empty.
         c.native_handle = 0;
         c.window_unavailable = "the display is not X11 (platform wayland)";
       },
       "the display is not X11 (platform wayland)"},
      {"no handle, no word why", [](OverlayConditions& c) { c.native_handle = 0; },
       "no native window"},
      {"element missing", [](OverlayConditions& c) { c.element_installed = false; },
       "the element ximagesink is not installed"},
      {"failed before", [](OverlayConditions& c) { c.failed_before = "Output window was closed"; },
       "it failed earlier (Output window was closed)"},
      // The display comes before the element: without X11 nothing else matters.
      {"not X11 and missing",
       [](OverlayConditions& c) {
         c.native_handle = 0;
         c.window_unavailable = "offscreen";
         c.element_installed = false;
       },
       "offscreen"},
  };
  for (const Case& c : cases) {
    OverlayConditions conditions = Runnable();
    c.change(conditions);
    EXPECT_EQ(OverlayRefusal("ximagesink", conditions), c.reason) << c.what;
  }
}

TEST(PreviewSinkChoiceTest, FallbackTextIsOneLineEvenForAMultiLineError) {
  EXPECT_EQ(
      OverlayFallbackText("xvimagesink", OverlayStartRefusal("Could not initialise Xv output")),
      "xvimagesink cannot run here: it does not start on this display (Could not initialise "
      "Xv output); the picture is drawn by the station itself");
  // With no error text the parentheses are left out too, rather than printed empty.
  EXPECT_EQ(OverlayStartRefusal(""), "it does not start on this display");
  const std::string text = OverlayFallbackText(
      "glimagesink", OverlayStartRefusal("no GL\nsecond line\r" + std::string(5000, 'x')));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_LT(text.size(), 400u);  // a huge error text is cut, not copied into the log whole
}

TEST(PreviewSinkChoiceTest, RuntimeFailureIsRememberedPerSinkFromAnyThread) {
  // The failures outlive a single test because they are kept outside it, so the test clears them
  // before it starts and again at its end.
  ForgetOverlayFailures();
  EXPECT_EQ(OverlayFailure("ximagesink"), "");
  std::thread streaming([] { RememberOverlayFailure("ximagesink", "Output window was closed"); });
  // Joining first guarantees that the other thread's record is complete and visible to the read
  // that follows.
  streaming.join();
  EXPECT_EQ(OverlayFailure("ximagesink"), "Output window was closed");
  EXPECT_EQ(OverlayFailure("glimagesink"), "");  // another sink is still tried
  // An empty answer from OverlayFailure means "no failure", so a failure without text has to be
  // stored as something non-empty or the sink would be tried again.
  RememberOverlayFailure("glimagesink", "");     // an error without text still counts
  EXPECT_FALSE(OverlayFailure("glimagesink").empty());
  ForgetOverlayFailures();
  EXPECT_EQ(OverlayFailure("ximagesink"), "");
}

}  // namespace
}  // namespace halv
