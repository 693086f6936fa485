// The capture graph's recording branch: the compressors and their quality, the valves that hold
// and run the recording, the app sinks of the compressed pictures and sound, and the clip
// recorder that writes them into clips.
//
//   SmartTee(1) ! Capture Queue (leaky) ! Capture Valve ! Capture Converter ! Video Compressor
//     ! Capture Video Sink
//   audio source ! Audio Tee ! Capture Audio Queue (leaky) ! Capture Audio Converter
//     ! Capture Audio Resampler ! Capture Audio Format ! Capture Audio Valve
//     [! Audio Compressor] ! Capture Audio Sink
//
// With a compressor the sound is made 16-bit 8000 Hz mono for it; without one (PCM) it keeps the
// source's own rate and channels, only its samples made 8- or 16-bit as a clip can hold them.
#include <cmath>
#include <utility>

#include "media/compressor_catalog.h"
#include "station/capture/gst/gst_capture_graph.h"

namespace halv {

namespace {

// Raw pictures and sound waiting for the encoder: a busy encoder loses pictures here rather than
// holding up the tee and the live picture with it.
constexpr guint kQueuedPictures = 30;
constexpr guint64 kQueuedSound = 2 * GST_SECOND;
// Compressed pictures and sound the app sinks hold for the recorder's thread.
constexpr guint kSinkPictures = 64;
constexpr guint kSinkSound = 256;

gst::ElementPtr LeakyQueue(const char* name, guint buffers, guint64 time) {
  gst::ElementPtr queue = gst::MakeElement("queue", name);
  if (queue) {
    g_object_set(queue.get(), "max-size-buffers", buffers, "max-size-bytes", 0u, "max-size-time",
                 time, nullptr);
    gst_util_set_object_arg(G_OBJECT(queue.get()), "leaky", "downstream");
  }
  return queue;
}

gst::ElementPtr Valve(const char* name, bool drop) {
  gst::ElementPtr valve = gst::MakeElement("valve", name);
  if (valve) {
    g_object_set(valve.get(), "drop", drop ? TRUE : FALSE, nullptr);
    // Caps and segments pass while it holds, so the encoder is ready when it opens.
    gst_util_set_object_arg(G_OBJECT(valve.get()), "drop-mode", "forward-sticky-events");
  }
  return valve;
}

gst::ElementPtr RecordSink(const char* name, guint buffers) {
  gst::ElementPtr sink = gst::MakeElement("appsink", name);
  if (sink) {
    // Never waits for the clock nor for a first buffer: a held branch must not keep the
    // pipeline from playing.
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, "max-buffers", buffers, "drop", FALSE,
                 "emit-signals", FALSE, "enable-last-sample", FALSE, nullptr);
  }
  return sink;
}

// The encoder's quality property when it is a writable double or integer with a range: its type
// and bounds. A double is taken as it is; an integer is mapped onto 0..1 between its bounds.
struct QualityProperty {
  GType type = G_TYPE_INVALID;
  double lowest = 0;
  double highest = 0;
};

std::optional<QualityProperty> FindQualityProperty(GstElement* encoder) {
  if (encoder == nullptr) return std::nullopt;
  auto* property = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), "quality");
  if (property == nullptr || (property->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE)
    return std::nullopt;
  const GType type = property->value_type;
  if (type != G_TYPE_DOUBLE && type != G_TYPE_INT) return std::nullopt;
  // The bounds: the property clamps the extremes of its type into its range.
  const auto clamped = [property, type](bool high) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, type);
    if (type == G_TYPE_DOUBLE)
      g_value_set_double(&value, high ? G_MAXDOUBLE : -G_MAXDOUBLE);
    else
      g_value_set_int(&value, high ? G_MAXINT : G_MININT);
    g_param_value_validate(property, &value);
    const double bound =
        type == G_TYPE_DOUBLE ? g_value_get_double(&value) : g_value_get_int(&value);
    g_value_unset(&value);
    return bound;
  };
  const QualityProperty quality{type, clamped(false), clamped(true)};
  if (!(quality.highest > quality.lowest)) return std::nullopt;
  return quality;
}

// What the audio compressors take: 16-bit 8000 Hz mono.
GstCaps* CompressorInputCaps() {
  return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                             8000, "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING,
                             "interleaved", nullptr);
}

