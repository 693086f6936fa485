/*
 * Plays one clip at a time through a playbin whose BGRx pictures are copied out of an app sink and
 * handed to a handler. Open tears down the previous clip, builds a pipeline and waits for it to
 * preroll before the other calls take effect; Close and a failed Open both end in TearDown.
 * GStreamer's threads enter through static callbacks that get the Shared block as user data, so
 * that block must outlive the pipeline. Shared's mutex guards the error texts, handlers and
 * current picture, and is released before a handler runs or the pipeline is stopped.
 */
#include "playback/gst/gst_playback_engine.h"

#include <gst/app/gstappsink.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "media/appsink_frame.h"

namespace halv {

namespace {

using gst::BusPtr;
using gst::CapsPtr;
using gst::CharPtr;
using gst::ElementPtr;
using gst::ErrorPtr;
using gst::MakeElement;
using gst::PadPtr;

// playbin's flags: pictures and sound with its own volume control. No subtitles, no
// deinterlacing or colour balance, and no converter of its own: the video sink bin converts.
constexpr guint kPlayVideo = 1u << 0;
constexpr guint kPlayAudio = 1u << 1;
constexpr guint kPlaySoftVolume = 1u << 4;
constexpr guint kPlayNativeVideo = 1u << 6;

// How long a failed state change may take to post the error that says why.
constexpr std::chrono::milliseconds kErrorGrace{200};
// The step in which state waits look at the error flag.
constexpr GstClockTime kWaitSlice = 20 * GST_MSECOND;

// Both parse results go straight into owning holders, so they are freed on each return. For a
// message of another type the pointers stay null and the fixed text is returned.
std::string ErrorText(GstMessage* message) {
  GError* raw_error = nullptr;
  gchar* raw_debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &raw_error, &raw_debug);
  const ErrorPtr error(raw_error);
  const CharPtr debug(raw_debug);
  return error && error->message != nullptr ? error->message : "the pipeline failed";
}

// Converts a buffer's timestamp to a position in the clip, or -1 when it has none. With a segment
// that starts at 4 s and stands for stream time 10 s, a PTS of 5 s gives 11 s at normal rate.
int64_t StreamTimeOf(GstSample* sample, GstBuffer* buffer) {
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return -1;
  const GstSegment* segment = gst_sample_get_segment(sample);
  // Without a time segment there is nothing to convert by, so the raw timestamp serves as the
  // position.
  if (segment == nullptr || segment->format != GST_FORMAT_TIME) return static_cast<int64_t>(pts);
  // A timestamp outside the segment has no stream time; GStreamer then returns its invalid value,
  // which becomes -1 here.
  const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
  return GST_CLOCK_TIME_IS_VALID(stream) ? static_cast<int64_t>(stream) : -1;
}

// A copy of a BGRx sample's rows, packed without padding; none when the sample is not BGRx.
std::shared_ptr<PlaybackPicture> PictureOf(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer == nullptr) return nullptr;
  std::shared_ptr<PlaybackPicture> picture;
  // The lambda fills the outer pointer; if it is not called, the pointer stays null and the caller
  // skips the sample.
  gst::WithBgrxRows(sample, [&](const gst::BgrxRows& rows) {
    auto made = std::make_shared<PlaybackPicture>();
    made->width = rows.width;
    made->height = rows.height;
    // Four bytes a pixel: a 352 x 288 picture gets a stride of 1408 and 405504 bytes in all.
    made->stride = 4 * rows.width;
    const auto row_bytes = static_cast<size_t>(made->stride);
    made->pixels.resize(row_bytes * static_cast<size_t>(rows.height));
    for (int y = 0; y < rows.height; ++y) {
      // Source rows start at multiples of the source's stride, which may include padding, while
      // the copy's rows start at multiples of row_bytes. Copying the block whole would slant the
      // picture when the two differ.
      const auto from =
          rows.bytes.subspan(static_cast<size_t>(y) * static_cast<size_t>(rows.stride), row_bytes);
      std::copy(from.begin(), from.end(),
                made->pixels.begin() + static_cast<ptrdiff_t>(row_bytes) * y);
    }
    picture = std::move(made);
  });
  if (picture) picture->position_ns = StreamTimeOf(sample, buffer);
  return picture;
}

}  // namespace

