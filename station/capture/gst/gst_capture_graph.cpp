#include "station/capture/gst/gst_capture_graph.h"
#include "station/capture/gst/gst_source_properties.h"
#include "station/capture/gst/v4l2_tuner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <utility>

namespace halv {

namespace {

// Names of the graph's own elements: a device called like one of them gets a suffix instead.
constexpr std::array<std::string_view, 29> kOwnNames{"SmartTee(1)",
                                                     "MJPG Decoder(1)",
                                                     "Color Converter",
                                                     "Sample Graber",
                                                     "Sample Graber Queue",
                                                     "Video Renderer(1)",
                                                     "Video Renderer Queue",
                                                     "Video Renderer Converter",
                                                     "Video Renderer Scaler",
                                                     "Video Source Format",
                                                     "Audio Converter",
                                                     "Audio Resampler",
                                                     "Live Sound Valve",
                                                     "DirectSound Renderer",
                                                     "Audio Null Sink",
                                                     "Audio Tee",
                                                     "Capture Queue",
                                                     "Capture Valve",
                                                     "Capture Converter",
                                                     "Video Compressor",
                                                     "Capture Video Sink",
                                                     "Capture Audio Queue",
                                                     "Capture Audio Converter",
                                                     "Capture Audio Resampler",
                                                     "Capture Audio Format",
                                                     "Capture Audio Valve",
                                                     "Audio Compressor",
                                                     "Capture Audio Sink",
                                                     "Capture Graph"};

// How long Run waits for a live pipeline to play (it needs the first frame from the camera),
// in steps so that an error reported meanwhile ends the wait early.
constexpr auto kRunWait = std::chrono::milliseconds(2500);
constexpr GstClockTime kRunStep = 50 * GST_MSECOND;
constexpr GstClockTime kStateQueryBound = 1000 * GST_MSECOND;

}  // namespace

std::unique_ptr<CCaptureGraphBuilderEx> CCaptureGraphBuilderEx::Create(SourceFactory sources,
                                                                       Callbacks callbacks) {
  if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return nullptr;
  return std::make_unique<GstCaptureGraph>(std::move(sources), std::move(callbacks));
}

GstCaptureGraph::GstCaptureGraph(SourceFactory sources, Callbacks callbacks)
    : sources_(std::move(sources)), callbacks_(std::move(callbacks)) {}

GstCaptureGraph::~GstCaptureGraph() { Release(); }

std::unique_ptr<IDeviceProperties> GstCaptureGraph::SourceProperties(DeviceKind kind) {
  GstElement* source = kind == DeviceKind::kVideo ? video_source_.get() : audio_source_.get();
  if (source == nullptr) return nullptr;
  return std::make_unique<GstSourceProperties>(source);
}

namespace {

// The device node of a V4L2 camera's source element; empty for other sources.
std::string V4l2NodeOf(GstElement* source) {
  if (source == nullptr) return {};
  GstElementFactory* factory = gst_element_get_factory(source);
  if (factory == nullptr || std::string_view(GST_OBJECT_NAME(factory)) != "v4l2src") return {};
  gchar* device = nullptr;
  g_object_get(source, "device", &device, nullptr);
  const gst::CharPtr owned(device);
  return device != nullptr ? std::string(device) : std::string();
}

}  // namespace

std::vector<std::string> GstCaptureGraph::VideoInputs() {
  const std::string node = V4l2NodeOf(video_source_.get());
  return node.empty() ? std::vector<std::string>{} : V4l2Node(node).Inputs();
}

std::unique_ptr<IDeviceProperties> GstCaptureGraph::TvProperties(TvPage page) {
  // The camera's tuner is asked about once, when it is chosen; a graph rebuilt around the same
  // camera takes the kept answer, and the page opens the node only when it is shown.
  const std::string node = V4l2NodeOf(video_source_.get());
  const TunerOffer offer = SharedTunerOffers().For(node);
  if (!(page == TvPage::kTuner ? offer.tuner : offer.tv_audio)) return nullptr;
  return std::make_unique<V4l2TvProperties>(node, page);
}

std::optional<size_t> GstCaptureGraph::CurrentVideoInput() {
  const std::string node = V4l2NodeOf(video_source_.get());
  return node.empty() ? std::nullopt : V4l2Node(node).CurrentInput();
}

GraphResult GstCaptureGraph::SelectVideoInput(size_t index) {
  // The driver refuses another input while it streams.
  if (!IsStopped()) return GraphResult::kFail;
  const std::string node = V4l2NodeOf(video_source_.get());
  if (node.empty()) return GraphResult::kFail;
  return V4l2Node(node).SelectInput(index) ? GraphResult::kOk : GraphResult::kFail;
}

GraphResult GstCaptureGraph::SetFiltergraph() {
  Release();
  pipeline_ = gst::AdoptElement(gst_pipeline_new("Capture Graph"));
  if (!pipeline_) return GraphResult::kFail;
  // Reports are taken as they are posted and kept in our own bounded queue; nothing is ever
  // left on the bus, which nobody pops.
  gst::BusPtr bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline_.get())));
  gst_bus_set_sync_handler(bus.get(), &GstCaptureGraph::OnPipelineBusMessage, this, nullptr);
  return GraphResult::kOk;
}

