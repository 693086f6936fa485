// The sound side of the capture graph: the tee behind the audio source, live sound from it to
// the sound output behind a valve, and the null sink that lets an audio source run without live
// sound. The recording branch takes its sound from the same tee.
#include "station/capture/gst/gst_capture_graph.h"

#include "media/sound_output.h"

namespace halv {

namespace {

constexpr const char* kOutputName = "DirectSound Renderer";

bool HasProperty(GstElement* element, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// Whether the source can give `wanted`: the formats its output offers meet it. A device source
// (alsasrc, pulsesrc) names the device's formats only while the device is open, and only its
// generic ones before: a stopped source is opened (READY) for the question and closed again. A
// source that cannot tell (no pad, the device does not open) is taken at its word.
bool SourceOffers(GstElement* source, const GstCaps* wanted) {
  const gst::PadPtr pad(gst_element_get_static_pad(source, "src"));
  if (!pad) return true;
  GST_OBJECT_LOCK(source);
  const bool stopped = GST_STATE(source) < GST_STATE_READY;
  GST_OBJECT_UNLOCK(source);
  if (stopped && gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(source, GST_STATE_NULL);
    return true;
  }
  const gst::CapsPtr offered(gst_pad_query_caps(pad.get(), nullptr));
  if (stopped) gst_element_set_state(source, GST_STATE_NULL);
  return !offered || gst_caps_can_intersect(offered.get(), wanted);
}

}  // namespace

GraphResult GstCaptureGraph::RenderLiveSound() {
  if (!pipeline_ || !audio_source_) return GraphResult::kFail;
  if (valve_ != nullptr) return GraphResult::kOk;
  // Links change only while the pipeline is stopped (live sound is switched around a stop).
  if (!IsStopped()) return GraphResult::kFail;
  RemoveAll(idle_audio_);

  if (!audio_output_) {
    audio_output_ = callbacks_.make_sound_output ? gst::AdoptElement(callbacks_.make_sound_output())
                                                 : gst::SystemSoundOutput(kOutputName);
    if (!audio_output_) return GraphResult::kNoSoundOutput;
    gst_object_set_name(GST_OBJECT(audio_output_.get()), kOutputName);
    if (!gst_bin_add(GST_BIN(pipeline_.get()), audio_output_.get())) {
      audio_output_.reset();
      return GraphResult::kFail;
    }
  }
  gst_element_set_locked_state(audio_output_.get(), FALSE);

  GstElement* converter = Adopt(gst::MakeElement("audioconvert", "Audio Converter"), sound_branch_);
  GstElement* resampler =
      Adopt(gst::MakeElement("audioresample", "Audio Resampler"), sound_branch_);
  GstElement* valve = Adopt(gst::MakeElement("valve", "Live Sound Valve"), sound_branch_);
  if (valve != nullptr) {
    g_object_set(valve, "drop", FALSE, nullptr);
    // While closed the valve passes time on as gaps, so the sound output still reaches the
    // playing state and the rest of the graph with it; plain dropping would hold it back.
    if (HasProperty(valve, "drop-mode"))
      gst_util_set_object_arg(G_OBJECT(valve), "drop-mode", "transform-to-gap");
  }
  GstElement* outlet = AudioOutlet();
  if (outlet == nullptr || converter == nullptr || resampler == nullptr || valve == nullptr ||
      !gst_element_link_many(outlet, converter, resampler, valve, audio_output_.get(), nullptr)) {
    RemoveAll(sound_branch_);
    return GraphResult::kFail;
  }
  valve_ = valve;
  return GraphResult::kOk;
}

GraphResult GstCaptureGraph::SetLiveSoundConnected(bool connected) {
  if (valve_ == nullptr) return GraphResult::kFail;
  g_object_set(valve_, "drop", connected ? FALSE : TRUE, nullptr);
  return GraphResult::kOk;
}

void GstCaptureGraph::PrepareIdleAudio() {
  if (audio_output_ && valve_ == nullptr) {
    // Kept across a tear-down but linked to nothing: it would wait for data forever.
    gst_element_set_locked_state(audio_output_.get(), TRUE);
    gst_element_set_state(audio_output_.get(), GST_STATE_NULL);
  }
  if (!audio_source_ || valve_ != nullptr || !idle_audio_.empty()) return;
  gst::ElementPtr sink = gst::MakeElement("fakesink", "Audio Null Sink");
  if (!sink) return;
  g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
  GstElement* added = Adopt(std::move(sink), idle_audio_);
  GstElement* outlet = AudioOutlet();
  if (added == nullptr || outlet == nullptr || !gst_element_link(outlet, added))
    RemoveAll(idle_audio_);
}

GstElement* GstCaptureGraph::AudioOutlet() {
  if (!audio_tee_.empty()) return audio_tee_.front().get();
  if (!pipeline_ || !audio_source_) return nullptr;
  gst::ElementPtr tee = gst::MakeElement("tee", "Audio Tee");
  if (!tee) return nullptr;
  // A branch taken away (the null sink when live sound comes) leaves its pad unlinked; the
  // others go on.
  g_object_set(tee.get(), "allow-not-linked", TRUE, nullptr);
  GstElement* added = Adopt(std::move(tee), audio_tee_);
  // The source's format as the audio capture pin's page asks it, for every branch alike.
  GstElement* filter = Adopt(gst::MakeElement("capsfilter", "Audio Capture Format"), audio_tee_);
  gst::CapsPtr caps(gst_caps_from_string(AudioPinCapsText(audio_pin_format_).c_str()));
  if (filter != nullptr && caps) g_object_set(filter, "caps", caps.get(), nullptr);
  if (added == nullptr || filter == nullptr || !caps ||
      !gst_element_link_many(audio_source_.get(), filter, added, nullptr)) {
    RemoveAll(audio_tee_);
    return nullptr;
  }
  return added;
}

std::unique_ptr<IDeviceProperties> GstCaptureGraph::AudioPinProperties() {
  if (!audio_source_) return nullptr;
  return std::make_unique<AudioPinPage>(audio_pin_format_, [this](const AudioPinFormat& format) {
    gst::CapsPtr caps(gst_caps_from_string(AudioPinCapsText(format).c_str()));
    // A format the device does not give would stop the sound at the next start: refused here.
    if (!caps || !SourceOffers(audio_source_.get(), caps.get())) return false;
    audio_pin_format_ = format;
    if (audio_tee_.size() > 1) g_object_set(audio_tee_[1].get(), "caps", caps.get(), nullptr);
    return true;
  });
}

}  // namespace halv