// State shared between the engine's callers and GStreamer's threads. The mutex covers the members
// below it except take_preroll, which is atomic; on_audio_buffer needs no lock because it is not
// changed once a pipeline exists.
struct GstPlaybackEngine::Shared {
  // Fixed at construction.
  std::function<void(int64_t, std::span<const uint8_t>)> on_audio_buffer;

  mutable std::mutex mutex;
  std::condition_variable changed;
  // Handlers are held by shared pointer so a callback can take its own reference under the lock
  // and call it afterwards, even if the handler is replaced meanwhile.
  std::shared_ptr<const NoticeHandler> notice;
  std::shared_ptr<const PictureHandler> picture_handler;
  std::shared_ptr<const PlaybackPicture> current;
  std::string last_error;
  std::string missing;  // the missing plug-ins the clip asked for
  // Stays set until the next Open, so an error during playback makes later WaitSettled calls
  // return -1.
  bool failed = false;  // the pipeline posted an error
  // The next preroll picture is the one to show: the first of a clip and the first after a flush
  // (a seek). A clip paused while it plays prerolls on the picture that comes next, before its
  // time; that one waits for Play. A pause followed at once by a seek may preroll the stale
  // picture before the seek's flush: the flush, not the seek call, marks what counts.
  std::atomic<bool> take_preroll{false};
  // Notices are kept back while a clip opens (Open reports) and once it closes.
  bool quiet = true;

  // Takes the handler under the lock and calls it after release, so the handler may itself call
  // LastError or CurrentPicture without deadlocking on this non-recursive mutex.
  void Notify(PlaybackNotice what, const std::string& text) {
    std::shared_ptr<const NoticeHandler> handler;
    {
      std::lock_guard lock(mutex);
      if (quiet) return;
      handler = notice;
    }
    if (handler && *handler) (*handler)(what, text);
  }

  void OnPicture(GstSample* sample) {
    // The copy is made before locking, so callers of CurrentPicture do not wait for it. It also
    // lets the sample go back to GStreamer when the callback ends.
    std::shared_ptr<const PlaybackPicture> picture = PictureOf(sample);
    if (!picture) return;
    std::shared_ptr<const PictureHandler> handler;
    {
      std::lock_guard lock(mutex);
      // Stored before the handler is called, so a handler that asks for CurrentPicture gets this
      // picture or a newer one.
      current = picture;
      handler = picture_handler;
    }
    if (handler && *handler) (*handler)(std::move(picture));
  }

  static GstFlowReturn OnPreroll(GstAppSink* sink, gpointer self) {
    auto* shared = static_cast<Shared*>(self);
    // Exchange reads and clears the flag in one step, so one arming lets one preroll through. A
    // preroll that is not wanted is left in the sink, and OK keeps the stream going.
    if (!shared->take_preroll.exchange(false)) return GST_FLOW_OK;
    const gst::SamplePtr sample(gst_app_sink_pull_preroll(sink));
    if (sample) shared->OnPicture(sample.get());
    return GST_FLOW_OK;
  }

  // Samples arrive here while playing, already held back to their time by the sink, so no flag is
  // checked. The preroll picture comes through here again when playback starts.
  static GstFlowReturn OnSample(GstAppSink* sink, gpointer self) {
    const gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
    if (sample) static_cast<Shared*>(self)->OnPicture(sample.get());
    return GST_FLOW_OK;
  }

  static GstPadProbeReturn OnFlush(GstPad*, GstPadProbeInfo* info, gpointer self) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    // FLUSH_STOP comes after the old data is discarded and before the new data flows, so the next
    // preroll belongs to the seek's target.
    if (event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
      static_cast<Shared*>(self)->take_preroll = true;
    return GST_PAD_PROBE_OK;
  }