// Uncompressed sound as the source gives it: any rate and channel count a clip can hold, the
// samples 16-bit (or 8-bit when the source has those); a source within these passes unchanged.
GstCaps* PcmCaps() {
  return gst_caps_from_string(
      "audio/x-raw, format=(string){ S16LE, U8 }, layout=(string)interleaved, "
      "rate=(int)[ 1000, 192000 ], channels=(int)[ 1, 8 ]");
}

}  // namespace

GraphResult GstCaptureGraph::AddVideoCompressor(const std::string& long_name) {
  if (!pipeline_ || video_encoder_ != nullptr) return GraphResult::kFail;
  gst::ElementPtr made =
      gst::MakeCompressor(gst::CompressorKind::kVideo, long_name, "Video Compressor");
  if (!made) return GraphResult::kFail;
  video_encoder_ = Adopt(std::move(made), record_video_branch_);
  return video_encoder_ != nullptr ? GraphResult::kOk : GraphResult::kNotAdded;
}

GraphResult GstCaptureGraph::AddAudioCompressor(const std::string& long_name) {
  if (!pipeline_ || audio_compressor_chosen_) return GraphResult::kFail;
  if (long_name.empty() || long_name == gst::kPcmCompressor) {
    audio_compressor_chosen_ = true;  // uncompressed
    return GraphResult::kOk;
  }
  gst::ElementPtr made =
      gst::MakeCompressor(gst::CompressorKind::kAudio, long_name, "Audio Compressor");
  if (!made) return GraphResult::kFail;
  audio_encoder_ = Adopt(std::move(made), record_audio_branch_);
  audio_compressor_chosen_ = audio_encoder_ != nullptr;
  return audio_encoder_ != nullptr ? GraphResult::kOk : GraphResult::kNotAdded;
}

std::optional<double> GstCaptureGraph::VideoQuality() {
  const std::optional<QualityProperty> property = FindQualityProperty(video_encoder_);
  if (!property) return std::nullopt;
  if (property->type == G_TYPE_DOUBLE) {
    double quality = 0;
    g_object_get(video_encoder_, "quality", &quality, nullptr);
    return quality;
  }
  int value = 0;
  g_object_get(video_encoder_, "quality", &value, nullptr);
  return (value - property->lowest) / (property->highest - property->lowest);
}

GraphResult GstCaptureGraph::SetVideoQuality(double quality) {
  const std::optional<QualityProperty> property = FindQualityProperty(video_encoder_);
  if (!property || !std::isfinite(quality) || quality < 0 || quality > 1) return GraphResult::kFail;
  if (property->type == G_TYPE_DOUBLE) {
    if (quality < property->lowest || quality > property->highest) return GraphResult::kFail;
    g_object_set(video_encoder_, "quality", quality, nullptr);
    return GraphResult::kOk;
  }
  const int value = static_cast<int>(
      std::lround(property->lowest + quality * (property->highest - property->lowest)));
  g_object_set(video_encoder_, "quality", value, nullptr);
  return GraphResult::kOk;
}

GraphResult GstCaptureGraph::RenderCaptureVideo() {
  if (!pipeline_ || video_encoder_ == nullptr || capture_video_sink_ != nullptr || !IsStopped())
    return GraphResult::kFail;
  gst::ElementPtr tee(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "SmartTee(1)"));
  if (!tee) return GraphResult::kFail;  // the preview is rendered first

  GstElement* queue =
      Adopt(LeakyQueue("Capture Queue", kQueuedPictures, guint64{0}), record_video_branch_);
  GstElement* valve = Adopt(Valve("Capture Valve", !capture_running_), record_video_branch_);
  GstElement* converter =
      Adopt(gst::MakeElement("videoconvert", "Capture Converter"), record_video_branch_);
  GstElement* sink = Adopt(RecordSink("Capture Video Sink", kSinkPictures), record_video_branch_);
  if (queue == nullptr || valve == nullptr || converter == nullptr || sink == nullptr ||
      !gst_element_link_many(tee.get(), queue, valve, converter, video_encoder_, sink, nullptr)) {
    RemoveAll(record_video_branch_);
    video_encoder_ = nullptr;
    return GraphResult::kFail;
  }
  capture_video_valve_ = valve;
  capture_video_sink_ = sink;
  recorder_ = std::make_unique<gst::ClipRecorder>(
      valve, GST_APP_SINK(sink),
      capture_audio_sink_ != nullptr ? GST_APP_SINK(capture_audio_sink_) : nullptr, clip_limits_,
      [this](ClipResult clip) { OnClipClosed(std::move(clip)); });
  return GraphResult::kOk;
}

