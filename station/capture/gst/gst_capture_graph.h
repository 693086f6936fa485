// The GStreamer capture graph behind CCaptureGraphBuilderEx: the pipeline of the chosen video and
// audio devices, the grabber and picture branches, live sound, and the pipeline's reports.
//
// Element names follow the graph's filter names so logs and tests find them: the devices under
// their display names, "SmartTee(1)", "MJPG Decoder(1)", "Color Converter", "Sample Graber",
// "Video Renderer(1)", "Live Sound Valve" and "DirectSound Renderer"; the recording branch's
// "Video Compressor", "Capture Valve", "Capture Video Sink", "Audio Compressor" and the like.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clip_disk_writer.h"
#include "media/clip_recorder.h"
#include "media/gst_ptr.h"
#include "station/capture/audio_pin_format.h"
#include "station/capture/capture_graph_builder.h"

namespace halv {

class GstCaptureGraph final : public CCaptureGraphBuilderEx {
 public:
  GstCaptureGraph(SourceFactory sources, Callbacks callbacks);
  ~GstCaptureGraph() override;
  GstCaptureGraph(const GstCaptureGraph&) = delete;
  GstCaptureGraph& operator=(const GstCaptureGraph&) = delete;

  GraphResult SetFiltergraph() override;
  GstElement* GetFiltergraph() override { return pipeline_.get(); }
  GraphResult AddVideoSource(const CaptureDevice& device) override;
  GraphResult AddAudioSource(const CaptureDevice& device) override;
  bool HasVideoSource() const override { return video_source_ != nullptr; }
  bool HasAudioSource() const override { return audio_source_ != nullptr; }
  std::optional<CaptureCaps> CurrentFormat() const override;
  GraphResult SetFormat(const CaptureCaps& caps) override;
  GraphResult RenderPreview(const PreviewPlan& plan) override;
  std::optional<VideoFormat> GrabberFormat() const override { return grabber_format_; }
  GraphResult RenderLiveSound() override;
  GraphResult SetLiveSoundConnected(bool connected) override;
  GraphResult AddVideoCompressor(const std::string& long_name) override;
  GraphResult AddAudioCompressor(const std::string& long_name) override;
  std::optional<double> VideoQuality() override;
  GraphResult SetVideoQuality(double quality) override;
  GraphResult RenderCaptureVideo() override;
  GraphResult RenderCaptureAudio() override;
  GraphResult ControlStream(bool run) override;
  GraphResult SetOutputFileName(const std::string& path) override;
  std::vector<ClosedClip> TakeClosedClips() override;
  bool QueueClipJournal(const std::string& path, std::optional<ClipEventJournal> journal,
                        bool new_clip) override;
  GraphResult Run() override;
  GraphResult Stop() override;
  bool IsRunning() override;
  void Break() override;
  void Release() override;
  std::vector<GraphEvent> TakeEvents() override;
  std::unique_ptr<IDeviceProperties> SourceProperties(DeviceKind kind) override;
  std::vector<std::string> VideoInputs() override;
  std::unique_ptr<IDeviceProperties> TvProperties(TvPage page) override;
  std::unique_ptr<IDeviceProperties> AudioPinProperties() override;
  std::optional<size_t> CurrentVideoInput() override;
  GraphResult SelectVideoInput(size_t index) override;

  // Reports kept before the oldest is dropped, so a flood of warnings nobody takes cannot grow
  // without bound.
  static constexpr size_t kMaxEvents = 256;

  // The clip writer's queue bound and write delay for the next recording branch (tests make the
  // disk slow with it).
  void SetClipWriterLimits(const ClipDiskWriter::Limits& limits) { clip_limits_ = limits; }

 private:
  // Adds an element to the pipeline and keeps it in `owner`; the element, or null when it is
  // missing or the pipeline refuses it.
  GstElement* Adopt(gst::ElementPtr element, std::vector<gst::ElementPtr>& owner);
  // Removes the elements of `owner` from the pipeline (which unlinks them) and drops them.
  void RemoveAll(std::vector<gst::ElementPtr>& owner);
  // A name for a device's element that no element of the pipeline carries yet.
  std::string FreeName(const std::string& wanted, const char* fallback) const;
  // Adds a device's source element under its name; null on failure.
  gst::ElementPtr AddSource(const CaptureDevice& device, const char* fallback_name);
  bool IsStopped() const;
  // Before running: an audio source without live sound feeds a null sink, and a kept sound
  // output with nothing linked stays out of the state changes (it would never preroll).
  void PrepareIdleAudio();
  // The tee behind the audio source that live sound, the null sink and the recording branch
  // take the sound from; made on first use. Null when it cannot be made.
  GstElement* AudioOutlet();

  // Recording (gst_capture_record.cpp).
  void OnClipClosed(ClipResult clip);
  // Closes an open clip and removes the recording branch.
  void RemoveRecording();

  // Grabber and picture branches (gst_capture_preview.cpp).
  static GstFlowReturn OnGrabberSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn OnPreviewSample(GstAppSink* sink, gpointer self);
  void HandleGrabberSample(GstSample* sample);
  void HandlePreviewSample(GstSample* sample);

