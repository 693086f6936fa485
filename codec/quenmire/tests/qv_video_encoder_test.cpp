// The "QV Video Encoder" element in real pipelines (in-process registration): negotiation, the
// pictures it sends (decoded with the suite's own decoder), its properties and key-unit requests.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "codec/quenmire/qv_video_encoder.h"
#include "codec/qv01.h"
#include "media/gst_ptr.h"
#include "media/tests/plugin_module_check.h"
#include "testing/temp_dir.h"

namespace {

using halv::gst::CapsPtr;
using halv::gst::ElementPtr;
using halv::gst::PadPtr;
using halv::gst::SamplePtr;

// Runs the element in live pipelines and checks the pictures it sends against fixed expectations.
// Most tests build an EncoderPipeline, push a raw buffer made by TwoColourPicture or MovingI420,
// pull the coded sample and pass its bytes to Decoder. Decoder carries its state from one picture
// to the next, so the pictures of a stream go through one Decoder in coding order. Tests of
// factory data, caps and plain properties use the bare element, without a pipeline.
constexpr GstClockTime kPullTimeout = 10 * GST_SECOND;

// One decoded picture: what the element's bytes mean to the suite's decoder.
struct Decoded {
  int width = 0;
  int height = 0;
  bool key = false;
  // For quality q the tests expect 13 - 11 q, cut to a whole number: 2 at quality 1, 13 at quality
  // 0.
  int quantizer = 0;
  // Packed planes without row padding: y has width * height bytes, u and v a quarter of that each.
  std::vector<uint8_t> y, u, v;
};

// Holds the decoder state of one stream. An inter picture builds on the pictures decoded before
// it, so a new stream needs a new Decoder.
class Decoder {
 public:
  Decoder() { ok_ = DecoderInit(&params_) == 0; }
  ~Decoder() { DecoderRelease(&params_); }
  // Not copyable: a copy would hold the same params_, and both destructors would release them.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Returns false when the decoder did not start, the buffer cannot be mapped, no bytes were used
  // or no frame came out; `out` is written only on success.
  bool Decode(GstBuffer* buffer, Decoded* out) {
    GstMapInfo map;
    if (!ok_ || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    PlanarFrame* frame = nullptr;
    const int used = DecodePicture(&params_, &frame, map.data, static_cast<int>(map.size));
    // Unmapped before the result is looked at, so the failure return below does not leave the
    // buffer mapped.
    gst_buffer_unmap(buffer, &map);
    if (used <= 0 || frame == nullptr) return false;
    out->width = params_.width;
    out->height = params_.height;
    out->key = params_.key_frame == 1;
    out->quantizer = params_.context->quantizer;
    // Drops the stride: row r is read at r * stride and stored at r * w, so tests can index a
    // plane with the picture width alone.
    auto copy = [](const uint8_t* p, int w, int h, int stride) {
      std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
      for (int r = 0; r < h; ++r)
        std::memcpy(&plane[static_cast<size_t>(r) * w], p + r * stride, w);
      return plane;
    };
    out->y = copy(frame->y, out->width, out->height, frame->stride);
    // Chroma is halved both ways (4:2:0), and the decoder's chroma rows are half a luma stride
    // apart.
    out->u = copy(frame->u, out->width / 2, out->height / 2, frame->stride / 2);
    out->v = copy(frame->v, out->width / 2, out->height / 2, frame->stride / 2);
    return true;
  }

 private:
  DecoderParams params_{};
  bool ok_ = false;
};

// GStreamer flags the pictures that depend on others; a buffer without DELTA_UNIT is a sync point.
bool IsKeyBuffer(GstBuffer* buffer) {
  return !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
}

// appsrc ! qvvideoenc ! appsink, playing, for pictures pushed and pulled one at a time.
class EncoderPipeline {
 public:
  // `before_start` may set the encoder's properties before anything is negotiated.
  explicit EncoderPipeline(const std::string& caps,
                           const std::function<void(GstElement*)>& before_start = {}) {
    GError* error = nullptr;
    // The quotes keep the commas of the caps inside one property value. With sync=false the sink
    // hands out samples as they arrive instead of waiting for their presentation time on the
    // clock.
    const std::string description = "appsrc name=src format=time caps=\"" + caps +
                                    "\" ! " HALV_QV_VIDEO_ENCODER_NAME
                                    " name=enc ! appsink name=sink sync=false";
    pipeline_.reset(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr) {
      // ADD_FAILURE instead of an ASSERT macro, which cannot be used in a constructor. After this
      // return src_, enc_ and sink_ stay null.
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    src_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
    enc_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "enc"));
    sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
    // Has to come before PLAYING, while no caps have reached the encoder yet; negotiation later
    // replaces some settings, such as keyframe-interval.
    if (before_start) before_start(enc_.get());
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  }
  ~EncoderPipeline() {
    // An element must be back in the NULL state before its last reference goes. This body runs
    // before the members drop theirs.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
  EncoderPipeline(const EncoderPipeline&) = delete;
  EncoderPipeline& operator=(const EncoderPipeline&) = delete;

  // Borrowed pointer, good for as long as this object lives.
  GstElement* encoder() const { return enc_.get(); }

  // Pushes the buffer (taking it) with the n-th picture's time and returns the coded picture.
  SamplePtr Encode(GstBuffer* buffer, int n) {
    // Multiplying before dividing keeps the rounding from adding up: picture 1 is at 33333333 ns,
    // picture 3 at exactly 100000000 ns.
    GST_BUFFER_PTS(buffer) = n * GST_SECOND / 30;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    return EncodeAsIs(buffer);
  }

  // Pushes the buffer (taking it) with whatever times it carries and returns the coded picture.
  SamplePtr EncodeAsIs(GstBuffer* buffer) {
    // The push takes the buffer even when it fails, so nothing is released here.
    if (gst_app_src_push_buffer(GST_APP_SRC(src_.get()), buffer) != GST_FLOW_OK) return nullptr;
    // Waits for one picture per pushed buffer, which works only while the encoder sends each
    // picture without waiting for later input. Null after the timeout or at end of stream.
    return SamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), kPullTimeout));
  }

 private:
  ElementPtr pipeline_, src_, enc_, sink_;
};