GraphResult GstCaptureGraph::RenderCaptureAudio() {
  if (!pipeline_ || !audio_source_ || capture_audio_sink_ != nullptr || !IsStopped())
    return GraphResult::kFail;
  GstElement* outlet = AudioOutlet();
  if (outlet == nullptr) return GraphResult::kFail;

  gst::CapsPtr caps(audio_encoder_ != nullptr ? CompressorInputCaps() : PcmCaps());
  GstElement* queue =
      Adopt(LeakyQueue("Capture Audio Queue", 0u, kQueuedSound), record_audio_branch_);
  GstElement* converter =
      Adopt(gst::MakeElement("audioconvert", "Capture Audio Converter"), record_audio_branch_);
  GstElement* resampler =
      Adopt(gst::MakeElement("audioresample", "Capture Audio Resampler"), record_audio_branch_);
  GstElement* format =
      Adopt(gst::MakeElement("capsfilter", "Capture Audio Format"), record_audio_branch_);
  GstElement* valve = Adopt(Valve("Capture Audio Valve", !capture_running_), record_audio_branch_);
  GstElement* sink = Adopt(RecordSink("Capture Audio Sink", kSinkSound), record_audio_branch_);
  bool ok = caps && queue != nullptr && converter != nullptr && resampler != nullptr &&
            format != nullptr && valve != nullptr && sink != nullptr;
  if (ok) {
    g_object_set(format, "caps", caps.get(), nullptr);
    ok = gst_element_link_many(outlet, queue, converter, resampler, format, valve, nullptr) &&
         (audio_encoder_ != nullptr ? gst_element_link_many(valve, audio_encoder_, sink, nullptr)
                                    : gst_element_link(valve, sink));
  }
  if (!ok) {
    RemoveAll(record_audio_branch_);
    audio_encoder_ = nullptr;
    audio_compressor_chosen_ = false;
    return GraphResult::kFail;
  }
  capture_audio_valve_ = valve;
  capture_audio_sink_ = sink;
  if (recorder_) recorder_->AttachAudio(GST_APP_SINK(sink));
  return GraphResult::kOk;
}

GraphResult GstCaptureGraph::ControlStream(bool run) {
  if (capture_video_valve_ == nullptr && capture_audio_valve_ == nullptr) return GraphResult::kFail;
  capture_running_ = run;
  for (GstElement* valve : {capture_video_valve_, capture_audio_valve_})
    if (valve != nullptr) g_object_set(valve, "drop", run ? FALSE : TRUE, nullptr);
  if (recorder_) {
    if (run)
      recorder_->RequestKeyPicture();
    else
      recorder_->CloseClip();
  }
  return GraphResult::kOk;
}

GraphResult GstCaptureGraph::SetOutputFileName(const std::string& path) {
  if (!recorder_ || path.empty()) return GraphResult::kFail;
  recorder_->SetOutput(path);
  return GraphResult::kOk;
}

void GstCaptureGraph::OnClipClosed(ClipResult clip) {
  {
    std::lock_guard lock(clips_mutex_);
    closed_clips_.push_back(std::move(clip));
  }
  if (callbacks_.on_graph_event) callbacks_.on_graph_event();
}

std::vector<ClosedClip> GstCaptureGraph::TakeClosedClips() {
  std::lock_guard lock(clips_mutex_);
  std::vector<ClosedClip> taken(std::make_move_iterator(closed_clips_.begin()),
                                std::make_move_iterator(closed_clips_.end()));
  closed_clips_.clear();
  return taken;
}

bool GstCaptureGraph::QueueClipJournal(const std::string& path,
                                       std::optional<ClipEventJournal> journal, bool new_clip) {
  if (!recorder_) return false;
  if (new_clip)
    recorder_->NewClipJournal(path, std::move(journal));
  else if (journal)
    recorder_->Journal(path, std::move(*journal));
  return true;
}

void GstCaptureGraph::RemoveRecording() {
  recorder_.reset();  // closes an open clip, reported as closed
  RemoveAll(record_video_branch_);
  RemoveAll(record_audio_branch_);
  video_encoder_ = audio_encoder_ = nullptr;
  audio_compressor_chosen_ = false;
  capture_video_valve_ = capture_audio_valve_ = nullptr;
  capture_video_sink_ = capture_audio_sink_ = nullptr;
  capture_running_ = true;
}

}  // namespace halv
