#include "media/clip_recorder.h"

#include <gst/video/video.h>

#include <algorithm>
#include <utility>

#include "media/compressor_catalog.h"

namespace halv::gst {

namespace {

constexpr const char* kOutputMark = "halv-clip-output";
constexpr int64_t kSecond = 1000000000;
// How far one stream may run ahead while the recorder waits for the other to catch up (so sound
// and pictures are put in timestamp order), and how long a stream counts as flowing after its
// last sample.
constexpr int64_t kMaxLead = kSecond;
constexpr auto kIdleAfter = std::chrono::milliseconds(300);
constexpr auto kPollEvery = std::chrono::milliseconds(50);

// The running time of a sample's buffer; none without a timestamp.
std::optional<int64_t> RunningTime(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return std::nullopt;
  const GstSegment* segment = gst_sample_get_segment(sample);
  GstClockTime t = GST_BUFFER_PTS(buffer);
  if (segment != nullptr && segment->format == GST_FORMAT_TIME) {
    t = gst_segment_to_running_time(segment, GST_FORMAT_TIME, t);
    if (!GST_CLOCK_TIME_IS_VALID(t)) return std::nullopt;
  }
  if (t > static_cast<GstClockTime>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(t);
}

// Bytes of `format`'s sound that last `ns`, in whole blocks.
size_t SoundBytesFor(const AviAudioFormat& format, int64_t ns) {
  if (ns <= 0 || format.nBlockAlign == 0) return 0;
  const guint64 bytes =
      gst_util_uint64_scale(static_cast<guint64>(ns), format.nAvgBytesPerSec, kSecond);
  return static_cast<size_t>(bytes - bytes % format.nBlockAlign);
}

}  // namespace

int64_t ClipRecorder::AudioItem::End() const {
  if (format.nAvgBytesPerSec == 0) return ts;
  return ts +
         static_cast<int64_t>(gst_util_uint64_scale(bytes.size(), kSecond, format.nAvgBytesPerSec));
}

ClipRecorder::ClipRecorder(GstElement* video_valve, GstAppSink* video_sink, GstAppSink* audio_sink,
                           ClipDiskWriter::Limits limits, ClipDiskWriter::ClosedCallback on_closed)
    : video_valve_(video_valve),
      video_sink_(video_sink),
      audio_sink_(nullptr),
      disk_(limits, std::move(on_closed)) {
  valve_pad_.reset(gst_element_get_static_pad(video_valve_, "src"));
  if (valve_pad_) {
    probe_id_ = gst_pad_add_probe(valve_pad_.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                  &ClipRecorder::OnValveBuffer, this, nullptr);
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &ClipRecorder::OnSample;
  callbacks.new_event = &ClipRecorder::OnEvent;
  gst_app_sink_set_callbacks(video_sink_, &callbacks, this, nullptr);
  thread_ = std::thread([this] { Run(); });
  if (audio_sink != nullptr) AttachAudio(audio_sink);
}

void ClipRecorder::AttachAudio(GstAppSink* audio_sink) {
  if (audio_sink == nullptr || audio_sink_.load() != nullptr) return;
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &ClipRecorder::OnSample;
  callbacks.new_event = &ClipRecorder::OnEvent;
  gst_app_sink_set_callbacks(audio_sink, &callbacks, this, nullptr);
  audio_sink_ = audio_sink;
}

ClipRecorder::~ClipRecorder() {
  if (probe_id_ != 0) gst_pad_remove_probe(valve_pad_.get(), probe_id_);
  GstAppSinkCallbacks none{};
  gst_app_sink_set_callbacks(video_sink_, &none, nullptr, nullptr);
  if (GstAppSink* audio = audio_sink_.load())
    gst_app_sink_set_callbacks(audio, &none, nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // What reached the recorder still belongs to the clip.
  Process(true);
  EndClip(std::nullopt);
}

void ClipRecorder::SetOutput(const std::string& path) {
  {
    std::lock_guard lock(output_mutex_);
    pending_output_ = path;
  }
  output_waiting_ = true;
}

void ClipRecorder::RequestKeyPicture() { key_wanted_ = true; }

void ClipRecorder::CloseClip() {
  {
    std::lock_guard lock(mutex_);
    ++close_requests_;
    woken_ = true;
  }
  wake_.notify_all();
}

void ClipRecorder::CloseClipAndWait() {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = ++close_requests_;
    woken_ = true;
  }
  wake_.notify_all();
  {
    std::unique_lock lock(mutex_);
    closed_.wait(lock, [&] { return closes_done_ >= ticket || stopping_; });
  }
  disk_.Drain();
}

GstPadProbeReturn ClipRecorder::OnValveBuffer(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  auto* self = static_cast<ClipRecorder*>(data);
  std::optional<std::string> output;
  if (self->output_waiting_.exchange(false)) {
    std::lock_guard lock(self->output_mutex_);
    output = self->pending_output_;
  }
  const bool key = self->key_wanted_.exchange(false) || output.has_value();
  if (output) {
    GstStructure* mark =
        gst_structure_new(kOutputMark, "path", G_TYPE_STRING, output->c_str(), nullptr);
    gst_pad_push_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, mark));
  }
  if (key) {
    // Travels with the picture, so it is this picture the encoder codes as a key picture.
    gst_pad_push_event(
        pad, gst_video_event_new_downstream_force_key_unit(GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                                           GST_CLOCK_TIME_NONE, TRUE, 0));
  }
  return GST_PAD_PROBE_OK;
}

GstFlowReturn ClipRecorder::OnSample(GstAppSink*, gpointer self) {
  static_cast<ClipRecorder*>(self)->Wake();
  return GST_FLOW_OK;
}

gboolean ClipRecorder::OnEvent(GstAppSink*, gpointer self) {
  static_cast<ClipRecorder*>(self)->Wake();
  return FALSE;  // left in the sink's queue, to be pulled in order
}

void ClipRecorder::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void ClipRecorder::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kPollEvery, [this] { return woken_ || stopping_; });
    woken_ = false;
    const uint64_t closes = close_requests_;
    const bool close = closes != closes_done_;
    lock.unlock();
    PullAll();
    // A close takes everything that reached the recorder before it into the clip.
    Process(close);
    if (close) {
      EndClip(std::nullopt);
      video_.clear();
      audio_.clear();
      dropping_ = false;
    }
    lock.lock();
    if (close) {
      closes_done_ = closes;
      closed_.notify_all();
    }
  }
  closes_done_ = close_requests_;
  closed_.notify_all();
}