// A raw picture of the given format whose top half is one colour and bottom half another; each
// colour is the format's own bytes (Y, U, V for the YUV formats; B, G, R for the RGB formats).
// With padRows the planes get rows longer than the picture (described by a video meta).
struct Colour {
  uint8_t a, b, c;
};

GstBuffer* TwoColourPicture(GstVideoFormat format, int width, int height, Colour top, Colour bottom,
                            bool padRows) {
  // Works in three steps: lay out the planes, fill luma or packed pixels row by row, then fill the
  // chroma planes of the planar formats. The caller owns the returned buffer.
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  gsize offsets[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  gsize size = 0;
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
    // Padding each plane by the same 24 bytes breaks the usual ratio of strides: I420 at width 48
    // gets 72 for luma but 24 + 24 = 48 for chroma, not 36. Code that derives one stride from the
    // other, or from the width, reads the wrong bytes.
    strides[p] = GST_VIDEO_INFO_PLANE_STRIDE(&info, p) + (padRows ? 24 : 0);
    offsets[p] = size;
    // YUY2, BGR and BGRx have plane 0 only, so the halved row count applies just to the 4:2:0
    // chroma planes.
    const int rows = p == 0 ? height : height / 2;
    size += static_cast<gsize>(strides[p]) * rows;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  // Gives the padding a fixed value, so bytes beyond the picture's rows are the same in every run.
  std::memset(map.data, 0x5a, size);
  uint8_t* d = map.data;
  for (int row = 0; row < height; ++row) {
    const Colour& c = row < height / 2 ? top : bottom;
    uint8_t* line = d + offsets[0] + static_cast<size_t>(row) * strides[0];
    for (int x = 0; x < width; ++x) {
      switch (format) {
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_YV12:
          line[x] = c.a;
          break;
        case GST_VIDEO_FORMAT_YUY2:
          line[2 * x] = c.a;
          // YUY2 shares one U and one V between two pixels: x = 0 writes bytes 0 and 1 as Y, U and
          // x = 1 writes bytes 2 and 3 as Y, V.
          line[2 * x + 1] = x % 2 == 0 ? c.b : c.c;
          break;
        case GST_VIDEO_FORMAT_BGR:
          line[3 * x] = c.a, line[3 * x + 1] = c.b, line[3 * x + 2] = c.c;
          break;
        default:  // BGRx
          line[4 * x] = c.a, line[4 * x + 1] = c.b, line[4 * x + 2] = c.c, line[4 * x + 3] = 0;
          break;
      }
    }
  }
  if (format == GST_VIDEO_FORMAT_I420 || format == GST_VIDEO_FORMAT_YV12) {
    // YV12 stores V before U. The two chroma planes are 1 and 2, so 3 - u_plane gives the other
    // one: 2 for I420, 1 for YV12.
    const guint u_plane = format == GST_VIDEO_FORMAT_I420 ? 1 : 2;
    const guint v_plane = 3 - u_plane;
    for (int row = 0; row < height / 2; ++row) {
      // The colour changes at a quarter of the height because chroma has half the rows: at height
      // 32 it changes at chroma row 8, which lies under luma row 16.
      const Colour& c = row < height / 4 ? top : bottom;
      std::memset(d + offsets[u_plane] + static_cast<size_t>(row) * strides[u_plane], c.b,
                  width / 2);
      std::memset(d + offsets[v_plane] + static_cast<size_t>(row) * strides[v_plane], c.c,
                  width / 2);
    }
  }
  gst_buffer_unmap(buffer, &map);
  // Carries the real offsets and strides with the buffer. Without it a reader would assume the
  // default layout of the caps, which is wrong for padded rows.
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, width, height,
                                 GST_VIDEO_INFO_N_PLANES(&info), offsets, strides);
  return buffer;
}

