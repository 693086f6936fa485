// The "QV Video Decoder" element in real pipelines: clips written by the suite's AVI writer are
// played through decodebin, uridecodebin and playbin, which must pick this element by its rank,
// and every picture that comes out must equal what the decoder core makes of the same stream.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/encoder.h"
#include "codec/quodrel/qv_video_decoder.h"
#include "codec/qv01.h"
#include "common/avi_writer.h"
#include "media/gst_ptr.h"
#include "media/tests/plugin_module_check.h"
#include "testing/temp_dir.h"

namespace {

using halv::gst::BusPtr;
using halv::gst::CapsPtr;
using halv::gst::ElementPtr;
using halv::gst::MessagePtr;
using halv::gst::PadPtr;
using halv::gst::SamplePtr;

using Bytes = std::vector<uint8_t>;

// One coded picture and whether the encoder made it a key picture. WriteClip hands the flag to the
// AVI writer, and MakeBuffer and DecodeThroughElement turn its absence into the DELTA_UNIT buffer
// flag.
struct Picture {
  Bytes data;
  bool key = false;
};

// The defaulted comparison lets ExpectSameFrames check the size of a picture separately from its
// planes.
struct Size {
  int width;
  int height;
  bool operator==(const Size&) const = default;
};

// A decoded picture: its size and its planes packed without padding (Y, U, V).
struct Decoded {
  Size size;
  Bytes planes;
};

// `count` pictures of a moving gradient, coded with a key picture every `interval`.
std::vector<Picture> EncodeStream(Size size, int count, int interval) {
  EncoderParams params;
  params.width = size.width;
  params.height = size.height;
  params.quantizer = 6;
  // The tests rely on where this puts the key pictures: six pictures with an interval of 3 come
  // out as I P P I P P, with 4 as I P P P I P.
  params.key_frame_interval = interval;
  params.motion_search = 1;
  EXPECT_EQ(EncoderInit(&params), 0);
  const int w = size.width, h = size.height;
  // I420 has one U and one V sample for each 2x2 block of luma, so both sides must be even. An
  // 80x48 picture has 3840 luma bytes and 960 in each chroma plane.
  Bytes y(static_cast<size_t>(w * h)), u(static_cast<size_t>(w * h / 4)), v(u.size());
  // One buffer of the largest coded size serves every picture; the bytes actually used are copied
  // out of it after each call.
  Bytes out(halv::codec::EncoderOutputBound(w, h));
  std::vector<Picture> pictures;
  for (int n = 0; n < count; ++n) {
    // Adding n * 5 shifts the gradient from picture to picture, so a picture that is repeated,
    // lost or out of order shows up in the comparison. Row 10, column 20 of picture 2 gives 30 +
    // 40 + 10 = 80; larger sums wrap at 256.
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        y[static_cast<size_t>(r * w + c)] = uint8_t((r * 3 + c * 2 + n * 5) & 0xFF);
    for (size_t i = 0; i < u.size(); ++i) {
      // U stays within 96 to 159 and shifts by one sample with each picture; V runs from 160 down
      // to 113 and is the same in all pictures.
      u[i] = uint8_t(96 + (i + static_cast<size_t>(n)) % 64);
      v[i] = uint8_t(160 - i % 48);
    }
    // The frame only points into the vectors, so they must outlive the EncodePicture call. The
    // last member is the luma stride, here the width, as the rows are packed.
    PlanarFrame frame{y.data(), u.data(), v.data(), w};
    const int len = EncodePicture(&params, &frame, out.data(), static_cast<int>(out.size()));
    EXPECT_GT(len, 0);
    // A failed picture ends the stream early. The callers notice because they assert the number of
    // coded or decoded pictures.
    if (len <= 0) break;
    pictures.push_back({Bytes(out.begin(), out.begin() + len), params.key_frame == 1});
  }
  EncoderRelease(&params);
  return pictures;
}

// What the decoder core itself makes of the pictures, in order; refused pictures give nothing.
std::vector<Decoded> DecodeDirectly(const std::vector<Picture>& pictures) {
  // A single context runs through the whole list, as it does in the element, so P pictures are
  // predicted from the pictures before them and a change of size takes place inside the same
  // context.
  DecoderParams params;
  EXPECT_EQ(DecoderInit(&params), 0);
  std::vector<Decoded> frames;
  for (const Picture& p : pictures) {
    PlanarFrame* f = nullptr;
    // A refused picture leaves no entry, just as the element drops it, so the two lists stay
    // comparable index by index.
    if (DecodePicture(&params, &f, p.data.data(), static_cast<int>(p.data.size())) < 0) continue;
    // The size is read again after each picture because the stream may change it. Taking the
    // planes in one piece relies on the core's stride being equal to the width. A 64x48 picture
    // gives 3072 + 768 + 768 = 4608 bytes.
    const size_t luma = static_cast<size_t>(params.width * params.height);
    Decoded d{{params.width, params.height}, Bytes(f->y, f->y + luma)};
    d.planes.insert(d.planes.end(), f->u, f->u + luma / 4);
    d.planes.insert(d.planes.end(), f->v, f->v + luma / 4);
    frames.push_back(std::move(d));
  }
  // The entries hold copies of the planes, so releasing the context does not touch them.
  DecoderRelease(&params);
  return frames;
}

// header_size goes into the AVI header only and need not match the pictures; the resize test uses
// that. A failed ASSERT here returns from this function, not from the calling test.
void WriteClip(const std::string& path, Size header_size, const std::vector<Picture>& pictures) {
  halv::AviVideoFormat format;
  format.handler = halv::FourCC("QV01");
  format.header.biWidth = header_size.width;
  format.header.biHeight = header_size.height;
  format.header.biBitCount = kQv01BitCount;
  format.header.biCompression = kQv01Fourcc;
  // The size of an uncompressed I420 picture, at 12 bits per pixel: 80 * 48 * 3 / 2 = 5760 bytes.
  format.header.biSizeImage = static_cast<uint32_t>(header_size.width * header_size.height * 3 / 2);
  halv::AviWriter writer;
  ASSERT_EQ(writer.Open(path, format, nullptr), 1);
  int64_t ts = 0;
  for (const Picture& p : pictures) {
    ASSERT_EQ(writer.WriteVideo(p.data, p.key, ts), 1);
    // Timestamps are in nanoseconds; the step is a fifteenth of a second, rounded down.
    ts += 66'666'666;
  }
  ASSERT_EQ(writer.Close(), 1);
}

// Bad caps or a failed mapping yield a 0x0 picture without planes, which equals no expected
// picture and so fails the comparison instead of passing unnoticed. The sample stays with the
// caller.
Decoded Unpack(GstSample* sample) {
  GstVideoInfo info;
  Decoded d{{0, 0}, {}};
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return d;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return d;
  d.size = {GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)};
  for (guint p = 0; p < 3; ++p) {
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
    // Only the visible width of each row is taken, then the stride is stepped over. Any padding is
    // left out, so the result can be compared byte for byte with the packed planes from
    // DecodeDirectly.
    for (int r = 0; r < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p); ++r)
      d.planes.insert(d.planes.end(), data + r * stride,
                      data + r * stride + GST_VIDEO_FRAME_COMP_WIDTH(&frame, p));
  }
  gst_video_frame_unmap(&frame);
  return d;
}