void ClipRecorder::PullAll() {
  const auto now = std::chrono::steady_clock::now();
  while (GstMiniObject* object = gst_app_sink_try_pull_object(video_sink_, 0)) {
    if (GST_IS_EVENT(object)) {
      GstEvent* event = GST_EVENT_CAST(object);
      const GstStructure* s = gst_event_get_structure(event);
      if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM && s != nullptr &&
          gst_structure_has_name(s, kOutputMark)) {
        const char* path = gst_structure_get_string(s, "path");
        if (path != nullptr) video_.push_back({std::string(path), nullptr, 0, false});
      }
      gst_mini_object_unref(object);
      continue;
    }
    if (!GST_IS_SAMPLE(object)) {
      gst_mini_object_unref(object);
      continue;
    }
    SamplePtr sample(GST_SAMPLE_CAST(object));
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer == nullptr) continue;
    const int64_t last = video_.empty() ? 0 : video_.back().ts;
    const int64_t ts = RunningTime(sample.get()).value_or(last);
    const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    video_.push_back({std::nullopt, std::move(sample), ts, key});
  }
  GstAppSink* audio_sink = audio_sink_.load();
  if (audio_sink == nullptr) return;
  while (GstMiniObject* object = gst_app_sink_try_pull_object(audio_sink, 0)) {
    audio_seen_ = now;
    if (!GST_IS_SAMPLE(object)) {
      gst_mini_object_unref(object);
      continue;
    }
    SamplePtr sample(GST_SAMPLE_CAST(object));
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (caps == nullptr || buffer == nullptr) continue;
    if (!audio_caps_ || !gst_caps_is_equal(caps, audio_caps_.get())) {
      audio_caps_.reset(gst_caps_ref(caps));
      audio_format_ = AviAudioFormatForCaps(caps);
    }
    if (!audio_format_ || gst_buffer_get_size(buffer) > kMaxSoundBytes) continue;
    BufferMap map(buffer, GST_MAP_READ);
    if (!map.ok()) continue;
    const auto bytes = map.bytes();
    // Whole blocks only: a fraction of one would shift every later sample.
    const size_t whole = bytes.size() - bytes.size() % audio_format_->nBlockAlign;
    if (whole == 0) continue;
    const int64_t last = audio_.empty() ? 0 : audio_.back().End();
    AudioItem item;
    item.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    item.ts = RunningTime(sample.get()).value_or(last);
    item.format = *audio_format_;
    audio_.push_back(std::move(item));
  }
}