  static GstPadProbeReturn OnAudio(GstPad*, GstPadProbeInfo* info, gpointer self) {
    const auto* shared = static_cast<const Shared*>(self);
    // No check for an empty function is needed: Build installs this probe only when
    // on_audio_buffer is set.
    auto tell = [shared](GstBuffer* buffer) {
      const GstClockTime pts = GST_BUFFER_PTS(buffer);
      const gst::BufferMap map(buffer, GST_MAP_READ);
      shared->on_audio_buffer(GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<int64_t>(pts) : -1,
                              map.bytes());
    };
    if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
      tell(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if ((info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0) {
      // Elements may push several buffers in one list, which does not trigger the single-buffer
      // branch; each is reported with its own timestamp.
      GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
      for (guint i = 0; i < gst_buffer_list_length(list); ++i) tell(gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
  }

  // Every message ends here, on the thread that posts it; none is queued on the bus.
  static GstBusSyncReply OnBus(GstBus*, GstMessage* message, gpointer self) {
    auto* shared = static_cast<Shared*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ERROR: {
        const std::string text = ErrorText(message);
        {
          std::lock_guard lock(shared->mutex);
          // The first error says what went wrong; those after it are its consequences.
          if (!shared->failed)
            shared->last_error =
                shared->missing.empty() ? text : text + " (" + shared->missing + ")";
          shared->failed = true;
        }
        // Wakes Open, which may be waiting for the reason behind a refused state change.
        shared->changed.notify_all();
        // Must come after the lock's scope, since Notify takes the same mutex. The notice carries
        // the bare error text, while LastError may also name missing plug-ins.
        shared->Notify(PlaybackNotice::kError, text);
        break;
      }
      // The end of the stream leaves playing_ as it is; IsPlaying stays true until Pause, Close or
      // another Open.
      case GST_MESSAGE_EOS:
        shared->Notify(PlaybackNotice::kEndOfStream, {});
        break;
      case GST_MESSAGE_ELEMENT:
        if (gst_is_missing_plugin_message(message)) {
          const CharPtr description(gst_missing_plugin_message_get_description(message));
          std::lock_guard lock(shared->mutex);
          const std::string text =
              std::string("missing plug-in: ") + (description ? description.get() : "unknown");
          // Two streams may ask for the same plug-in, so a text already in the list is not added
          // again. Different ones are joined with "; ".
          if (shared->missing.find(text) == std::string::npos)
            shared->missing += shared->missing.empty() ? text : "; " + text;
        }
        break;
      default:
        break;
    }
    return GST_BUS_DROP;
  }
};

GstPlaybackEngine::GstPlaybackEngine(GstPlaybackOptions options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
  shared_->on_audio_buffer = options_.on_audio_buffer;
}

GstPlaybackEngine::~GstPlaybackEngine() { Close(); }

// Assembles the pipeline in local holders and stores it in playbin_ as the last step, so a failure
// on the way releases the parts and leaves playbin_ null.
bool GstPlaybackEngine::Build(const std::string& uri) {
  ElementPtr playbin = MakeElement("playbin", "Player");
  ElementPtr bin = gst::AdoptElement(gst_bin_new("Player Video"));
  ElementPtr convert = MakeElement("videoconvert", "Player Video Convert");
  ElementPtr appsink = MakeElement("appsink", "Player Video Sink");
  if (!playbin || !convert || !appsink) {
    std::lock_guard lock(shared_->mutex);
    shared_->last_error = "the playbin, videoconvert or appsink element is missing";
    return false;
  }

  // Pictures as the screen takes them, one kept at most, shown at their time.
  const CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr));
  // A picture more than 20 ms late is dropped by the sink, and qos reports lateness upstream so
  // decoding can catch up. With drop off, a full queue blocks the streaming thread instead of
  // discarding pictures.
  g_object_set(appsink.get(), "caps", caps.get(), "max-buffers", 2u, "drop", FALSE, "sync", TRUE,
               "qos", TRUE, "max-lateness", static_cast<gint64>(20 * GST_MSECOND), nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_preroll = &Shared::OnPreroll;
  callbacks.new_sample = &Shared::OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink.get()), &callbacks, shared_.get(), nullptr);
  const PadPtr appsink_pad(gst_element_get_static_pad(appsink.get(), "sink"));
  // The flush probe sits on the app sink's own pad, so it sees the flush in the same place where
  // the preroll arrives.
  gst_pad_add_probe(appsink_pad.get(), GST_PAD_PROBE_TYPE_EVENT_FLUSH, &Shared::OnFlush,
                    shared_.get(), nullptr);