  // The X11 sink of the picture branch (gst_capture_preview_sink.cpp): the sink, its factory
  // name and the native window it was made for.
  struct OverlayChoice {
    gst::ElementPtr sink;
    std::string element;
    uintptr_t handle = 0;
  };
  // The sink the plan asks for, ready to link, or no sink for the appsink to our widget (a
  // fallback is reported as a warning event; the window is told).
  OverlayChoice MakeOverlaySink(const PreviewPlan& plan);
  // Keeps the linked sink for the window's resizes and the bus; tells the window its mode.
  void UseOverlaySink(GstElement* sink, const OverlayChoice& choice, IVideoWindow* window);
  // Forgets the sink before the branch is removed, and stops the window's calls.
  void DropOverlaySink();
  // The window the sink must draw into, or its size, changed (full screen, a resize).
  void OnNativeWindow(uintptr_t handle, int width, int height);
  // The pipeline's sync handler: the sink's window requests and errors, then OnBusMessage.
  static GstBusSyncReply OnPipelineBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  // True when the message was handled here and is dropped: the sink's request for its window
  // (answered), or an error of the sink's branch while it draws. The first such error is
  // remembered for the sink and reported once as a kRendererFailed event, which
  // asks for the preview to be built again with our widget; it is not a failure of the graph.
  bool HandleOverlayMessage(GstMessage* message);

  // Bus (gst_capture_bus.cpp).
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  // Whether the element's last state change really failed.
  static bool StateChangeFailed(GstElement* element);
  void HandleBusMessage(GstMessage* message);
  // Keeps a report for TakeEvents (the oldest dropped past kMaxEvents), marks whether it came
  // from a watched source (`source` may be null), and tells the callback.
  void PostEvent(GraphEvent event, GstObject* source);
  // True when `object` is `element` or inside it (a device element or glimagesink is a bin).
  static bool InsideElement(GstObject* object, GstElement* element);
  void SetWatchedSources(GstElement* video, GstElement* audio);

  SourceFactory sources_;
  Callbacks callbacks_;

  gst::ElementPtr pipeline_;
  // Kept across Break: the capture sources, the video source's format filter, the sound output.
  gst::ElementPtr video_source_;
  gst::ElementPtr video_format_filter_;
  gst::ElementPtr audio_source_;
  gst::ElementPtr audio_output_;
  std::optional<CaptureDevice> video_device_;
  std::optional<CaptureCaps> chosen_caps_;

  // Built per preview and live sound; removed by Break.
  std::vector<gst::ElementPtr> video_branch_;
  std::vector<gst::ElementPtr> sound_branch_;  // converter, resampler, valve
  std::vector<gst::ElementPtr> idle_audio_;    // the null sink of an audio source without sound
  std::vector<gst::ElementPtr> audio_tee_;     // the audio source's tee, then its format filter
  AudioPinFormat audio_pin_format_;            // what the format filter asks of the source
  GstElement* valve_ = nullptr;                // inside sound_branch_

  // The recording branch, built per capture graph; removed by Break.
  std::vector<gst::ElementPtr> record_video_branch_;  // queue, valve, converter, encoder, sink
  std::vector<gst::ElementPtr> record_audio_branch_;  // queue ... valve, [encoder], sink
  GstElement* video_encoder_ = nullptr;
  GstElement* audio_encoder_ = nullptr;
  bool audio_compressor_chosen_ = false;
  GstElement* capture_video_valve_ = nullptr;
  GstElement* capture_audio_valve_ = nullptr;
  GstElement* capture_video_sink_ = nullptr;
  GstElement* capture_audio_sink_ = nullptr;
  bool capture_running_ = true;  // the valves' state: run or hold
  ClipDiskWriter::Limits clip_limits_;
  std::unique_ptr<gst::ClipRecorder> recorder_;
  std::mutex clips_mutex_;
  std::deque<ClosedClip> closed_clips_;

  // The grabber's announced format. Set while the pipeline is stopped, read by the grabber's
  // streaming thread while it runs, so the two never overlap.
  std::optional<VideoFormat> grabber_format_;
  GstVideoFormat grabber_gst_format_ = GST_VIDEO_FORMAT_UNKNOWN;
  std::vector<uint8_t> grabber_frame_;

  // The picture branch's X11 sink and the window it draws into. The window is set and cleared
  // on the user-interface thread; the sink, its name and handle are also read by the bus handler
  // and the resize calls, under the mutex.
  IVideoWindow* overlay_window_ = nullptr;
  std::mutex overlay_mutex_;
  GstElement* overlay_sink_ = nullptr;  // inside video_branch_
  std::string overlay_element_;         // its factory name
  uintptr_t overlay_handle_ = 0;
  bool overlay_failed_ = false;  // its branch reported an error: it is being replaced

  // What the bus handler shares with the user-interface thread.
  std::mutex events_mutex_;
  std::deque<GraphEvent> events_;
  GstElement* watched_video_ = nullptr;  // the sources, to tell where a report came from
  GstElement* watched_audio_ = nullptr;
  std::atomic<uint64_t> errors_seen_{0};
};

}  // namespace halv