// A picture with detail that moves with n, so inter pictures have something to code.
GstBuffer* MovingI420(int width, int height, int n) {
  // No video meta is added, so the packed planes must match GStreamer's default layout. Its
  // strides are rounded up to multiples of 4, so width / 2 has to be one too, as it is for the
  // widths 32 and 64 used here.
  const size_t size = static_cast<size_t>(width) * height * 3 / 2;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  // Since n enters as c + 2 * n, a pixel has the value its neighbour two columns to the right had
  // one picture earlier: the pattern moves left by two pixels per picture.
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      map.data[r * width + c] = static_cast<uint8_t>(((c + 2 * n) * 7) ^ (r * 13));
  // Flat neutral chroma; only luma has detail.
  std::memset(map.data + width * height, 128, size - static_cast<size_t>(width) * height);
  gst_buffer_unmap(buffer, &map);
  return buffer;
}

// BT.601 studio range in the converters' fixed point, from B, G, R bytes.
Colour YuvFromBgr(Colour bgr) {
  // The fields of Colour hold B, G, R here. Example: {40, 200, 100} gives Y = (133500 >> 10) + 16
  // = 146, U = (-56800 >> 10) + 128 = 72 and V = (-33320 >> 10) + 128 = 95. The shift rounds
  // negative sums down, so -55.5 becomes -56.
  const int b = bgr.a, g = bgr.b, r = bgr.c;
  auto clip = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return {clip(((263 * r + 516 * g + 100 * b) >> 10) + 16),
          clip(((450 * b - 298 * g - 152 * r) >> 10) + 128),
          clip(((450 * r - 377 * g - 73 * b) >> 10) + 128)};
}

