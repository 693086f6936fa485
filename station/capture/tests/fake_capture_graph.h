// A fake CCaptureGraphBuilderEx for the capture manager's tests: every call lands in a shared
// ordered log, results are scripted per operation, and the test keeps the callbacks so it can
// push samples, pictures and bus reports as the streaming threads would. Its clip writer behaves
// as the real one: a clip path takes effect at the next key picture the test lets through, a
// split or a hold or a stop closes the open clip, and the closed clips wait in TakeClosedClips.
#pragma once

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clip_event_journal.h"
#include "station/capture/audio_pin_format.h"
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
  GraphResult add_video_compressor = GraphResult::kOk;
  GraphResult add_audio_compressor = GraphResult::kOk;
  GraphResult set_video_quality = GraphResult::kOk;
  GraphResult render_capture_video = GraphResult::kOk;
  GraphResult render_capture_audio = GraphResult::kOk;
  GraphResult control_stream = GraphResult::kOk;
  GraphResult set_output_file = GraphResult::kOk;
  // What the video compressor's quality reads; none: it has no quality property.
  std::optional<double> video_quality = 0.5;
  // The settings the video and audio sources offer; empty: none.
  std::vector<DeviceProperty> video_properties;
  std::vector<DeviceProperty> audio_properties;
  // The video source's TV tuner pages; empty: the page is not offered.
  std::vector<DeviceProperty> tuner_properties;
  std::vector<DeviceProperty> tv_audio_properties;
  // The audio source offers its format page, and the format it was given (each new graph's
  // source starts with its own, as a real one does). audio_pin_offered: the formats the device
  // can give (empty: any).
  bool audio_pin_page = false;
  AudioPinFormat audio_pin;
  std::function<bool(const AudioPinFormat&)> audio_pin_offered;
  // The video source's inputs and the one in use.
  std::vector<std::string> video_inputs;
  size_t video_input = 0;
  // Writes a whole clip file at `path` (the writer's output); empty: an empty file.
  std::function<void(const std::string& path)> write_clip;

  // Observed.
  int builders_made = 0;
  CCaptureGraphBuilderEx::Callbacks callbacks;  // of the newest builder
  std::optional<PreviewPlan> last_plan;
  std::deque<GraphEvent> events;  // handed out by TakeEvents
  bool running = false;

  // The clip writer.
  bool stream_runs = false;              // the valves pass
  std::optional<std::string> next_path;  // set, waiting for a key picture
  std::optional<std::string> open_path;  // the clip being written
  std::vector<std::string> created;      // every clip file made, in order
  std::deque<ClosedClip> closed;         // handed out by TakeClosedClips

  // The clip writer's event journals. Every QueueClipJournal order, in order; refused (no writer
  // runs) when refuse_journals is set. Taken ones are carried out as the disk thread does: a new
  // clip's name is cleared and its journal kept for its creation, a clip's own journal is written
  // while it is open, any other is left out.
  struct JournalOrder {
    std::string path;
    std::optional<ClipEventJournal> journal;
    bool new_clip = false;
  };
  bool refuse_journals = false;
  std::vector<JournalOrder> journal_orders;
  std::deque<std::pair<std::string, std::optional<ClipEventJournal>>> announced;

  bool QueueJournal(const JournalOrder& order) {
    journal_orders.push_back(order);
    if (refuse_journals) return false;
    const bool open_now = open_path == order.path;
    auto it = std::find_if(announced.begin(), announced.end(),
                           [&order](const auto& a) { return a.first == order.path; });
    if (order.new_clip) {
      if (it != announced.end()) announced.erase(it);
      RemoveEventJournal(order.path);
      if (!open_now) announced.emplace_back(order.path, order.journal);
    } else if (!open_now && it != announced.end()) {
      it->second = order.journal;
      return true;
    }
    if (open_now && order.journal) WriteEventJournal(order.path, *order.journal);
    return true;
  }

  void Log(const std::string& line) const {
    if (log != nullptr) log->push_back(line);
  }

  // A key picture taken in wall-clock second `second` reaches the writer (when the stream runs):
  // with a new path set it ends the open clip (a split at `second`) and begins the new one.
  void KeyPicture(int64_t second) {
    if (!stream_runs || !running || !next_path) return;
    if (open_path) Close(second);
    if (std::filesystem::exists(*next_path)) {  // never replaced: nothing recorded
      next_path.reset();
      return;
    }
    open_path = std::move(next_path);
    next_path.reset();
    if (write_clip) {
      write_clip(*open_path);
    } else if (std::FILE* f = std::fopen(open_path->c_str(), "wb")) {
      std::fclose(f);
    }
    created.push_back(*open_path);
    auto it = std::find_if(announced.begin(), announced.end(),
                           [this](const auto& a) { return a.first == *open_path; });
    if (it != announced.end()) {
      if (it->second) WriteEventJournal(*open_path, *it->second);
      announced.erase(it);
    }
  }
  // The disk refuses a write: the open clip ends as a failed one with the write's errno (and,
  // when 'idx1' found no room, the entries the clip lacks), and nothing more is written until a
  // new path is set.
  void FailWrite(const std::string& error, bool size_limit = false, int error_number = 0,
                 std::optional<std::vector<AviIndexEntry>> unwritten_index = std::nullopt) {
    if (!open_path) return;
    ClosedClip clip;
    clip.path = *open_path;
    clip.frames = 3;
    clip.write_failed = true;
    clip.size_limit = size_limit;
    clip.error = error;
    clip.error_number = error_number;
    clip.unwritten_index = std::move(unwritten_index);
    closed.push_back(std::move(clip));
    open_path.reset();
  }
  void Close(std::optional<int64_t> split_second) {
    if (!open_path) return;
    ClosedClip clip;
    clip.path = *open_path;
    clip.frames = 3;
    clip.split_second = split_second;
    closed.push_back(std::move(clip));
    open_path.reset();
  }
};

