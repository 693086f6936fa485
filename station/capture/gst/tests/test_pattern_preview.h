// The real capture graph on the Test Pattern at 320 x 240 I420, 30 pictures a second, with its
// preview rendered as a plan says and running: for tests of the picture branch's sinks.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "station/capture/capture_graph_builder.h"
#include "station/capture/gst/gst_device_source.h"

namespace halv::testing {

// Builds the graph into `graph`, its sources made by `devices` (which must outlive it), renders
// the preview as `plan` says and runs it; a fatal failure at the first step that does not
// succeed. `graph` is set as soon as it exists, so that the caller's tear-down stops and releases
// it whichever step failed.
inline void StartTestPatternPreview(GstDeviceSource& devices,
                                    CCaptureGraphBuilderEx::Callbacks callbacks,
                                    const PreviewPlan& plan,
                                    std::unique_ptr<CCaptureGraphBuilderEx>& graph) {
  graph = CCaptureGraphBuilderEx::Create(
      [&devices](const CaptureDevice& d) { return devices.CreateElement(d); },
      std::move(callbacks));
  ASSERT_TRUE(graph);
  ASSERT_EQ(graph->SetFiltergraph(), GraphResult::kOk);
  ASSERT_EQ(graph->AddVideoSource(TestPatternDevice()), GraphResult::kOk);
  ASSERT_EQ(graph->SetFormat({"video/x-raw", "I420", 320, 240, 30, 1}), GraphResult::kOk);
  ASSERT_EQ(graph->RenderPreview(plan), GraphResult::kOk);
  ASSERT_TRUE(Succeeded(graph->Run()));
}

}  // namespace halv::testing
