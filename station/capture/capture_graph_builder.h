// CCaptureGraphBuilderEx: the capture manager's one seam to the media framework. The capture
// manager decides what the graph must hold and when it runs; this class turns those decisions
// into a GStreamer pipeline built element by element (never parsed from text). Tests of the
// capture manager's logic put a fake behind this interface; the real one runs on the test devices.
//
// The graph it builds, for a video device with an optional audio device:
//
//   video source ! capsfilter (the chosen fixed format) [! jpegdec] ! tee
//     tee ! queue (leaky) [! videoconvert ! BGR] ! appsink "Sample Graber"   -> grabber samples
//     tee ! queue (leaky) ! videoconvert ! BGRx ! appsink "Video Renderer(1)" -> the picture shown
//   audio source ! audioconvert ! valve ! audio output "DirectSound Renderer"  (live sound)
//
// The capture graph (recording) adds, behind the same tee and audio source:
//     tee ! queue ! valve ! videoconvert ! video compressor ! appsink   -> the clip's pictures
//     audio source ! tee ! ... ! valve ! audio compressor ! appsink    -> the clip's sound
// and a clip writer that takes both appsinks on a thread of its own and writes AVI clips.
//
// All calls are made on the user-interface thread; the callbacks come from streaming threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/clip_disk_writer.h"
#include "common/clip_event_journal.h"
#include "common/frame_format.h"
#include "station/capture/capture_device.h"
#include "station/capture/device_properties.h"
#include "station/capture/video_window.h"

typedef struct _GstElement GstElement;

namespace halv {

// Result of a graph operation: done, done but not exactly as asked (the builder found its own
// way; counts as success), failed, not done because the machine has no sound output to play
// live sound on (not a failure of the graph, but nothing plays either), or failed because the
// element was made but the pipeline would not take it in (a compressor that is installed but
// cannot join the graph).
enum class GraphResult { kOk, kOkNotExact, kFail, kNoSoundOutput, kNotAdded };
inline bool Succeeded(GraphResult r) {
  return r == GraphResult::kOk || r == GraphResult::kOkNotExact;
}

// How the preview is rendered.
struct PreviewPlan {
  // The grabber gets RGB24 instead of the camera's own format (JPEG cameras, formats the
  // station's converters do not take).
  bool force_rgb24 = false;
  // nVideoRenderingType: 1 ximagesink, 2 xvimagesink, 3 glimagesink drawing into the window's
  // native video area under X11; 0 and anything else, or a sink that cannot run here (logged as
  // a warning event of "Video Renderer(1)"): the pictures go to on_preview_frame.
  int renderer_type = 0;
  // The window the picture is shown in, asked for its native area and told the mode in use.
  // Null: the pictures go to on_preview_frame whatever the type.
  IVideoWindow* window = nullptr;
};

// The recording branch's compressors, by the long-names the user chose (VCodec, ACodec).
struct CapturePlan {
  std::string video_compressor;  // an encoder's long-name, e.g. "QV Video Encoder"
  std::string audio_compressor;  // an encoder's long-name, e.g. "GSM 6.10"; "" or "PCM": none
};

// A clip the writer has closed, taken by the capture manager after on_graph_event. The file is
// complete (index, headers with the real count and rate) and stays under the path it was opened
// with; naming, trailer and index entry are the capture manager's. A write error (full disk,
// folder gone) ended it early: what was written stays playable, and nothing more is recorded
// until a new output name. `split_second`, when a split ended it, is this clip's end and the next
// one's start; none when a hold, a stop or an error closed it.
using ClosedClip = ClipResult;

// Something the pipeline reported (its bus), taken by the capture manager after on_graph_event.
struct GraphEvent {
  // kRendererFailed: the X11 sink drawing the preview failed while it ran, a request to build
  // the preview again (it then draws with the station's widget); not a failure of the graph.
  enum class Kind { kError, kWarning, kEndOfStream, kRendererFailed };
  Kind kind = Kind::kError;
  std::string element;  // the name of the element that reported it
  std::string text;     // the framework's message and debug detail
  // The report came from the video or the audio capture source (a device that went away or
  // stopped delivering).
  bool from_video_source = false;
  bool from_audio_source = false;
};

class CCaptureGraphBuilderEx {
 public:
  struct Callbacks {
    // Streaming thread: one video frame in the grabber's layout (the format GrabberFormat()
    // announced: DIB rows, RGB bottom-up, YUV top-down, no padding but the DIB's own).
    std::function<void(std::span<const uint8_t> frame)> on_grabber_sample;
    // Streaming thread: the picture to show, 32-bit B,G,R,x pixels, rows top-down `stride` bytes
    // apart. The data is valid only during the call.
    std::function<void(int width, int height, int stride, std::span<const uint8_t> pixels)>
        on_preview_frame;
    // Any thread: the pipeline has events waiting in TakeEvents, or closed clips in
    // TakeClosedClips (to be taken on the user-interface thread).
    std::function<void()> on_graph_event;
    // Makes the element live sound plays on (a new floating reference; null: none). Empty: the
    // system's sound output, none when the system has no working one (a stand-in that plays
    // nothing is not taken for an output).
    std::function<GstElement*()> make_sound_output;
  };
  // Makes the source element of a device (a new floating reference), or null when the device
  // cannot be opened. The real device source provides it.
  using SourceFactory = std::function<GstElement*(const CaptureDevice& device)>;

