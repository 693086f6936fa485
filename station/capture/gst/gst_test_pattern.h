// The element of the built-in "Test Pattern" device: a bin around videotestsrc pattern=ball
// is-live=true, with two properties of its own,
//   motion   TRUE (the default): the ball moves; FALSE: the picture stands still, the last
//            picture repeated with live times going on, until motion is turned on again.
//   area     "whole" (the default): the ball moves over the whole picture; "left", "right",
//            "top" or "bottom": the whole pattern squeezed to half the width or height into that
//            half, so the ball moves only there, and the other half black and unchanging (the
//            pattern has no clock or text).
//   motion-period   0 (the default): the ball moves all the time while motion is on; N seconds:
//            it moves for N seconds, stands still for N seconds, and so on, counted on the
//            pictures' stream times from the stream's start, so motion comes and goes by itself
//            (a user can try motion detection, alarms and event recording without a camera).
// All can be set at any time, from any thread, and apply from the next picture. Tests of motion
// detection, recording, alarms and the motion mask start and stop motion and place the ball with
// them.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

GType halv_test_pattern_source_get_type(void);

// The values of "area".
typedef enum {
  HALV_TEST_PATTERN_AREA_WHOLE = 0,
  HALV_TEST_PATTERN_AREA_LEFT = 1,
  HALV_TEST_PATTERN_AREA_RIGHT = 2,
  HALV_TEST_PATTERN_AREA_TOP = 3,
  HALV_TEST_PATTERN_AREA_BOTTOM = 4,
} HalvTestPatternArea;

GType halv_test_pattern_area_get_type(void);

G_END_DECLS

namespace halv {

// The longest "motion-period", in seconds.
inline constexpr guint kTestPatternMaxMotionPeriod = 3600;

// A new Test Pattern element (floating reference) with its source pad "src"; null when
// videotestsrc is not installed.
GstElement* MakeTestPatternSource();

}  // namespace halv