// Errors are collected from the whole pipeline, while warnings count only when our decoder posted
// them, so a warning from a demuxer or another element does not disturb the tests.
struct PlayResult {
  std::vector<Decoded> frames;
  int decoder_warnings = 0;  // warning messages posted by our element
  std::vector<std::string> errors;
  bool used_our_decoder = false;
};

// Identifies the element by its factory's long-name, which does not depend on the instance name
// that decodebin gave it. The factory and the string are borrowed and must not be freed.
bool IsOurDecoder(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr) return false;
  const gchar* name = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
  return name != nullptr && std::string(name) == "QV Video Decoder";
}

// The search recurses because decodebin, uridecodebin and playbin keep the decoder inside nested
// bins. A result other than OK ends the search, a resync included, so it belongs at a point where
// the pipeline has stopped adding elements.
bool ContainsOurDecoder(GstElement* pipeline) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  bool found = false;
  GValue item = G_VALUE_INIT;
  while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    found = IsOurDecoder(GST_ELEMENT(g_value_get_object(&item)));
    // Resetting drops the reference to the element just examined and keeps the GValue's type,
    // ready for the next item.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// Plays the pipeline to its end (or an error) and collects what reached the appsink.
PlayResult Play(GstElement* pipeline, GstElement* sink) {
  PlayResult result;
  EXPECT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  BusPtr bus(gst_element_get_bus(pipeline));
  for (;;) {
    // A null sample means end of stream or three seconds without a picture. The timeout keeps a
    // pipeline that failed to start from hanging the test.
    SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 3 * GST_SECOND));
    if (!sample) break;
    result.frames.push_back(Unpack(sample.get()));
  }
  // This look and the reading of the bus below must come before the state goes to NULL: decodebin
  // removes the decoders it built when it shuts down, and a pipeline flushes its bus on the way to
  // NULL.
  result.used_our_decoder = ContainsOurDecoder(pipeline);
  while (MessagePtr msg{
      gst_bus_pop_filtered(bus.get(), GstMessageType(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR))}) {
    // Stays null for warnings, which are only counted; g_clear_error accepts that.
    GError* err = nullptr;
    if (GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ERROR) {
      gst_message_parse_error(msg.get(), &err, nullptr);
      result.errors.emplace_back(err->message);
    } else if (GST_IS_ELEMENT(GST_MESSAGE_SRC(msg.get())) &&
               IsOurDecoder(GST_ELEMENT(GST_MESSAGE_SRC(msg.get())))) {
      ++result.decoder_warnings;
    }
    g_clear_error(&err);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  return result;
}

