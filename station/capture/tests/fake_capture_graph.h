// A fake CCaptureGraphBuilderEx for the capture manager's tests: every call lands in a shared
// ordered log, results are scripted per operation, and the test keeps the callbacks so it can
// push samples, pictures and bus reports as the streaming threads would.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/capture/capture_graph_builder.h"
#include "station/capture/video_caps_format.h"

namespace halv::testing_fakes {

// What the test scripts and observes; outlives every fake graph made from it.
struct FakeGraphState {
  std::vector<std::string>* log = nullptr;  // the test's ordered call log

  // Scripted results.
  bool refuse_creation = false;  // the factory gives no builder
  GraphResult set_filtergraph = GraphResult::kOk;
  GraphResult add_video = GraphResult::kOk;
  GraphResult add_audio = GraphResult::kOk;
  GraphResult set_format = GraphResult::kOk;
  GraphResult render_preview = GraphResult::kOk;
  GraphResult render_live_sound = GraphResult::kOk;
  GraphResult set_live_sound_connected = GraphResult::kOk;
  GraphResult run = GraphResult::kOk;
  GraphResult stop = GraphResult::kOk;

  // Observed.
  int builders_made = 0;
  CCaptureGraphBuilderEx::Callbacks callbacks;  // of the newest builder
  std::optional<PreviewPlan> last_plan;
  std::deque<GraphEvent> events;  // handed out by TakeEvents
  bool running = false;

  void Log(const std::string& line) const {
    if (log != nullptr) log->push_back(line);
  }
};

class FakeCaptureGraph : public CCaptureGraphBuilderEx {
 public:
  FakeCaptureGraph(FakeGraphState& state, Callbacks callbacks) : state_(state) {
    state_.callbacks = std::move(callbacks);
    ++state_.builders_made;
  }

  // Recording branch: not scripted yet.
  GraphResult AddVideoCompressor(const std::string&) override { return GraphResult::kFail; }
  GraphResult AddAudioCompressor(const std::string&) override { return GraphResult::kFail; }
  std::optional<double> VideoQuality() override { return std::nullopt; }
  GraphResult SetVideoQuality(double) override { return GraphResult::kFail; }
  GraphResult RenderCaptureVideo() override { return GraphResult::kFail; }
  GraphResult RenderCaptureAudio() override { return GraphResult::kFail; }
  GraphResult ControlStream(bool) override { return GraphResult::kFail; }
  GraphResult SetOutputFileName(const std::string&) override { return GraphResult::kFail; }
  std::vector<ClosedClip> TakeClosedClips() override { return {}; }

  GraphResult SetFiltergraph() override {
    state_.Log("Graph.SetFiltergraph");
    return state_.set_filtergraph;
  }
  GstElement* GetFiltergraph() override { return nullptr; }

  GraphResult AddVideoSource(const CaptureDevice& device) override {
    state_.Log("Graph.AddVideoSource " + device.id);
    if (state_.add_video == GraphResult::kFail) return state_.add_video;
    video_ = device;
    if (!device.caps.empty()) current_ = device.caps.front();
    return state_.add_video;
  }
  GraphResult AddAudioSource(const CaptureDevice& device) override {
    state_.Log("Graph.AddAudioSource " + device.id);
    if (state_.add_audio != GraphResult::kFail) has_audio_ = true;
    return state_.add_audio;
  }
  bool HasVideoSource() const override { return video_.has_value(); }
  bool HasAudioSource() const override { return has_audio_; }

  std::optional<CaptureCaps> CurrentFormat() const override { return current_; }
  GraphResult SetFormat(const CaptureCaps& caps) override {
    state_.Log("Graph.SetFormat " + (caps.format.empty() ? caps.media : caps.format) + " " +
               std::to_string(caps.width) + "x" + std::to_string(caps.height));
    if (state_.set_format == GraphResult::kFail) return state_.set_format;
    current_ = caps;
    return state_.set_format;
  }

  GraphResult RenderPreview(const PreviewPlan& plan) override {
    state_.Log(std::string("Graph.RenderPreview rgb24=") + (plan.force_rgb24 ? "1" : "0"));
    state_.last_plan = plan;
    if (state_.render_preview != GraphResult::kFail) rendered_ = true;
    return state_.render_preview;
  }
  // As the real graph: the fixed caps give the grabber's format, BGR when forced.
  std::optional<VideoFormat> GrabberFormat() const override {
    if (!rendered_ || !current_) return std::nullopt;
    CaptureCaps caps = *current_;
    if (state_.last_plan && state_.last_plan->force_rgb24)
      caps = {"video/x-raw", "BGR", caps.width, caps.height};
    return VideoFormatFromCaps(caps);
  }

  GraphResult RenderLiveSound() override {
    state_.Log("Graph.RenderLiveSound");
    return state_.render_live_sound;
  }
  GraphResult SetLiveSoundConnected(bool connected) override {
    state_.Log(std::string("Graph.SetLiveSoundConnected ") + (connected ? "1" : "0"));
    return state_.set_live_sound_connected;
  }

  GraphResult Run() override {
    state_.Log("Graph.Run");
    if (state_.run != GraphResult::kFail) state_.running = true;
    return state_.run;
  }
  GraphResult Stop() override {
    state_.Log("Graph.Stop");
    state_.running = false;
    return state_.stop;
  }
  bool IsRunning() override { return state_.running; }

  void Break() override {
    state_.Log("Graph.Break");
    state_.running = false;
    rendered_ = false;
  }
  void Release() override {
    state_.Log("Graph.Release");
    state_.running = false;
    rendered_ = false;
    video_.reset();
    has_audio_ = false;
  }

  std::vector<GraphEvent> TakeEvents() override {
    std::vector<GraphEvent> out(state_.events.begin(), state_.events.end());
    state_.events.clear();
    return out;
  }

 private:
  FakeGraphState& state_;
  std::optional<CaptureDevice> video_;
  bool has_audio_ = false;
  std::optional<CaptureCaps> current_;
  bool rendered_ = false;
};

// The factory the capture manager is given: fake graphs over `state`, or none when refused.
inline std::unique_ptr<CCaptureGraphBuilderEx> MakeFakeGraph(FakeGraphState& state,
                                                             CCaptureGraphBuilderEx::Callbacks cb) {
  if (state.refuse_creation) {
    state.Log("Graph.Refused");
    return nullptr;
  }
  return std::make_unique<FakeCaptureGraph>(state, std::move(cb));
}

}  // namespace halv::testing_fakes
