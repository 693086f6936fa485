// Records the compressed pictures and sound of a recording branch into AVI clips. One thread of
// its own takes the video and sound app sinks' samples in timestamp order and decides, picture
// by picture, what goes into which clip; the writes themselves go through ClipDiskWriter's
// bounded queue, so neither a slow disk nor the caller ever waits on the other.
//
// Order of requests and pictures: a new output path does not take effect when it is asked for,
// but at the first picture that passes the video valve afterwards. A pad probe on the valve's
// source pad puts a serialized "clip output" event in front of that picture (with a request for
// a key picture); the event travels through converter and encoder in stream order and comes out
// of the app sink, through pull_object, exactly before the pictures that followed the request.
// From there the recorder opens the new clip at the first key picture: every clip starts with a
// key picture, and at a split the old clip keeps every picture before it.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/clip_disk_writer.h"
#include "media/gst_ptr.h"

namespace halv::gst {

class ClipRecorder {
 public:
  // The branch's ends: the valve the pictures pass before the encoder, the app sink of the
  // compressed pictures and, optionally, that of the sound (compressed or S16LE).
  ClipRecorder(GstElement* video_valve, GstAppSink* video_sink, GstAppSink* audio_sink,
               ClipDiskWriter::Limits limits, ClipDiskWriter::ClosedCallback on_closed);
  // Closes an open clip (reported) and ends the threads.
  ~ClipRecorder();
  ClipRecorder(const ClipRecorder&) = delete;
  ClipRecorder& operator=(const ClipRecorder&) = delete;

  // The sound's app sink, when the sound branch is built after the pictures' (while stopped).
  void AttachAudio(GstAppSink* audio_sink);

  // The next clip's path: created at the first key picture after the next picture to pass the
  // valve; an open clip ends just before that key picture.
  void SetOutput(const std::string& path);
  // Asks the encoder for a key picture at the next picture that passes the valve.
  void RequestKeyPicture();
  // Ends an open clip now with what has reached the recorder; does not wait for the disk.
  void CloseClip();
  // Ends an open clip and returns once it is on disk and reported.
  void CloseClipAndWait();
  // The event journal of a clip, written by the disk thread in order with the clip
  // (ClipDiskWriter::Journal, ClipDiskWriter::NewClipJournal).
  void Journal(const std::string& clip_path, ClipEventJournal journal) {
    disk_.Journal(clip_path, std::move(journal));
  }
  void NewClipJournal(const std::string& clip_path, std::optional<ClipEventJournal> journal) {
    disk_.NewClipJournal(clip_path, std::move(journal));
  }

  // The largest compressed picture and sound buffer taken; larger ones are dropped.
  static constexpr size_t kMaxPictureBytes = size_t{64} << 20;
  static constexpr size_t kMaxSoundBytes = size_t{4} << 20;

 private:
  struct VideoItem {
    std::optional<std::string> output;  // a clip output mark instead of a picture
    SamplePtr sample;
    int64_t ts = 0;  // running time, ns
    bool key = false;
  };
  struct AudioItem {
    std::vector<uint8_t> bytes;
    int64_t ts = 0;
    AviAudioFormat format;
    int64_t End() const;
  };

  static GstPadProbeReturn OnValveBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);
  static gboolean OnEvent(GstAppSink* sink, gpointer self);
  void Wake();

  void Run();
  void PullAll();
  void Process(bool everything);
  void ProcessVideo();
  void ProcessAudio();
  void WriteSound(const AviAudioFormat& format, int64_t ts, std::span<const uint8_t> bytes);
  // True without a sound branch or once the sound's format is known (taken from the sound
  // sink's caps when no sound has arrived yet).
  bool SoundFormatKnown();
  void OpenClip(const std::string& path, GstSample* first, int64_t ts);
  void EndClip(std::optional<int64_t> split_second);
  bool ClipWritable();
  int64_t WallSecond(int64_t running_time) const;
  std::optional<int64_t> NextSplitBefore(int64_t end) const;

  GstElement* const video_valve_;
  GstAppSink* const video_sink_;
  std::atomic<GstAppSink*> audio_sink_;
  gulong probe_id_ = 0;
  PadPtr valve_pad_;

  // Shared with the valve's streaming thread.
  std::mutex output_mutex_;
  std::string pending_output_;
  std::atomic<bool> output_waiting_{false};
  std::atomic<bool> key_wanted_{false};

  // Shared between callers, streaming threads and the recorder's thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable closed_;
  bool woken_ = false;
  bool stopping_ = false;
  uint64_t close_requests_ = 0;
  uint64_t closes_done_ = 0;

  // The recorder thread's own.
  std::deque<VideoItem> video_;
  std::deque<AudioItem> audio_;
  std::chrono::steady_clock::time_point audio_seen_;  // when sound last arrived
  std::optional<AviAudioFormat> audio_format_;
  CapsPtr audio_caps_;
  std::optional<std::string> armed_;  // the output waiting for its first key picture
  bool clip_open_ = false;
  bool clip_has_audio_ = false;
  uint64_t clip_id_ = 0;
  int64_t clip_start_ = 0;
  bool dropping_ = false;  // after a dropped picture: until the next key picture

  ClipDiskWriter disk_;
  std::thread thread_;
};

}  // namespace halv::gst