  // The bin takes its own references; ours go with the holders.
  gst_bin_add_many(GST_BIN(bin.get()), GST_ELEMENT(gst_object_ref(convert.get())),
                   GST_ELEMENT(gst_object_ref(appsink.get())), nullptr);
  if (!gst_element_link(convert.get(), appsink.get())) {
    std::lock_guard lock(shared_->mutex);
    shared_->last_error = "the video converter does not link to the picture sink";
    return false;
  }
  // A bin has no pads of its own. The ghost pad forwards to the converter and must be called
  // "sink", the name by which playbin links it and ReadFacts looks it up.
  const PadPtr convert_sink(gst_element_get_static_pad(convert.get(), "sink"));
  gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", convert_sink.get()));

  // The caller's sink comes first, then autoaudiosink. If neither can be made, the property stays
  // unset and playbin chooses an output itself; the audio probe is then not installed.
  ElementPtr audio = options_.make_audio_sink ? options_.make_audio_sink() : ElementPtr();
  if (!audio) audio = MakeElement("autoaudiosink", "Player Audio Sink");
  if (audio && options_.on_audio_buffer) {
    const PadPtr pad(gst_element_get_static_pad(audio.get(), "sink"));
    if (pad)
      gst_pad_add_probe(
          pad.get(),
          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
          &Shared::OnAudio, shared_.get(), nullptr);
  }

  const BusPtr bus(gst_element_get_bus(playbin.get()));
  // Installed before the first state change, so errors and missing plug-in messages from the very
  // start of opening are caught.
  gst_bus_set_sync_handler(bus.get(), &Shared::OnBus, shared_.get(), nullptr);
  g_object_set(playbin.get(), "uri", uri.c_str(), "video-sink", bin.get(), "flags",
               kPlayVideo | kPlayAudio | kPlaySoftVolume | kPlayNativeVideo, nullptr);
  if (audio) g_object_set(playbin.get(), "audio-sink", audio.get(), nullptr);
  playbin_ = std::move(playbin);
  return true;
}

int GstPlaybackEngine::Open(const std::string& path, std::chrono::milliseconds timeout) {
  Close();
  // Taken after Close, so the time spent stopping the old clip does not shorten the wait for the
  // new one.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->last_error.clear();
    shared_->missing.clear();
    shared_->failed = false;
    shared_->quiet = true;
    shared_->current.reset();
  }
  // Common exit for a failed Open. The text passed in is a fallback: an error from the pipeline or
  // Build is more exact and is kept.
  auto fail = [this](const std::string& text) {
    // Runs before the lock is taken because TearDown locks the same mutex. It also stops the
    // threads first, so errors posted while stopping are included in the text below.
    TearDown();
    std::lock_guard lock(shared_->mutex);
    if (shared_->last_error.empty()) shared_->last_error = text;
    // Covers a missing plug-in reported after the error was recorded. The search avoids naming it
    // twice when OnBus already appended it.
    if (!shared_->missing.empty() &&
        shared_->last_error.find(shared_->missing) == std::string::npos)
      shared_->last_error += " (" + shared_->missing + ")";
    return 0;
  };

  if (path.empty()) return fail("no file was named");
  GError* raw_error = nullptr;
  const CharPtr uri(gst_filename_to_uri(path.c_str(), &raw_error));
  const ErrorPtr uri_error(raw_error);
  if (!uri) return fail(uri_error ? uri_error->message : "the file name is not usable");
  // The empty text is enough because Build has set last_error on each path that returns false.
  if (!Build(uri.get())) return fail({});
  // Armed before the state change, since the first picture can preroll on another thread before
  // the call returns.
  shared_->take_preroll = true;

  if (gst_element_set_state(playbin_.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    // The error that says why may come a moment later, from another thread.
    std::unique_lock lock(shared_->mutex);
    // The predicate is tested before waiting, so an error posted during the state change is not
    // missed and costs no delay.
    shared_->changed.wait_for(lock, kErrorGrace, [this] { return shared_->failed; });
    lock.unlock();
    return fail("the clip cannot be opened");
  }
  const int settled = WaitState(deadline);
  if (settled < 0) return fail("the clip cannot be opened");
  if (settled == 0)
    return fail("the clip did not show its first picture within " +
                std::to_string(timeout.count()) + " ms");

  ReadFacts();
  if (video_streams_ == 0 && audio_streams_ == 0) return fail("the clip has nothing to play");
  {
    std::lock_guard lock(shared_->mutex);
    // Something the clip holds cannot be played (its other streams can): say so.
    if (!shared_->missing.empty()) shared_->last_error = shared_->missing;
    shared_->quiet = false;
  }
  playing_ = false;
  // Set last, so a thread that sees the clip as open also sees the facts stored before it.
  open_ = true;
  return 1;
}

