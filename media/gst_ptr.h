// Owning holders for GStreamer and GLib objects: each drops its reference, or undoes its mapping,
// when it goes away, so no path through the graph code or the codec elements can leak an element,
// a pad, a sample, a codec state or frame, or leave a buffer mapped.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <memory>
#include <span>

namespace halv::gst {

struct ObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) gst_object_unref(p);
  }
};
struct CapsUnref {
  void operator()(GstCaps* p) const {
    if (p != nullptr) gst_caps_unref(p);
  }
};
struct SampleUnref {
  void operator()(GstSample* p) const {
    if (p != nullptr) gst_sample_unref(p);
  }
};
struct MessageUnref {
  void operator()(GstMessage* p) const {
    if (p != nullptr) gst_message_unref(p);
  }
};
struct ErrorFree {
  void operator()(GError* p) const {
    if (p != nullptr) g_error_free(p);
  }
};
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
struct CodecStateUnref {
  void operator()(GstVideoCodecState* p) const {
    if (p != nullptr) gst_video_codec_state_unref(p);
  }
};
struct CodecFrameUnref {
  void operator()(GstVideoCodecFrame* p) const {
    if (p != nullptr) gst_video_codec_frame_unref(p);
  }
};

using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, ObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, ObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharPtr = std::unique_ptr<gchar, GFree>;
using CodecStatePtr = std::unique_ptr<GstVideoCodecState, CodecStateUnref>;
// A codec frame the element still owns; release() it into finish_frame or drop_frame.
using CodecFramePtr = std::unique_ptr<GstVideoCodecFrame, CodecFrameUnref>;

// Takes ownership of an element that may carry a floating reference (what factories return):
// the floating reference becomes ours; a plain one is adopted as it is.
inline ElementPtr AdoptElement(GstElement* element) {
  if (element != nullptr && g_object_is_floating(element)) gst_object_ref_sink(element);
  return ElementPtr(element);
}

// A new element of a factory under a name; null when the plug-in is missing.
inline ElementPtr MakeElement(const char* factory, const char* name) {
  return AdoptElement(gst_element_factory_make(factory, name));
}

// A buffer's memory mapped for as long as the object lives; ok() is false when it cannot be.
class BufferMap {
 public:
  BufferMap(GstBuffer* buffer, GstMapFlags flags)
      : buffer_(buffer), ok_(gst_buffer_map(buffer, &info_, flags) != FALSE) {}
  ~BufferMap() {
    if (ok_) gst_buffer_unmap(buffer_, &info_);
  }
  BufferMap(const BufferMap&) = delete;
  BufferMap& operator=(const BufferMap&) = delete;

  bool ok() const { return ok_; }
  std::span<const uint8_t> bytes() const {
    if (!ok_) return {};
    return {info_.data, info_.size};
  }

 private:
  GstBuffer* buffer_;
  GstMapInfo info_{};
  bool ok_;
};

// A video buffer mapped plane by plane in the layout `info` describes, for as long as the object
// lives; ok() is false when the buffer cannot be mapped or is too small for that layout.
class VideoFrameMap {
 public:
  VideoFrameMap(const GstVideoInfo* info, GstBuffer* buffer, GstMapFlags flags)
      : ok_(gst_video_frame_map(&frame_, info, buffer, flags) != FALSE) {}
  ~VideoFrameMap() {
    if (ok_) gst_video_frame_unmap(&frame_);
  }
  VideoFrameMap(const VideoFrameMap&) = delete;
  VideoFrameMap& operator=(const VideoFrameMap&) = delete;

  bool ok() const { return ok_; }
  GstVideoFrame* get() { return &frame_; }
  const GstVideoFrame* get() const { return &frame_; }

  // The bytes from `start` (inside one of the frame's mappings) to the end of that mapping; empty
  // when `start` lies in none of them.
  std::span<const uint8_t> BytesFrom(const void* start) const {
    const auto* p = static_cast<const uint8_t*>(start);
    for (const GstMapInfo& map : frame_.map) {
      if (map.data == nullptr) continue;
      if (p >= map.data && p < map.data + map.size)
        return {p, static_cast<size_t>(map.data + map.size - p)};
    }
    return {};
  }

 private:
  GstVideoFrame frame_{};
  bool ok_;
};

}  // namespace halv::gst