void ClipRecorder::Process(bool everything) {
  const auto now = std::chrono::steady_clock::now();
  for (;;) {
    if (!video_.empty() && video_.front().output) {
      armed_ = std::move(video_.front().output);
      video_.pop_front();
      continue;
    }
    const bool have_video = !video_.empty();
    const bool have_audio = !audio_.empty();
    if (have_video && have_audio) {
      // Sound before a picture of the same time: a split at that picture cuts the sound first.
      if (audio_.front().ts < video_.front().ts)
        ProcessAudio();
      else
        ProcessVideo();
      continue;
    }
    // A clip opened before the sound's format is known has no sound stream. Sound that was held
    // (event-only recording) starts flowing with the pictures, so the picture that opens a clip
    // waits for it even while the sound has been idle, for at most kMaxLead of pictures.
    const bool wait_for_sound = have_video && armed_ && video_.front().key && !SoundFormatKnown();
    if (have_video && (everything || audio_sink_.load() == nullptr ||
                       (now - audio_seen_ > kIdleAfter && !wait_for_sound) ||
                       video_.back().ts - video_.front().ts > kMaxLead)) {
      ProcessVideo();
      continue;
    }
    // Sound waits for the pictures of its time (the encoder's delay), which may open or split
    // a clip; it goes on alone only when no picture comes for a while.
    if (have_audio && (everything || audio_.back().ts - audio_.front().ts > kMaxLead)) {
      ProcessAudio();
      continue;
    }
    break;
  }
}

bool ClipRecorder::ClipWritable() {
  if (clip_open_ && disk_.Failed(clip_id_)) {
    // The writer closed and reported it; nothing more until the next output path.
    clip_open_ = false;
  }
  return clip_open_;
}

void ClipRecorder::ProcessVideo() {
  VideoItem item = std::move(video_.front());
  video_.pop_front();
  if (armed_ && item.key) {
    std::optional<int64_t> split;
    if (ClipWritable()) split = WallSecond(item.ts);
    EndClip(split);
    OpenClip(*armed_, item.sample.get(), item.ts);
    armed_.reset();
  }
  if (!ClipWritable()) return;
  if (dropping_ && !item.key) {
    disk_.DroppedPicture(item.ts);
    return;
  }
  GstBuffer* buffer = gst_sample_get_buffer(item.sample.get());
  std::vector<uint8_t> bytes;
  bool taken = false;
  if (buffer != nullptr && gst_buffer_get_size(buffer) <= kMaxPictureBytes) {
    BufferMap map(buffer, GST_MAP_READ);
    if (map.ok()) {
      bytes.assign(map.bytes().begin(), map.bytes().end());
      taken = disk_.Picture(std::move(bytes), item.key, item.ts);
    }
  }
  if (taken) {
    if (item.key) dropping_ = false;
    return;
  }
  // No room (or a picture that cannot be taken): an empty chunk keeps the clip's timing, and
  // the pictures that depend on this one are dropped up to the next key picture.
  disk_.DroppedPicture(item.ts);
  dropping_ = true;
  RequestKeyPicture();
}