// The description must name its appsink "sink", since that is how it is found below.
PlayResult PlayDescription(const std::string& description) {
  GError* err = nullptr;
  ElementPtr pipeline(gst_parse_launch(description.c_str(), &err));
  // The error is tested rather than the pipeline, because gst_parse_launch can return an element
  // and still report an error.
  if (err != nullptr) {
    ADD_FAILURE() << err->message;
    g_clear_error(&err);
    return {};
  }
  ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  return Play(pipeline.get(), sink.get());
}

PlayResult PlayWithPlaybin(const std::string& uri) {
  ElementPtr pipeline(gst_element_factory_make("playbin", nullptr));
  GstElement* sink = gst_element_factory_make("appsink", nullptr);  // owned by playbin once set
  // Without clock synchronisation the pictures arrive as fast as they are decoded, not at 15 per
  // second.
  g_object_set(sink, "sync", FALSE, nullptr);
  // The fakesink keeps playbin from looking for an audio device on the test machine.
  g_object_set(pipeline.get(), "uri", uri.c_str(), "video-sink", sink, "audio-sink",
               gst_element_factory_make("fakesink", nullptr), nullptr);
  return Play(pipeline.get(), sink);
}

std::string FileUri(const std::string& path) {
  // The URI is newly allocated, so it is copied into the string and then freed.
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  std::string s(uri);
  g_free(uri);
  return s;
}

// The count is asserted first, which keeps the indexing below within both lists. Planes are
// compared inside EXPECT_TRUE so that a mismatch prints the frame number and not thousands of
// bytes.
void ExpectSameFrames(const std::vector<Decoded>& got, const std::vector<Decoded>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].size, want[i].size) << "frame " << i;
    EXPECT_TRUE(got[i].planes == want[i].planes) << "frame " << i << " differs";
  }
}

// GoogleTest builds a new fixture for each test, so each has its own dir_ for its clips.
class QvVideoDecoderTest : public ::testing::Test {
 protected:
  halv::testing::TempDir dir_;
};