// Also reads enum properties such as motion-search, which GObject passes as int.
int IntProperty(GstElement* e, const char* name) {
  int value = 0;
  g_object_get(e, name, &value, nullptr);
  return value;
}

TEST(QvVideoEncoder, IsFoundByLongNameAmongVideoEncodersAsTheStationLooksItUp) {
  // The second argument is the lowest rank listed. Any higher value would leave this element out,
  // as its own rank is GST_RANK_NONE.
  GList* factories =
      gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
  GstElementFactory* found = nullptr;
  for (GList* l = factories; l != nullptr; l = l->next) {
    auto* f = GST_ELEMENT_FACTORY(l->data);
    const char* long_name = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME);
    // `found` is borrowed from the list, so the list is freed only after the last check that uses
    // it.
    if (long_name != nullptr && std::string(long_name) == "QV Video Encoder") found = f;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(found)), "qvvideoenc");
  EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(found)), GST_RANK_NONE);
  EXPECT_STREQ(gst_element_factory_get_metadata(found, GST_ELEMENT_METADATA_KLASS),
               "Codec/Encoder/Video");
  gst_plugin_feature_list_free(factories);
}

// Each refused case breaks one rule: 330 and 150 are not multiples of 16, a height of 2048 is
// refused where 2032 still passes, and RGB is not among the input formats.
TEST(QvVideoEncoder, AcceptsOnlySizesInMultiplesOf16WithinThePictureHeader) {
  struct Case {
    const char* caps;
    bool accepted;
  } cases[] = {
      {"video/x-raw,format=BGR,width=320,height=240,framerate=30/1", true},
      {"video/x-raw,format=BGR,width=330,height=240,framerate=30/1", false},
      {"video/x-raw,format=I420,width=176,height=150,framerate=30/1", false},
      {"video/x-raw,format=YUY2,width=16,height=16,framerate=30/1", true},
      {"video/x-raw,format=I420,width=2048,height=2032,framerate=30/1", true},
      {"video/x-raw,format=I420,width=2048,height=2048,framerate=30/1", false},
      {"video/x-raw,format=RGB,width=320,height=240,framerate=30/1", false},
  };
  ElementPtr enc(gst_element_factory_make("qvvideoenc", nullptr));
  ASSERT_TRUE(enc);
  PadPtr sink(gst_element_get_static_pad(enc.get(), "sink"));
  for (const Case& c : cases) {
    CapsPtr caps(gst_caps_from_string(c.caps));
    ASSERT_TRUE(caps) << c.caps;
    // The query needs no pipeline and no state change; the pad answers for the element as it was
    // made.
    EXPECT_EQ(gst_pad_query_accept_caps(sink.get(), caps.get()) == TRUE, c.accepted) << c.caps;
  }
}

TEST(QvVideoEncoder, VideoTestSourceGivesDecodablePicturesWithKeyFlagsOnTheKeyPeriod) {
  // Must equal num-buffers below. At 30/1 the key period is 30, so 35 pictures have keys at 0 and
  // 30 and inter pictures after the second key.
  constexpr int kPictures = 35;
  GError* error = nullptr;
  ElementPtr pipeline(gst_parse_launch(
      "videotestsrc num-buffers=35 pattern=ball ! "
      "video/x-raw,format=I420,width=176,height=144,framerate=30/1 ! qvvideoenc name=enc ! "
      "appsink name=sink sync=false",
      &error));
  ASSERT_EQ(error, nullptr) << error->message;
  ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  ElementPtr enc(gst_bin_get_by_name(GST_BIN(pipeline.get()), "enc"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);

  Decoder decoder;
  int count = 0;
  // Ends at once at end of stream, or after the timeout if the pipeline stalls; the count check
  // after the loop tells a short stream from a full one.
  while (SamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), kPullTimeout)}) {
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (count == 0) {
      const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
      EXPECT_STREQ(gst_structure_get_name(s), "video/x-qv01");
      int w = 0, h = 0;
      gst_structure_get_int(s, "width", &w);
      gst_structure_get_int(s, "height", &h);
      EXPECT_EQ(w, 176);
      EXPECT_EQ(h, 144);
    }
    Decoded d;
    ASSERT_TRUE(decoder.Decode(buffer, &d)) << "picture " << count;
    EXPECT_EQ(d.width, 176);
    EXPECT_EQ(d.height, 144);
    const bool expect_key = count % 30 == 0;
    EXPECT_EQ(d.key, expect_key) << "picture " << count;
    // The key state is checked twice, in the coded picture and in the buffer flag, because a
    // downstream element sees only the flag.
    EXPECT_EQ(IsKeyBuffer(buffer), expect_key) << "picture " << count;
    ++count;
  }
  EXPECT_EQ(count, kPictures);
  EXPECT_EQ(IntProperty(enc.get(), "pictures-encoded"), kPictures);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

