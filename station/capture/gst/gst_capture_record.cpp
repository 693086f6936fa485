// The capture graph's recording branch: compressors, valves and the clip writer.
#include "station/capture/gst/gst_capture_graph.h"

namespace halv {

GraphResult GstCaptureGraph::AddVideoCompressor(const std::string&) { return GraphResult::kFail; }
GraphResult GstCaptureGraph::AddAudioCompressor(const std::string&) { return GraphResult::kFail; }
std::optional<double> GstCaptureGraph::VideoQuality() { return std::nullopt; }
GraphResult GstCaptureGraph::SetVideoQuality(double) { return GraphResult::kFail; }
GraphResult GstCaptureGraph::RenderCaptureVideo() { return GraphResult::kFail; }
GraphResult GstCaptureGraph::RenderCaptureAudio() { return GraphResult::kFail; }
GraphResult GstCaptureGraph::ControlStream(bool) { return GraphResult::kFail; }
GraphResult GstCaptureGraph::SetOutputFileName(const std::string&) { return GraphResult::kFail; }
std::vector<ClosedClip> GstCaptureGraph::TakeClosedClips() { return {}; }

}  // namespace halv
