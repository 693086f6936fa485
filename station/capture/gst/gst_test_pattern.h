// The element of the built-in "Test Pattern" device: a bin around videotestsrc pattern=ball
// is-live=true, with one property of its own,
//   motion   TRUE (the default): the ball moves; FALSE: the picture stands still, the last
//            picture repeated with live times going on, until motion is turned on again.
// It can be set at any time, from any thread, and applies from the next picture. Tests of motion
// detection, recording and alarms start and stop motion with it.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

GType halv_test_pattern_source_get_type(void);

G_END_DECLS

namespace halv {

// A new Test Pattern element (floating reference) with its source pad "src"; null when
// videotestsrc is not installed.
GstElement* MakeTestPatternSource();

}  // namespace halv