TEST_F(QvVideoDecoderTest, EveryAutomaticPipelinePicksItAndShowsTheCoreOutput) {
  const Size size{80, 48};  // not a standard size: the picture header carries it
  const auto pictures = EncodeStream(size, 9, 4);
  ASSERT_EQ(pictures.size(), 9u);
  const std::string clip = (dir_ / "clip.avi").string();
  WriteClip(clip, size, pictures);
  const auto want = DecodeDirectly(pictures);

  // The lambdas capture nothing, so they convert to plain function pointers. Each takes the file
  // path and makes a URI from it where its pipeline needs one.
  const struct {
    const char* name;
    PlayResult (*play)(const std::string& clip);
  } cases[] = {
      {"decodebin",
       [](const std::string& c) {
         return PlayDescription("filesrc location=\"" + c +
                                "\" ! decodebin ! appsink name=sink sync=false");
       }},
      {"uridecodebin",
       [](const std::string& c) {
         return PlayDescription("uridecodebin uri=" + FileUri(c) +
                                " ! appsink name=sink sync=false");
       }},
      {"playbin", [](const std::string& c) { return PlayWithPlaybin(FileUri(c)); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const PlayResult r = tc.play(clip);
    // Equal pictures alone would not show which decoder produced them, so the element is checked
    // as well.
    EXPECT_TRUE(r.used_our_decoder);
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.decoder_warnings, 0);
    ExpectSameFrames(r.frames, want);
  }
}

// With an interval of 4 the stream is I P P P I P P P, so the damaged picture 2 is a P picture in
// the middle of a group. Its unreadable header makes LacksReference return false, so DecodePicture
// refuses it and DropDamaged posts the one warning expected below.
TEST_F(QvVideoDecoderTest, DamagedPictureIsSkippedWithAWarningAndPlaybackGoesOn) {
  const Size size{64, 48};
  auto pictures = EncodeStream(size, 8, 4);
  ASSERT_EQ(pictures.size(), 8u);
  // No picture start code: the core refuses the picture whatever follows.
  for (int i = 0; i < 4; ++i) pictures[2].data[static_cast<size_t>(i)] = 0xFF;
  // Run after the damage is done, so both sides decode the same bytes. Eight pictures less the
  // refused one leave seven, which also shows that the core carries on with picture 3.
  const auto want = DecodeDirectly(pictures);
  ASSERT_EQ(want.size(), 7u);
  const std::string clip = (dir_ / "damaged.avi").string();
  WriteClip(clip, size, pictures);

  const PlayResult r = PlayDescription("filesrc location=\"" + clip +
                                       "\" ! decodebin ! appsink name=sink sync=false");
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors.front());
  EXPECT_EQ(r.decoder_warnings, 1);
  ExpectSameFrames(r.frames, want);
}

TEST_F(QvVideoDecoderTest, ChangeOfPictureSizeRenegotiates) {
  // One case grows and one shrinks: growing needs larger output buffers, shrinking must not keep
  // the old caps.
  const struct { Size first, second; } cases[] = {{{64, 48}, {96, 64}}, {{96, 64}, {48, 32}}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.first.width << "x" << tc.first.height << " -> "
                                    << tc.second.width << "x" << tc.second.height);
    auto pictures = EncodeStream(tc.first, 3, 10);
    // Each run of three starts with its own key picture, as I P P I P P, so the change of size
    // costs no picture and all six are expected.
    const auto more = EncodeStream(tc.second, 3, 10);
    pictures.insert(pictures.end(), more.begin(), more.end());
    const std::string clip = (dir_ / ("resize" + std::to_string(tc.first.width) + ".avi")).string();
    // The header states the first size throughout; the second is known only from the pictures.
    // Unpack reads the size from each sample's caps, so the last three frames prove that new caps
    // went downstream.
    WriteClip(clip, tc.first, pictures);
    const auto want = DecodeDirectly(pictures);
    ASSERT_EQ(want.size(), 6u);

    const PlayResult r = PlayDescription("filesrc location=\"" + clip +
                                         "\" ! decodebin ! appsink name=sink sync=false");
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors.front());
    ExpectSameFrames(r.frames, want);
  }
}