GstElement* GstCaptureGraph::Adopt(gst::ElementPtr element, std::vector<gst::ElementPtr>& owner) {
  if (!element || !pipeline_) return nullptr;
  if (!gst_bin_add(GST_BIN(pipeline_.get()), element.get())) return nullptr;
  owner.push_back(std::move(element));
  return owner.back().get();
}

void GstCaptureGraph::RemoveAll(std::vector<gst::ElementPtr>& owner) {
  for (auto& element : owner) {
    if (pipeline_ && GST_OBJECT_PARENT(element.get()) == GST_OBJECT(pipeline_.get())) {
      gst_element_set_state(element.get(), GST_STATE_NULL);
      gst_bin_remove(GST_BIN(pipeline_.get()), element.get());
    }
  }
  owner.clear();
}

std::string GstCaptureGraph::FreeName(const std::string& wanted, const char* fallback) const {
  const std::string base = wanted.empty() ? std::string(fallback) : wanted;
  auto taken = [this](const std::string& name) {
    if (std::find(kOwnNames.begin(), kOwnNames.end(), name) != kOwnNames.end()) return true;
    gst::ElementPtr found(gst_bin_get_by_name(GST_BIN(pipeline_.get()), name.c_str()));
    return found != nullptr;
  };
  std::string name = base;
  for (int n = 2; taken(name); ++n) name = base + " (" + std::to_string(n) + ")";
  return name;
}

gst::ElementPtr GstCaptureGraph::AddSource(const CaptureDevice& device, const char* fallback_name) {
  if (!pipeline_ || !sources_) return nullptr;
  gst::ElementPtr source = gst::AdoptElement(sources_(device));
  if (!source) return nullptr;
  // Two devices may share a display name (a webcam and its microphone); the second gets a suffix.
  const std::string name = FreeName(device.name, fallback_name);
  if (!gst_element_set_name(source.get(), name.c_str())) return nullptr;
  if (!gst_bin_add(GST_BIN(pipeline_.get()), source.get())) return nullptr;
  return source;
}

GraphResult GstCaptureGraph::AddVideoSource(const CaptureDevice& device) {
  if (video_source_) return GraphResult::kFail;
  gst::ElementPtr source = AddSource(device, "Video Capture");
  if (!source) return GraphResult::kFail;
  gst::ElementPtr filter = gst::MakeElement("capsfilter", "Video Source Format");
  if (!filter || !gst_bin_add(GST_BIN(pipeline_.get()), filter.get()) ||
      !gst_element_link(source.get(), filter.get())) {
    if (filter && GST_OBJECT_PARENT(filter.get()) != nullptr)
      gst_bin_remove(GST_BIN(pipeline_.get()), filter.get());
    gst_bin_remove(GST_BIN(pipeline_.get()), source.get());
    return GraphResult::kFail;
  }
  video_source_ = std::move(source);
  video_format_filter_ = std::move(filter);
  video_device_ = device;
  chosen_caps_.reset();
  SetWatchedSources(video_source_.get(), audio_source_.get());
  return GraphResult::kOk;
}

GraphResult GstCaptureGraph::AddAudioSource(const CaptureDevice& device) {
  if (audio_source_) return GraphResult::kFail;
  gst::ElementPtr source = AddSource(device, "Audio Capture");
  if (!source) return GraphResult::kFail;
  audio_source_ = std::move(source);
  SetWatchedSources(video_source_.get(), audio_source_.get());
  return GraphResult::kOk;
}

std::optional<CaptureCaps> GstCaptureGraph::CurrentFormat() const {
  if (!video_source_ || !video_device_) return std::nullopt;
  if (chosen_caps_) return chosen_caps_;
  if (video_device_->caps.empty()) return std::nullopt;
  return video_device_->caps.front();
}