  // The GStreamer builder.
  static std::unique_ptr<CCaptureGraphBuilderEx> Create(SourceFactory sources, Callbacks callbacks);

  virtual ~CCaptureGraphBuilderEx() = default;

  // A new, empty pipeline, replacing (and releasing) any earlier one.
  virtual GraphResult SetFiltergraph() = 0;
  // The pipeline, for diagnostics and tests; null without one.
  virtual GstElement* GetFiltergraph() = 0;

  // Adds the device's source to the pipeline under the device's name. The video device's formats
  // are remembered for CurrentFormat/SetFormat.
  virtual GraphResult AddVideoSource(const CaptureDevice& device) = 0;
  virtual GraphResult AddAudioSource(const CaptureDevice& device) = 0;
  virtual bool HasVideoSource() const = 0;
  virtual bool HasAudioSource() const = 0;

  // The video source's format: the one set last, else the device's first; none without a source.
  virtual std::optional<CaptureCaps> CurrentFormat() const = 0;
  // Fixes the source to one of its formats (kFail for one the device does not offer).
  virtual GraphResult SetFormat(const CaptureCaps& caps) = 0;

  // Builds the tee, the grabber branch and the picture branch behind the video source.
  virtual GraphResult RenderPreview(const PreviewPlan& plan) = 0;
  // The format the grabber's samples have, known from the fixed caps as soon as the preview is
  // rendered (subtype normalised); none before.
  virtual std::optional<VideoFormat> GrabberFormat() const = 0;

  // Live sound. RenderLiveSound links the audio source to the sound output (state 0 -> 1);
  // SetLiveSoundConnected closes (false, state 1 -> 2) or opens (true, 2 -> 1) the path without
  // rebuilding it.
  virtual GraphResult RenderLiveSound() = 0;
  virtual GraphResult SetLiveSoundConnected(bool connected) = 0;

  // Runs the pipeline (live: no preroll counts as success), stops it (to the NULL state, which
  // releases the camera). IsRunning asks the state with a 1000 ms bound.
  virtual GraphResult Run() = 0;
  virtual GraphResult Stop() = 0;
  virtual bool IsRunning() = 0;