// Pushes the pictures as video/x-qv01 straight into the element; returns what came out.
std::vector<Decoded> DecodeThroughElement(const std::vector<Picture>& pictures, bool mark_deltas) {
  GError* err = nullptr;
  ElementPtr pipeline(
      gst_parse_launch("appsrc name=src format=time caps=video/x-qv01 ! " HALV_QV_VIDEO_DECODER_NAME
                       " ! appsink name=sink sync=false",
                       &err));
  if (err != nullptr) {
    ADD_FAILURE() << err->message;
    g_clear_error(&err);
    return {};
  }
  ElementPtr src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
  ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  GstClockTime pts = 0;
  for (const Picture& p : pictures) {
    GstBuffer* buffer = gst_buffer_new_memdup(p.data.data(), p.data.size());
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 15;
    pts += GST_SECOND / 15;
    // Without the flag the base class takes a P picture for a sync point and passes it on to
    // HandleFrame.
    if (mark_deltas && !p.key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    // The buffers wait in appsrc's queue until Play starts the pipeline. The push takes over the
    // buffer, so it is not released here.
    EXPECT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src.get()), buffer), GST_FLOW_OK);
  }
  // Queued behind the last buffer, this lets Play finish at the end of the stream and not by its
  // timeout.
  gst_app_src_end_of_stream(GST_APP_SRC(src.get()));
  PlayResult r = Play(pipeline.get(), sink.get());
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors.front());
  EXPECT_EQ(r.decoder_warnings, 0);
  return r.frames;
}

// Covers both guards. Marked P pictures are discarded by the base class, which was told to wait
// for a sync point; unmarked ones reach HandleFrame, where LacksReference drops them. Neither path
// may post a warning, which DecodeThroughElement checks.
TEST_F(QvVideoDecoderTest, PPicturesBeforeTheFirstKeyPictureAreDropped) {
  const auto stream = EncodeStream({64, 32}, 6, 3);  // I P P I P P
  ASSERT_EQ(stream.size(), 6u);
  ASSERT_TRUE(stream[3].key);
  const std::vector<Picture> joined_late(stream.begin() + 1, stream.end());  // P P I P P
  const std::vector<Picture> from_key(stream.begin() + 3, stream.end());
  const auto want = DecodeDirectly(from_key);
  ASSERT_EQ(want.size(), 3u);
  // Whether or not upstream marks its delta pictures, none is shown before the key picture.
  for (bool mark_deltas : {true, false}) {
    SCOPED_TRACE(mark_deltas ? "deltas marked" : "nothing marked");
    ExpectSameFrames(DecodeThroughElement(joined_late, mark_deltas), want);
  }
}

// Pulls every buffer the harness holds, as packed pictures of the negotiated size.
std::vector<Decoded> PullAll(GstHarness* h) {
  std::vector<Decoded> frames;
  while (GstBuffer* buffer = gst_harness_try_pull(h)) {
    // These are the caps at the time of pulling, not those the buffer was sent with, so buffers
    // must be pulled before the picture size changes.
    CapsPtr caps(gst_pad_get_current_caps(h->sinkpad));
    // The sample holds its own reference to the buffer, so both have to be released.
    GstSample* sample = gst_sample_new(buffer, caps.get(), nullptr, nullptr);
    frames.push_back(Unpack(sample));
    gst_sample_unref(sample);
    gst_buffer_unref(buffer);
  }
  return frames;
}