void GstPlaybackEngine::ReadFacts() {
  gint64 duration = -1;
  // Unknown durations are stored as -1, which DurationNs passes on for an open clip; a closed one
  // gives 0.
  duration_ns_ =
      gst_element_query_duration(playbin_.get(), GST_FORMAT_TIME, &duration) && duration >= 0
          ? duration
          : -1;
  gint n_video = 0, n_audio = 0;
  g_object_get(playbin_.get(), "n-video", &n_video, "n-audio", &n_audio, nullptr);
  video_streams_ = n_video;
  audio_streams_ = n_audio;

  // The size the pictures came in, from what the picture sink agreed to.
  int width = 0, height = 0;
  GstElement* raw_sink = nullptr;
  // The getter returns a new reference to the bin, which the holder below releases.
  g_object_get(playbin_.get(), "video-sink", &raw_sink, nullptr);
  const ElementPtr bin(raw_sink);
  if (bin && GST_IS_BIN(bin.get())) {
    const PadPtr pad(gst_element_get_static_pad(bin.get(), "sink"));
    // Read at the bin's input, ahead of the converter. A clip without pictures has no caps here,
    // and the size stays 0 x 0.
    const CapsPtr caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
    GstVideoInfo info;
    if (caps && gst_video_info_from_caps(&info, caps.get())) {
      width = GST_VIDEO_INFO_WIDTH(&info);
      height = GST_VIDEO_INFO_HEIGHT(&info);
    }
  }
  width_ = width;
  height_ = height;
}

// Waits in short slices because an error posted on the bus need not end a state wait at once. With
// 50 ms left, the slices are about 20, 20 and 10 ms, with the failed flag checked before each.
int GstPlaybackEngine::WaitState(std::chrono::steady_clock::time_point deadline) const {
  if (!playbin_) return -1;
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->failed) return -1;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    // A passed deadline must become 0 here: a negative remainder cast to the unsigned clock type
    // would be a huge wait. The state is still polled once, so a timeout of 0 reports 1 for a
    // settled pipeline.
    const GstClockTime slice =
        left <= std::chrono::steady_clock::duration::zero()
            ? 0
            : std::min<GstClockTime>(
                  kWaitSlice,
                  static_cast<GstClockTime>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()));
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    switch (gst_element_get_state(playbin_.get(), &state, &pending, slice)) {
      case GST_STATE_CHANGE_SUCCESS:
      case GST_STATE_CHANGE_NO_PREROLL: {
        // An error can arrive while the state settles, so the flag is read again before reporting
        // success.
        std::lock_guard lock(shared_->mutex);
        return shared_->failed ? -1 : 1;
      }
      case GST_STATE_CHANGE_FAILURE:
        return -1;
      default:
        break;
    }
    if (slice == 0 || std::chrono::steady_clock::now() >= deadline) return 0;
  }
}