TEST(QvVideoEncoder, KeyPeriodFollowsTheFrameRateOfEachNegotiation) {
  struct Case {
    const char* rate;
    // Whole pictures per second, cut down: 30000/1001 is 29.97 and gives 29, 1/2 gives 0 (every
    // picture intra). The rate 0/1, which stands for a variable or unknown rate, gives 30.
    int interval;
  } cases[] = {{"30/1", 30}, {"25/1", 25}, {"15/1", 15}, {"30000/1001", 29},
               {"1/1", 1},   {"1/2", 0},   {"0/1", 30}};
  for (const Case& c : cases) {
    // A setting made before the start is replaced by the negotiation.
    EncoderPipeline p(std::string("video/x-raw,format=I420,width=32,height=32,framerate=") + c.rate,
                      [](GstElement* enc) { g_object_set(enc, "keyframe-interval", 7, nullptr); });
    // The caps travel ahead of the first buffer, so once its coded picture is back the negotiation
    // is done and the property can be read.
    ASSERT_TRUE(p.Encode(MovingI420(32, 32, 0), 0)) << c.rate;
    EXPECT_EQ(IntProperty(p.encoder(), "keyframe-interval"), c.interval) << c.rate;
  }
}

TEST(QvVideoEncoder, EveryInputFormatGivesTheSourceColoursTheRightWayUp) {
  const Colour bgrTop{40, 200, 100}, bgrBottom{220, 30, 180};
  const Colour yuvTop{60, 90, 200}, yuvBottom{200, 170, 40};
  struct Case {
    GstVideoFormat format;
    bool padRows;
  } cases[] = {{GST_VIDEO_FORMAT_I420, false}, {GST_VIDEO_FORMAT_I420, true},
               {GST_VIDEO_FORMAT_YV12, false}, {GST_VIDEO_FORMAT_YV12, true},
               {GST_VIDEO_FORMAT_YUY2, false}, {GST_VIDEO_FORMAT_BGR, false},
               {GST_VIDEO_FORMAT_BGR, true},   {GST_VIDEO_FORMAT_BGRx, false}};
  // The width and height must match the caps string below. The tolerance leaves room for the loss
  // of coding at the default quantiser.
  constexpr int kW = 48, kH = 32, kTolerance = 5;
  for (const Case& c : cases) {
    const bool rgb = c.format == GST_VIDEO_FORMAT_BGR || c.format == GST_VIDEO_FORMAT_BGRx;
    const Colour top = rgb ? bgrTop : yuvTop, bottom = rgb ? bgrBottom : yuvBottom;
    // The decoder returns YUV, so RGB inputs are compared with their converted colours and YUV
    // inputs with their own bytes.
    const Colour want_top = rgb ? YuvFromBgr(top) : top;
    const Colour want_bottom = rgb ? YuvFromBgr(bottom) : bottom;
    const std::string name =
        std::string(gst_video_format_to_string(c.format)) + (c.padRows ? " padded" : "");
    EncoderPipeline p(std::string("video/x-raw,format=") + gst_video_format_to_string(c.format) +
                      ",width=48,height=32,framerate=30/1");
    SamplePtr sample = p.Encode(TwoColourPicture(c.format, kW, kH, top, bottom, c.padRows), 0);
    ASSERT_TRUE(sample) << name;
    Decoder decoder;
    Decoded d;
    ASSERT_TRUE(decoder.Decode(gst_sample_get_buffer(sample.get()), &d)) << name;
    // Largest error per plane (Y, U, V), so a bad format fails with one number per plane instead
    // of one per pixel.
    int worst[3] = {};
    for (int r = 0; r < kH; ++r) {
      // Row 0 is the top of the picture; an input read upside down would swap the two colours and
      // miss the tolerance by far.
      const Colour& want = r < kH / 2 ? want_top : want_bottom;
      for (int x = 0; x < kW; ++x) {
        worst[0] = std::max(worst[0], std::abs(d.y[r * kW + x] - want.a));
        // One chroma sample covers 2 x 2 pixels, so it is compared once, at the even row and
        // column: r = 16, x = 10 reads index 8 * 24 + 5 = 197.
        if (r % 2 == 0 && x % 2 == 0) {
          const int ci = (r / 2) * (kW / 2) + x / 2;
          worst[1] = std::max(worst[1], std::abs(d.u[ci] - want.b));
          worst[2] = std::max(worst[2], std::abs(d.v[ci] - want.c));
        }
      }
    }
    EXPECT_LE(worst[0], kTolerance) << name << " Y";
    EXPECT_LE(worst[1], kTolerance) << name << " U";
    EXPECT_LE(worst[2], kTolerance) << name << " V";
  }
}