class FakeCaptureGraph : public CCaptureGraphBuilderEx {
 public:
  FakeCaptureGraph(FakeGraphState& state, Callbacks callbacks) : state_(state) {
    state_.callbacks = std::move(callbacks);
    ++state_.builders_made;
    state_.audio_pin = {};
  }

  GraphResult AddVideoCompressor(const std::string& long_name) override {
    state_.Log("Graph.AddVideoCompressor " + long_name);
    return state_.add_video_compressor;
  }
  GraphResult AddAudioCompressor(const std::string& long_name) override {
    state_.Log("Graph.AddAudioCompressor " + long_name);
    return state_.add_audio_compressor;
  }
  std::optional<double> VideoQuality() override { return state_.video_quality; }
  GraphResult SetVideoQuality(double quality) override {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", quality);
    state_.Log(std::string("Graph.SetVideoQuality ") + text);
    if (state_.set_video_quality != GraphResult::kFail) state_.video_quality = quality;
    return state_.set_video_quality;
  }
  GraphResult RenderCaptureVideo() override {
    state_.Log("Graph.RenderCaptureVideo");
    if (state_.render_capture_video != GraphResult::kFail) capture_rendered_ = true;
    return state_.render_capture_video;
  }
  GraphResult RenderCaptureAudio() override {
    state_.Log("Graph.RenderCaptureAudio");
    return state_.render_capture_audio;
  }
  GraphResult ControlStream(bool run) override {
    state_.Log(run ? "Graph.ControlStream 1" : "Graph.ControlStream 0");
    if (!capture_rendered_ || state_.control_stream == GraphResult::kFail)
      return GraphResult::kFail;
    state_.stream_runs = run;
    if (!run) state_.Close(std::nullopt);
    return state_.control_stream;
  }
  GraphResult SetOutputFileName(const std::string& path) override {
    state_.Log("Graph.SetOutputFileName " + std::filesystem::path(path).filename().string());
    if (state_.set_output_file == GraphResult::kFail) return GraphResult::kFail;
    state_.next_path = path;
    return state_.set_output_file;
  }
  bool QueueClipJournal(const std::string& path, std::optional<ClipEventJournal> journal,
                        bool new_clip) override {
    return state_.QueueJournal({path, std::move(journal), new_clip});
  }
  std::vector<ClosedClip> TakeClosedClips() override {
    std::vector<ClosedClip> out(state_.closed.begin(), state_.closed.end());
    state_.closed.clear();
    return out;
  }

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
    state_.Close(std::nullopt);  // the writer closes its clip before Stop returns
    return state_.stop;
  }
  bool IsRunning() override { return state_.running; }

  void Break() override {
    state_.Log("Graph.Break");
    state_.running = false;
    rendered_ = false;
    capture_rendered_ = false;
    state_.stream_runs = false;
    state_.next_path.reset();
  }
  void Release() override {
    state_.Log("Graph.Release");
    state_.running = false;
    rendered_ = false;
    capture_rendered_ = false;
    state_.stream_runs = false;
    state_.next_path.reset();
    video_.reset();
    has_audio_ = false;
  }

  std::vector<GraphEvent> TakeEvents() override {
    std::vector<GraphEvent> out(state_.events.begin(), state_.events.end());
    state_.events.clear();
    return out;
  }

  std::vector<std::string> VideoInputs() override { return state_.video_inputs; }
  std::optional<size_t> CurrentVideoInput() override {
    if (state_.video_inputs.empty()) return std::nullopt;
    return state_.video_input;
  }
  GraphResult SelectVideoInput(size_t index) override {
    state_.Log("Graph.SelectVideoInput " + std::to_string(index));
    if (state_.running || index >= state_.video_inputs.size()) return GraphResult::kFail;
    state_.video_input = index;
    return GraphResult::kOk;
  }

  // The audio pin's page over the state's format; a format set lands in the log.
  std::unique_ptr<IDeviceProperties> AudioPinProperties() override {
    if (!has_audio_ || !state_.audio_pin_page) return nullptr;
    return std::make_unique<AudioPinPage>(state_.audio_pin, [this](const AudioPinFormat& f) {
      if (state_.audio_pin_offered && !state_.audio_pin_offered(f)) return false;
      state_.Log("Graph.AudioPinFormat " + AudioPinCapsText(f));
      state_.audio_pin = f;
      return true;
    });
  }

  std::unique_ptr<IDeviceProperties> TvProperties(TvPage page) override {
    std::vector<DeviceProperty>& list =
        page == TvPage::kTuner ? state_.tuner_properties : state_.tv_audio_properties;
    if (!video_.has_value() || list.empty()) return nullptr;
    return std::make_unique<Properties>(state_, list);
  }

  // The scripted settings; setting one changes the state's copy and lands in the log.
  std::unique_ptr<IDeviceProperties> SourceProperties(DeviceKind kind) override {
    const bool video = kind == DeviceKind::kVideo;
    if (video ? !video_.has_value() : !has_audio_) return nullptr;
    return std::make_unique<Properties>(state_,
                                        video ? state_.video_properties : state_.audio_properties);
  }

 private:
  class Properties : public IDeviceProperties {
   public:
    Properties(FakeGraphState& state, std::vector<DeviceProperty>& list)
        : state_(state), list_(list) {}
    std::vector<DeviceProperty> Describe() override { return list_; }
    bool Set(std::string_view name, const PropertyValue& value) override {
      state_.Log("Graph.SetProperty " + std::string(name));
      for (DeviceProperty& p : list_) {
        if (p.name == name) {
          p.value = value;
          return true;
        }
      }
      return false;
    }

   private:
    FakeGraphState& state_;
    std::vector<DeviceProperty>& list_;
  };

  FakeGraphState& state_;
  std::optional<CaptureDevice> video_;
  bool has_audio_ = false;
  std::optional<CaptureCaps> current_;
  bool rendered_ = false;
  bool capture_rendered_ = false;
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