GraphResult GstCaptureGraph::SetFormat(const CaptureCaps& caps) {
  if (!video_source_ || !video_device_) return GraphResult::kFail;
  // The format is fixed into the graph when the preview is rendered; a rendered graph is torn
  // down (Break) before it takes another.
  if (!video_branch_.empty()) return GraphResult::kFail;
  const auto& offered = video_device_->caps;
  if (std::find(offered.begin(), offered.end(), caps) == offered.end()) return GraphResult::kFail;
  chosen_caps_ = caps;
  return GraphResult::kOk;
}

bool GstCaptureGraph::IsStopped() const {
  if (!pipeline_) return true;
  GstState current = GST_STATE_NULL;
  GstState pending = GST_STATE_VOID_PENDING;
  gst_element_get_state(pipeline_.get(), &current, &pending, 0);
  return current <= GST_STATE_READY && pending == GST_STATE_VOID_PENDING;
}

GraphResult GstCaptureGraph::Run() {
  if (!pipeline_) return GraphResult::kFail;
  PrepareIdleAudio();
  const uint64_t errors_before = errors_seen_.load();
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    return GraphResult::kFail;
  }
  const auto deadline = std::chrono::steady_clock::now() + kRunWait;
  GstStateChangeReturn ret = GST_STATE_CHANGE_ASYNC;
  while (ret == GST_STATE_CHANGE_ASYNC && errors_seen_.load() == errors_before &&
         std::chrono::steady_clock::now() < deadline) {
    ret = gst_element_get_state(pipeline_.get(), nullptr, nullptr, kRunStep);
    if (ret == GST_STATE_CHANGE_FAILURE && !StateChangeFailed(pipeline_.get())) {
      ret = GST_STATE_CHANGE_ASYNC;
    }
  }
  // A live pipeline does not preroll: that is success. A failed state change, or an error while
  // starting (a format the camera refuses, a device that went away), is not.
  if (ret == GST_STATE_CHANGE_FAILURE || errors_seen_.load() != errors_before) {
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    return GraphResult::kFail;
  }
  // Still waiting for the first frame: the pipeline is going, the camera is slow.
  return ret == GST_STATE_CHANGE_ASYNC ? GraphResult::kOkNotExact : GraphResult::kOk;
}

GraphResult GstCaptureGraph::Stop() {
  if (!pipeline_) return GraphResult::kOk;
  const bool stopped =
      gst_element_set_state(pipeline_.get(), GST_STATE_NULL) != GST_STATE_CHANGE_FAILURE;
  // The clip is complete on disk, and among the closed clips, before Stop returns.
  if (recorder_) recorder_->CloseClipAndWait();
  return stopped ? GraphResult::kOk : GraphResult::kFail;
}

bool GstCaptureGraph::StateChangeFailed(GstElement* element) {
  // A signal delivered to the waiting thread (SIGTERM at a bad moment) wakes the wait early, and
  // gst_element_get_state then answers FAILURE although nothing failed; the element's own last
  // state-change result tells the two apart.
  GST_OBJECT_LOCK(element);
  const GstStateChangeReturn last = GST_STATE_RETURN(element);
  GST_OBJECT_UNLOCK(element);
  return last == GST_STATE_CHANGE_FAILURE;
}

bool GstCaptureGraph::IsRunning() {
  if (!pipeline_) return false;
  GstState current = GST_STATE_NULL;
  GstStateChangeReturn ret =
      gst_element_get_state(pipeline_.get(), &current, nullptr, kStateQueryBound);
  if (ret == GST_STATE_CHANGE_FAILURE && !StateChangeFailed(pipeline_.get())) {
    ret = gst_element_get_state(pipeline_.get(), &current, nullptr, 0);
  }
  return ret != GST_STATE_CHANGE_FAILURE && current == GST_STATE_PLAYING;
}

void GstCaptureGraph::Break() {
  if (!pipeline_) return;
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  RemoveRecording();
  DropOverlaySink();
  RemoveAll(video_branch_);
  RemoveAll(sound_branch_);
  RemoveAll(idle_audio_);
  RemoveAll(audio_tee_);
  valve_ = nullptr;
  grabber_format_.reset();
  grabber_gst_format_ = GST_VIDEO_FORMAT_UNKNOWN;
}

void GstCaptureGraph::Release() {
  if (!pipeline_) return;
  Break();
  SetWatchedSources(nullptr, nullptr);
  gst::BusPtr bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline_.get())));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  audio_output_.reset();
  audio_source_.reset();
  video_format_filter_.reset();
  video_source_.reset();
  video_device_.reset();
  chosen_caps_.reset();
  pipeline_.reset();  // the pipeline drops its children with it
  grabber_frame_.clear();
  grabber_frame_.shrink_to_fit();
}

}  // namespace halv