// Stops the pipeline and resets the facts but keeps last_error, so LastError still answers after a
// failed Open. It copes with a null playbin_, as left by a failed Build.
void GstPlaybackEngine::TearDown() {
  {
    // The lock is dropped before the pipeline stops: stopping waits for the streaming threads, and
    // one of them may need this mutex to finish its callback.
    std::lock_guard lock(shared_->mutex);
    shared_->quiet = true;
  }
  open_ = false;
  playing_ = false;
  if (playbin_) {
    // Stops every streaming thread first: after this no callback reaches the shared state.
    gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    const BusPtr bus(gst_element_get_bus(playbin_.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    playbin_.reset();
  }
  duration_ns_ = -1;
  video_streams_ = 0;
  audio_streams_ = 0;
  width_ = 0;
  height_ = 0;
}

void GstPlaybackEngine::Close() {
  if (!playbin_) return;
  TearDown();
  // The picture is forgotten only after the threads have stopped; earlier, a last sample could put
  // it back.
  std::lock_guard lock(shared_->mutex);
  shared_->current.reset();
}

bool GstPlaybackEngine::IsOpen() const { return open_; }
int64_t GstPlaybackEngine::DurationNs() const { return open_ ? duration_ns_.load() : 0; }
bool GstPlaybackEngine::HasVideo() const { return open_ && video_streams_ > 0; }
bool GstPlaybackEngine::HasAudio() const { return open_ && audio_streams_ > 0; }
int GstPlaybackEngine::VideoWidth() const { return open_ ? width_.load() : 0; }
int GstPlaybackEngine::VideoHeight() const { return open_ ? height_.load() : 0; }

// Returns 1 once the request is accepted, though the change may still be in progress; WaitSettled
// waits for it.
int GstPlaybackEngine::Play() {
  if (!open_) return 0;
  if (gst_element_set_state(playbin_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return 0;
  playing_ = true;
  return 1;
}

int GstPlaybackEngine::Pause() {
  if (!open_) return 0;
  if (gst_element_set_state(playbin_.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return 0;
  // Reached only when the request was accepted, so a refused pause leaves IsPlaying as it was.
  playing_ = false;
  return 1;
}

// Sends the seek and returns; the new picture comes later through OnFlush and OnPreroll when
// paused. Seek(-5, 2.0) goes to 0 at double speed.
int GstPlaybackEngine::Seek(int64_t position_ns, double rate) {
  // A rate of 0 fails an assertion inside GStreamer, a negative one plays backwards.
  if (!open_ || !std::isfinite(rate) || rate <= 0) return 0;
  const gint64 position = position_ns < 0 ? 0 : position_ns;
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  return gst_element_seek(playbin_.get(), rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, position,
                          GST_SEEK_TYPE_NONE, -1) != FALSE
             ? 1
             : 0;
}

// A closed clip gives -1, the same as a failed one.
int GstPlaybackEngine::WaitSettled(std::chrono::milliseconds timeout) {
  if (!open_) return -1;
  return WaitState(std::chrono::steady_clock::now() + timeout);
}

bool GstPlaybackEngine::IsPlaying() const { return open_ && playing_; }

// Returns -1 both for a closed clip and while the pipeline cannot tell its position.
int64_t GstPlaybackEngine::PositionNs() const {
  if (!open_) return -1;
  gint64 position = -1;
  if (!gst_element_query_position(playbin_.get(), GST_FORMAT_TIME, &position) || position < 0)
    return -1;
  return position;
}

int GstPlaybackEngine::SetMute(bool mute) {
  if (!open_ || audio_streams_ == 0) return 0;
  // The property belongs to this playbin, and Open builds a new one, so the setting has to be made
  // again for the next clip.
  g_object_set(playbin_.get(), "mute", mute ? TRUE : FALSE, nullptr);
  return 1;
}

// The caller shares ownership, so the picture stays valid after a newer one replaces it or the
// clip closes. Null until a first picture has arrived.
std::shared_ptr<const PlaybackPicture> GstPlaybackEngine::CurrentPicture() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->current;
}

std::string GstPlaybackEngine::LastError() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->last_error;
}

void GstPlaybackEngine::SetNoticeHandler(NoticeHandler handler) {
  // An empty handler still makes a non-null pointer, which is why Notify tests both the pointer
  // and the function. A call that began with the old handler may still be running when this
  // returns.
  auto made = std::make_shared<const NoticeHandler>(std::move(handler));
  std::lock_guard lock(shared_->mutex);
  shared_->notice = std::move(made);
}

// Does not replay the current picture; the new handler is first called for the next one that
// arrives.
void GstPlaybackEngine::SetPictureHandler(PictureHandler handler) {
  auto made = std::make_shared<const PictureHandler>(std::move(handler));
  std::lock_guard lock(shared_->mutex);
  shared_->picture_handler = std::move(made);
}

}  // namespace halv