TEST(QvVideoEncoder, PropertiesTakeValidValuesAndKeepTheirValueOtherwise) {
  ElementPtr enc(gst_element_factory_make("qvvideoenc", nullptr));
  ASSERT_TRUE(enc);
  auto quality = [&] {
    // Starts outside the valid range, so a read that sets nothing cannot pass for a real value.
    double q = -1;
    g_object_get(enc.get(), "quality", &q, nullptr);
    return q;
  };
  EXPECT_DOUBLE_EQ(quality(), 6.0 / 11.0);  // quantiser 7 until set
  struct QualityCase {
    double set;
    // The value read back comes from the whole-number quantiser, not from the value set: 0.8 gives
    // 13 - 8.8 = 4.2, cut to 4, and reads as 9/11; 0.5 gives 7.5, cut to 7, and reads as 6/11.
    double readBack;  // (13 - quantiser) / 11
  } qualities[] = {{1.0, 1.0},         {0.8, 9.0 / 11.0},
                   {0.5, 6.0 / 11.0},  {0.0, 0.0},
                   {0.8, 9.0 / 11.0},  {1.000001, 9.0 / 11.0},
                   {-0.1, 9.0 / 11.0}, {std::numeric_limits<double>::quiet_NaN(), 9.0 / 11.0}};
  // The order of the rows matters. 0.8 is set a second time after 0.0, so the refused values that
  // follow must leave 9/11 in place.
  for (const QualityCase& c : qualities) {
    g_object_set(enc.get(), "quality", c.set, nullptr);
    EXPECT_DOUBLE_EQ(quality(), c.readBack) << "after setting " << c.set;
  }

  struct IntCase {
    const char* name;
    int set;
    int after;
  } ints[] = {{"keyframe-interval", 0, 0},    {"keyframe-interval", 150, 150},
              {"keyframe-interval", -1, 150}, {"motion-search", 2, 2},
              {"motion-search", 1, 1},        {"motion-search", 3, 1}};
  // These rows build on each other too: the refused -1 must leave the 150 set before it, and the
  // refused 3 must leave the 1.
  for (const IntCase& c : ints) {
    g_object_set(enc.get(), c.name, c.set, nullptr);
    EXPECT_EQ(IntProperty(enc.get(), c.name), c.after) << c.name << " " << c.set;
  }
}