  // Recording branch (capture graph). Each step is its own call, so a failure names its step.
  // Adds the video encoder with this long-name (kFail: none is installed, or the writer cannot
  // carry its output in an AVI clip; kNotAdded: it was made but the pipeline refused it).
  virtual GraphResult AddVideoCompressor(const std::string& long_name) = 0;
  // Adds the audio encoder with this long-name; "" and "PCM" need none (kOk, uncompressed: the
  // sound is recorded in the audio source's own rate and channels). Failures as for video.
  virtual GraphResult AddAudioCompressor(const std::string& long_name) = 0;
  // The video encoder's quality, 0..1; none when it has no quality property.
  virtual std::optional<double> VideoQuality() = 0;
  virtual GraphResult SetVideoQuality(double quality) = 0;
  // Links the tee through a valve and the video encoder into the clip writer.
  virtual GraphResult RenderCaptureVideo() = 0;
  // Links the audio source through a valve and the audio encoder (or none) into the clip writer,
  // as the clip's second stream; live sound keeps working beside it.
  virtual GraphResult RenderCaptureAudio() = 0;
  // Run: the valves pass and the video encoder is asked for a key picture. Hold: the valves drop
  // (sticky events still pass) and an open clip is closed at once. Works before and while the
  // pipeline runs; before any RenderCapture* it fails.
  virtual GraphResult ControlStream(bool run) = 0;
  // The path of the next clip. The writer creates it (never replacing a file) at the first key
  // picture that comes after this call, so every clip begins with a key picture and a held
  // stream leaves no file. With a clip open, that clip ends just before that key picture (a
  // split: no picture lost or written twice; the sound is split at the same instant), and the
  // encoder is asked for the key picture at once.
  virtual GraphResult SetOutputFileName(const std::string& path) = 0;
  // The clips closed since the last call, oldest first. Stop() returns only after the writer has
  // closed its open clip, so the clip is here when Stop() returns.
  virtual std::vector<ClosedClip> TakeClosedClips() = 0;
  // Hands the event journal of the clip at `path` to the clip writer's disk thread, which writes
  // it in order with the clip and never after the clip's close; returns at once. `new_clip`: the
  // clip was just handed over under `path` (ClipDiskWriter::NewClipJournal: what was kept or left
  // under that name is dropped, and `journal`, none or the clip's own, is written as it is
  // created); otherwise the open clip's newest journal (ClipDiskWriter::Journal). False when no
  // writer runs: the caller then does it itself.
  virtual bool QueueClipJournal(const std::string& path, std::optional<ClipEventJournal> journal,
                                bool new_clip) {
    (void)path;
    (void)journal;
    (void)new_clip;
    return false;
  }

  // Tear-down: stops and removes everything but the capture sources and the sound output.
  virtual void Break() = 0;
  // Releases the pipeline and everything in it.
  virtual void Release() = 0;

  // Takes the events the pipeline reported since the last call, oldest first.
  virtual std::vector<GraphEvent> TakeEvents() = 0;

  // The settings of the video or the audio source that the user may change while it runs; null
  // without that source. The object reaches the source as long as the source stays in the graph.
  virtual std::unique_ptr<IDeviceProperties> SourceProperties(DeviceKind /*kind*/) {
    return nullptr;
  }
  // The video source's inputs by name (a capture card's composite, S-Video, tuner), in index
  // order; empty when it has none to tell. The input in use, none when unknown.
  virtual std::vector<std::string> VideoInputs() { return {}; }
  virtual std::optional<size_t> CurrentVideoInput() { return std::nullopt; }
  // Switches the video source to another input; only while the graph is stopped. The sound
  // input that goes with it follows.
  virtual GraphResult SelectVideoInput(size_t /*index*/) { return GraphResult::kFail; }
  // A page of the video source's TV tuner; null when it has no tuner or the page nothing to set.
  virtual std::unique_ptr<IDeviceProperties> TvProperties(TvPage /*page*/) { return nullptr; }
  // The audio source's format page (sample rate, channels; see audio_pin_format.h); null without
  // an audio source. What it sets takes effect when the graph runs next.
  virtual std::unique_ptr<IDeviceProperties> AudioPinProperties() { return nullptr; }
};

}  // namespace halv