std::optional<int64_t> ClipRecorder::NextSplitBefore(int64_t end) const {
  bool armed = armed_.has_value();
  for (const VideoItem& v : video_) {
    if (v.output) {
      armed = true;
      continue;
    }
    if (v.ts >= end) break;
    if (armed && v.key) return v.ts;
  }
  return std::nullopt;
}

void ClipRecorder::ProcessAudio() {
  AudioItem& item = audio_.front();
  // Sound that runs across the key picture opening the next clip is cut there: what comes after
  // it stays queued, stamped with the key picture's time, and goes to the next clip.
  if (const auto split = NextSplitBefore(item.End()); split && *split > item.ts) {
    const size_t cut = SoundBytesFor(item.format, *split - item.ts);
    if (cut < item.bytes.size()) {
      WriteSound(item.format, item.ts, std::span<const uint8_t>(item.bytes).first(cut));
      item.bytes.erase(item.bytes.begin(), item.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      item.ts = *split;
      return;
    }
  }
  WriteSound(item.format, item.ts, item.bytes);
  audio_.pop_front();
}

void ClipRecorder::WriteSound(const AviAudioFormat& format, int64_t ts,
                              std::span<const uint8_t> bytes) {
  if (bytes.empty() || !clip_has_audio_ || !ClipWritable()) return;
  // Sound from before the clip's first picture belongs to no clip.
  const size_t skip = ts < clip_start_ ? SoundBytesFor(format, clip_start_ - ts) : size_t{0};
  if (skip >= bytes.size()) return;
  const auto kept = bytes.subspan(skip);
  disk_.Sound(std::vector<uint8_t>(kept.begin(), kept.end()));
}

bool ClipRecorder::SoundFormatKnown() {
  GstAppSink* audio_sink = audio_sink_.load();
  if (audio_sink == nullptr || audio_format_) return true;
  // No sound yet, but its format is known as soon as the sound branch has negotiated.
  PadPtr pad(gst_element_get_static_pad(GST_ELEMENT(audio_sink), "sink"));
  CapsPtr caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
  if (caps) audio_format_ = AviAudioFormatForCaps(caps.get());
  return audio_format_.has_value();
}

void ClipRecorder::OpenClip(const std::string& path, GstSample* first, int64_t ts) {
  AviVideoFormat video;  // one the writer refuses, so the clip is reported as not created
  if (auto format = AviVideoFormatForCaps(gst_sample_get_caps(first))) video = *format;
  GstAppSink* audio_sink = audio_sink_.load();
  SoundFormatKnown();
  // A clip opened before the sound's format is known has no sound stream.
  const std::optional<AviAudioFormat> audio = audio_sink != nullptr ? audio_format_ : std::nullopt;
  clip_id_ = disk_.Open(path, video, audio);
  clip_has_audio_ = audio.has_value();
  clip_open_ = true;
  clip_start_ = ts;
  dropping_ = false;
}

void ClipRecorder::EndClip(std::optional<int64_t> split_second) {
  if (!ClipWritable()) return;
  disk_.Close(split_second);
  clip_open_ = false;
}

int64_t ClipRecorder::WallSecond(int64_t running_time) const {
  const int64_t now_ns = g_get_real_time() * 1000;
  int64_t age = 0;
  ElementPtr sink(GST_ELEMENT(gst_object_ref(video_sink_)));
  if (GstClock* clock = gst_element_get_clock(sink.get())) {
    const GstClockTime clock_now = gst_clock_get_time(clock);
    const GstClockTime base = gst_element_get_base_time(sink.get());
    gst_object_unref(clock);
    if (clock_now >= base) age = static_cast<int64_t>(clock_now - base) - running_time;
  }
  const int64_t taken = now_ns - std::max<int64_t>(age, 0);
  return taken >= 0 ? taken / kSecond : (taken - kSecond + 1) / kSecond;
}

}  // namespace halv::gst