TEST(QvVideoEncoder, SettingsChangedWhileRunningApplyFromTheNextPicture) {
  EncoderPipeline p("video/x-raw,format=I420,width=32,height=32,framerate=30/1");
  Decoder decoder;
  Decoded d;
  int n = 0;
  SamplePtr s = p.Encode(MovingI420(32, 32, n), n);
  ASSERT_TRUE(s && decoder.Decode(gst_sample_get_buffer(s.get()), &d));
  EXPECT_EQ(d.quantizer, 7);
  EXPECT_TRUE(d.key);

  // The previous picture has already been pulled, so the next one pushed is the first that can
  // show the change.
  g_object_set(p.encoder(), "quality", 1.0, nullptr);
  ++n;
  s = p.Encode(MovingI420(32, 32, n), n);
  ASSERT_TRUE(s && decoder.Decode(gst_sample_get_buffer(s.get()), &d));
  EXPECT_EQ(d.quantizer, 2);
  EXPECT_FALSE(d.key);

  // Set after the first picture on purpose: the negotiation before it would have replaced the
  // interval with 30. Two pictures follow, to show that every one is now intra and not just the
  // next.
  g_object_set(p.encoder(), "keyframe-interval", 0, "quality", 0.0, nullptr);
  for (int k = 0; k < 2; ++k) {
    ++n;
    s = p.Encode(MovingI420(32, 32, n), n);
    ASSERT_TRUE(s && decoder.Decode(gst_sample_get_buffer(s.get()), &d));
    EXPECT_TRUE(d.key) << "all-intra picture " << n;
    EXPECT_TRUE(IsKeyBuffer(gst_sample_get_buffer(s.get())));
    EXPECT_EQ(d.quantizer, 13);
  }
  // n is the index of the last picture, 3, so four pictures have been coded.
  EXPECT_EQ(IntProperty(p.encoder(), "pictures-encoded"), n + 1);
}

TEST(QvVideoEncoder, ForceKeyUnitMakesTheNextPictureAKeyPicture) {
  EncoderPipeline p("video/x-raw,format=I420,width=32,height=32,framerate=30/1");
  Decoder decoder;
  Decoded d;
  // Expected key state of each picture; the request comes before picture 3.
  const bool expect_key[] = {true, false, false, true, false, false};
  for (int n = 0; n < 6; ++n) {
    if (n == 3) {
      // The request travels upstream, so it enters the encoder at its source pad, as if sent by a
      // downstream element. GST_CLOCK_TIME_NONE asks for the key picture as soon as possible.
      PadPtr src(gst_element_get_static_pad(p.encoder(), "src"));
      ASSERT_TRUE(gst_pad_send_event(
          src.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1)));
    }
    SamplePtr s = p.Encode(MovingI420(32, 32, n), n);
    ASSERT_TRUE(s) << n;
    GstBuffer* buffer = gst_sample_get_buffer(s.get());
    ASSERT_TRUE(decoder.Decode(buffer, &d)) << n;
    EXPECT_EQ(d.key, expect_key[n]) << "picture " << n;
    EXPECT_EQ(IsKeyBuffer(buffer), expect_key[n]) << "picture " << n;
  }
}