// The index sets the timestamp: index 4 gives 4 * 66,666,666 = 266,666,664 ns. gst_harness_push
// takes over the returned buffer.
GstBuffer* MakeBuffer(const Picture& p, int index) {
  GstBuffer* buffer = gst_buffer_new_memdup(p.data.data(), p.data.size());
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(index) * (GST_SECOND / 15);
  if (!p.key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  return buffer;
}

// A seek flushes: the delta pictures that follow would be predicted from a picture of another
// place in the clip, so none is shown before the next key picture.
TEST(QvVideoDecoderFlush, DeltaPicturesAfterAFlushWaitForAKeyPicture) {
  const auto stream = EncodeStream({48, 32}, 6, 4);  // I P P P I P
  ASSERT_EQ(stream.size(), 6u);
  ASSERT_TRUE(stream[4].key);
  const auto want = DecodeDirectly(stream);
  ASSERT_EQ(want.size(), 6u);

  GstHarness* h = gst_harness_new(HALV_QV_VIDEO_DECODER_NAME);
  gst_harness_set_src_caps_str(h, "video/x-qv01");
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(gst_harness_push(h, MakeBuffer(stream[static_cast<size_t>(i)], i)), GST_FLOW_OK);
  // The harness pushes in the calling thread, so the decoded pictures are already waiting when the
  // pushes return.
  const auto before = PullAll(h);
  ExpectSameFrames(before, {want.begin(), want.begin() + 3});

  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
  // The flush discards the segment along with the data, so a new one has to precede the next
  // buffer.
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&segment)));
  // Pushes P I P. Flush keeps the decoder context, so LacksReference would let picture 3 through;
  // its DELTA_UNIT flag and the base class's wait for a sync point hold it back. The push still
  // returns OK for a dropped picture.
  for (int i = 3; i < 6; ++i)
    ASSERT_EQ(gst_harness_push(h, MakeBuffer(stream[static_cast<size_t>(i)], i)), GST_FLOW_OK);
  const auto after = PullAll(h);
  ExpectSameFrames(after, {want.begin() + 4, want.end()});
  gst_harness_teardown(h);
}

// Each caps string is checked twice: on the pad itself, and in the factory list from which
// automatic pipeline building chooses. The second check matters because the element's rank would
// put it first for anything it claimed.
TEST(QvVideoDecoderCaps, TakesQv01OnlyAndNeverPlainH263) {
  ElementPtr element(gst_element_factory_make(HALV_QV_VIDEO_DECODER_NAME, nullptr));
  ASSERT_TRUE(element);
  PadPtr pad(gst_element_get_static_pad(element.get(), "sink"));
  GList* decoders =
      gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
  const struct {
    const char* caps;
    bool accepted;
  } cases[] = {
      {"video/x-avi-unknown, fourcc=(int)825251409", true},
      {"video/x-qv01", true},
      {"video/x-avi-unknown, fourcc=(int)842094169", false},  // another FOURCC
      {"video/x-h263", false},
      {"video/x-h263, variant=(string)itu", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.caps);
    CapsPtr caps(gst_caps_from_string(tc.caps));
    ASSERT_TRUE(caps);
    EXPECT_EQ(gst_pad_query_accept_caps(pad.get(), caps.get()) != FALSE, tc.accepted);
    // What automatic pipeline building would try for these caps.
    GList* fit = gst_element_factory_list_filter(decoders, caps.get(), GST_PAD_SINK, FALSE);
    bool listed = false;
    for (GList* l = fit; l != nullptr; l = l->next)
      listed = listed || std::string(GST_OBJECT_NAME(l->data)) == HALV_QV_VIDEO_DECODER_NAME;
    gst_plugin_feature_list_free(fit);
    EXPECT_EQ(listed, tc.accepted);
  }
  gst_plugin_feature_list_free(decoders);
}

// The installed plug-in module describes the same element to gst-inspect-1.0.
TEST(QvVideoDecoderPlugin, ModuleDescribesTheElement) {
  halv::testing::ExpectModuleDescribesElement(HALV_GST_PLUGIN_DIR, "libquodrel.so",
                                              HALV_QV_VIDEO_DECODER_NAME,
                                              HALV_QV_VIDEO_DECODER_LONG_NAME);
}

}  // namespace

// The registration function is passed on, not called here, because it needs GStreamer to be
// initialised first.
int main(int argc, char** argv) {
  return halv::testing::ElementTestMain(argc, argv, HALV_TEST_REGISTRY,
                                        &halv_quodrel_register_static);
}