// Input times that go back, or are missing, never make the coded pictures' times run backwards:
// the presentation time and duration, and the media span the buffer offsets carry.
TEST(QvVideoEncoder, OutputTimesNeverRunBackwards) {
  constexpr GstClockTime kNo = GST_CLOCK_TIME_NONE;
  constexpr guint64 kNoOffset = GST_BUFFER_OFFSET_NONE;
  constexpr GstClockTime kMs = GST_MSECOND;
  struct Picture {
    const char* what;
    GstClockTime pts, duration;
    // Media span of the input, in picture numbers; GST_BUFFER_OFFSET_NONE stands for no span.
    guint64 offset, offset_end;
    GstClockTime out_pts, out_duration;
    guint64 out_offset, out_offset_end;
  };
  // Each row depends on the ends left by the rows before it. The third starts at 120 ms, before
  // the last end of 140 ms, so it moves to 140 ms + 1 and keeps its end at 160 ms, which leaves 20
  // ms - 1. A time without a duration counts as an empty span: the last row is pushed to 400 ms +
  // 1. The row without times still moves the media end from 4 to 5, so offset 4 after it comes out
  // as 5.
  const Picture pictures[] = {
      {"first", 0, 40 * kMs, 0, 1, 0, 40 * kMs, 0, 1},
      {"in order", 100 * kMs, 40 * kMs, 1, 2, 100 * kMs, 40 * kMs, 1, 2},
      {"overlapping the last", 120 * kMs, 40 * kMs, 2, 3, 140 * kMs + 1, 20 * kMs - 1, 2, 3},
      {"wholly before the last", 50 * kMs, 40 * kMs, 0, 1, 160 * kMs + 1, 1, 3, 4},
      {"without times", kNo, kNo, kNoOffset, kNoOffset, kNo, kNo, kNoOffset, kNoOffset},
      {"after a picture without times", 300 * kMs, 40 * kMs, 4, 5, 300 * kMs, 40 * kMs, 5, 6},
      {"a time without a duration", 400 * kMs, kNo, 6, 7, 400 * kMs, kNo, 6, 7},
      {"before that time", 390 * kMs, 40 * kMs, 7, 8, 400 * kMs + 1, 30 * kMs - 1, 7, 8},
  };
  // One pipeline for all rows, because a new one would start both clocks anew.
  EncoderPipeline p("video/x-raw,format=I420,width=64,height=48,framerate=25/1");
  for (size_t n = 0; n < std::size(pictures); ++n) {
    const Picture& c = pictures[n];
    GstBuffer* buffer = MovingI420(64, 48, static_cast<int>(n));
    GST_BUFFER_PTS(buffer) = c.pts;
    GST_BUFFER_DURATION(buffer) = c.duration;
    GST_BUFFER_OFFSET(buffer) = c.offset;
    GST_BUFFER_OFFSET_END(buffer) = c.offset_end;
    // Encode would overwrite the time and duration set above.
    SamplePtr sample = p.EncodeAsIs(buffer);
    ASSERT_TRUE(sample) << c.what;
    GstBuffer* out = gst_sample_get_buffer(sample.get());
    EXPECT_EQ(GST_BUFFER_PTS(out), c.out_pts) << c.what;
    EXPECT_EQ(GST_BUFFER_DTS(out), c.out_pts) << c.what;
    EXPECT_EQ(GST_BUFFER_DURATION(out), c.out_duration) << c.what;
    EXPECT_EQ(GST_BUFFER_OFFSET(out), c.out_offset) << c.what;
    EXPECT_EQ(GST_BUFFER_OFFSET_END(out), c.out_offset_end) << c.what;
  }
}

// The installed plug-in module describes the same element to gst-inspect-1.0.
TEST(QvVideoEncoderPlugin, ModuleDescribesTheElement) {
  halv::testing::ExpectModuleDescribesElement(HALV_GST_PLUGIN_DIR, "libquenmire.so",
                                              HALV_QV_VIDEO_ENCODER_NAME,
                                              HALV_QV_VIDEO_ENCODER_LONG_NAME);
}

}  // namespace

// The registration is passed as a function because it must run after gst_init, which has not been
// called when main starts.
int main(int argc, char** argv) {
  return halv::testing::ElementTestMain(argc, argv, HALV_TEST_REGISTRY,
                                        &halv_quenmire_register_static);
}
