/*
 * Writes small clips into temporary directories with AviWriter and checks them byte by byte,
 * through ReadAviHeaders, and with ffprobe and GStreamer where those are installed. WriteClip
 * feeds fixed picture sizes and times, and the expected offsets, buffer size and rates are worked
 * out from them, so a change there has to be carried into the tests. FinishedClip builds on it,
 * adding sound and an event trailer for the external tools. TimingFor, the arithmetic behind the
 * rate headers, is also tested alone, without a file.
 */
#include "common/avi_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/avi_info.h"
#include "common/clip_trailer.h"
#include "testing/avi_formats.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::ReadFileBytes;
using halv::testing::TempDir;

AviVideoFormat Qv01(int w = 176, int h = 144) { return halv::testing::Qv01Format(w, h); }

AviAudioFormat Gsm() {
  AviAudioFormat a;
  a.wFormatTag = 0x31;
  a.nChannels = 1;
  a.nSamplesPerSec = 8000;
  // Follows from the other fields: 8000 samples a second in blocks of 320 are 25 blocks, and 25 x
  // 65 bytes make 1625.
  a.nAvgBytesPerSec = 1625;
  a.nBlockAlign = 65;
  a.wBitsPerSample = 0;
  a.extra = {0x40, 0x01};  // 320 samples per block
  return a;
}

// `frames` pictures 1/15 s apart, of sizes 101, 102, ... (odd and even), every 15th a key one.
void WriteClip(const std::string& path, int frames, bool audio) {
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
  // whatever file is there.
  AviWriter w;
  const AviAudioFormat gsm = Gsm();
  ASSERT_EQ(w.Open(path, Qv01(), audio ? &gsm : nullptr), 1);
  for (int i = 0; i < frames; ++i) {
    // Sizes run from 101 to 107 and start again, so a clip of seven or more pictures has 107 as
    // its largest chunk.
    std::vector<uint8_t> picture(static_cast<size_t>(101 + i % 7), static_cast<uint8_t>(i));
    // Times are in nanoseconds. The 64-bit product is needed because 3 x 1000000000 already
    // overflows an int, and dividing last keeps rounding from adding up: picture 1 is at 66666666,
    // picture 15 at exactly 1000000000.
    ASSERT_EQ(w.WriteVideo(picture, i % 15 == 0, int64_t{i} * 1000000000 / 15), 1);
    if (audio && i % 3 == 0) {
      // Three whole blocks of 65 bytes; the 195 bytes are an odd size, so sound chunks need
      // padding too.
      std::vector<uint8_t> block(65 * 3, 0x55);
      ASSERT_EQ(w.WriteAudio(block), 1);
    }
  }
  ASSERT_EQ(w.Close(), 1);
}

// Reads a little-endian number; the caller makes sure that four bytes exist at `at`. Each char
// goes through uint8_t first, since where char is signed a byte such as 0x80 would otherwise widen
// to 0xFFFFFF80.
uint32_t U32At(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST(AviWriter, HeadersCarryTheFrameCountAndMeasuredRate) {
  TempDir dir;
  const std::string path = (dir / "clip.avi").string();
  WriteClip(path, 30, false);
  auto f = RiffFile::Open(path, RiffMode::kRead);
  ASSERT_TRUE(f);
  AviHeaders h;
  ASSERT_EQ(ReadAviHeaders(*f, h), AviReadResult::kOk);
  EXPECT_EQ(h.main.dwTotalFrames, 30u);
  EXPECT_EQ(h.main.dwStreams, 1u);
  EXPECT_EQ(h.main.dwFlags & kAvifHasIndex, kAvifHasIndex);
  EXPECT_EQ(h.main.dwWidth, 176u);
  EXPECT_NEAR(h.main.dwMicroSecPerFrame, 66666, 2);
  EXPECT_EQ(h.first_stream.fccType, kFccVids);
  EXPECT_EQ(h.first_stream.fccHandler, FourCC("QV01"));
  EXPECT_EQ(h.first_stream.dwScale, 100u);
  // Rate over scale is the picture rate: 1500 / 100 = 15 per second.
  EXPECT_NEAR(h.first_stream.dwRate, 1500, 1);
  EXPECT_EQ(h.first_stream.dwLength, 30u);
  // The largest picture WriteClip made, without its pad byte.
  EXPECT_EQ(h.main.dwSuggestedBufferSize, 107u);
  // 30 periods of 66666 us come to 1.99998 s, so the count of whole seconds is 1, not 2.
  EXPECT_EQ(GetAviDuration(path, nullptr), 1u);  // 30 pictures at 15 per second
}

TEST(AviWriter, IndexOffsetsCountFromTheMoviTypeAndIncludePadding) {
  TempDir dir;
  const std::string path = (dir / "clip.avi").string();
  WriteClip(path, 3, false);
  const std::string bytes = ReadFileBytes(path);
  const size_t movi = bytes.find("movi");
  const size_t idx1 = bytes.find("idx1", movi);
  ASSERT_NE(movi, std::string::npos);
  ASSERT_NE(idx1, std::string::npos);
  EXPECT_EQ(U32At(bytes, idx1 + 4), 3u * 16);
  struct Entry {
    uint32_t flags, offset, size;
  };
  // 101 bytes are padded to 102: the second chunk starts 8 + 102 after the first.
  const Entry expected[] = {{0x10, 4, 101}, {0, 4 + 110, 102}, {0, 4 + 110 + 110, 103}};
  // Entries are 16 bytes each, after the 8 bytes of the idx1 tag and size. The third chunk also
  // starts 110 bytes after the second, as 102 is even and needs no pad, while the stored sizes
  // leave padding out: 101, not 102.
  for (size_t i = 0; i < 3; ++i) {
    const size_t e = idx1 + 8 + 16 * i;
    EXPECT_EQ(bytes.substr(e, 4), "00dc");
    EXPECT_EQ(U32At(bytes, e + 4), expected[i].flags);
    EXPECT_EQ(U32At(bytes, e + 8), expected[i].offset);
    EXPECT_EQ(U32At(bytes, e + 12), expected[i].size);
    EXPECT_EQ(bytes.substr(movi + expected[i].offset, 4), "00dc");
  }
  // The RIFF and movi sizes are final.
  EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
  // The list's size field sits just before its type and counts from the type on, so this also
  // proves that idx1 follows the last picture directly.
  EXPECT_EQ(U32At(bytes, movi - 4), idx1 - movi);
}

TEST(AviWriter, RefusesToReplaceAnExistingClip) {
  TempDir dir;
  const std::string path = (dir / "clip.avi").string();
  WriteClip(path, 2, false);
  const std::string before = ReadFileBytes(path);
  AviWriter w;
  EXPECT_EQ(w.Open(path, Qv01(), nullptr), 0);
  // Comparing the bytes also catches an Open that empties the file before it refuses.
  EXPECT_EQ(ReadFileBytes(path), before);
}

// A picture dropped on the way to the disk is kept as an empty chunk: it counts as a frame (the
// clip's timing and sound stay in step) and is not a key picture.
TEST(AviWriter, EmptyPictureIsAnEmptyChunkThatCounts) {
  TempDir dir;
  const std::string path = (dir / "clip.avi").string();
  {
    AviWriter w;
    ASSERT_EQ(w.Open(path, Qv01(), nullptr), 1);
    const std::vector<uint8_t> picture(101, 7);
    ASSERT_EQ(w.WriteVideo(picture, true, 0), 1);
    ASSERT_EQ(w.WriteVideo({}, false, 66666666), 1);
    ASSERT_EQ(w.WriteVideo(picture, true, 133333333), 1);
    EXPECT_EQ(w.frames(), 3u);
    ASSERT_EQ(w.Close(), 1);
  }
  const std::string bytes = ReadFileBytes(path);
  const size_t idx1 = bytes.find("idx1");
  ASSERT_NE(idx1, std::string::npos);
  ASSERT_EQ(U32At(bytes, idx1 + 4), 3u * 16);
  // The second entry: past the 8-byte idx1 header and one 16-byte entry.
  const size_t empty = idx1 + 8 + 16;
  EXPECT_EQ(bytes.substr(empty, 4), "00dc");
  EXPECT_EQ(U32At(bytes, empty + 4), 0u) << "not a key picture";
  EXPECT_EQ(U32At(bytes, empty + 12), 0u);
  const size_t movi = bytes.find("movi");
  // The chunk is a bare header, its tag and a zero size. The explicit length 8 keeps the zero
  // bytes, at which the string would otherwise end.
  EXPECT_EQ(bytes.substr(movi + U32At(bytes, empty + 8), 8), std::string("00dc\0\0\0\0", 8));
}

// A disk that fills up just before the index: the clip still ends as a whole RIFF form with its
// real headers and every picture, announced without an index.
TEST(AviWriter, FullDiskAtCloseKeepsThePicturesReadable) {
  TempDir dir;
  const std::string path = (dir / "clip.avi").string();
  // The size limit is set in a child and never lifted there, so the checks below run without it.
  // Each return code from 1 to 4 names the step that went wrong.
  const auto code = halv::testing::RunInChild([&] {
    AviWriter w;
    if (w.Open(path, Qv01(), nullptr) != 1) return 1;
    for (int i = 0; i < 20; ++i) {
      std::vector<uint8_t> picture(200, static_cast<uint8_t>(i));
      if (w.WriteVideo(picture, i == 0, int64_t{i} * 1000000000 / 15) != 1) return 2;
    }
    // 16 bytes would hold the idx1 header, but the whole index of 20 pictures takes 8 + 20 x 16 =
    // 328.
    if (!halv::testing::LimitFileSize(std::filesystem::file_size(path) + 16)) return 3;
    return w.Close() == 0 ? 0 : 4;  // not every step succeeded
  });
  ASSERT_EQ(code, 0);
  const std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.find("idx1"), std::string::npos);
  EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8) << "the RIFF size is final";
  auto f = RiffFile::Open(path, RiffMode::kRead);
  ASSERT_TRUE(f);
  AviHeaders h;
  ASSERT_EQ(ReadAviHeaders(*f, h), AviReadResult::kOk);
  EXPECT_EQ(h.main.dwTotalFrames, 20u);
  EXPECT_EQ(h.main.dwFlags & kAvifHasIndex, 0u);
  EXPECT_NEAR(h.main.dwMicroSecPerFrame, 66666, 2);
  // A plain return, not a skip: the checks above have already run and their result should count.
  if (!halv::testing::OnPath("ffprobe")) return;
  const auto probe =
      halv::testing::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                 "stream=nb_read_packets", "-of", "default=nw=1", path});
  EXPECT_EQ(probe.status, 0) << probe.output;
  EXPECT_NE(probe.output.find("nb_read_packets=20"), std::string::npos) << probe.output;
}

TEST(AviTiming, FromFramesAndDuration) {
  struct Case {
    uint64_t frames, duration_us;
    uint32_t us_per_frame, rate;
  };
  // An hour of 18000 pictures gives 3600000000 / 18000 = 200000 us each, or 5 per second, stored
  // as 500 / 100. In the last case 3 pictures an hour would be about 0.08 / 100, which whole
  // numbers cut to 0, so the rate is held at 1.
  const Case cases[] = {
      {150, 10000000, 66666, 1500},      {18000, 3600000000ull, 200000, 500},
      {4500, 300000000, 66666, 1500},    {1, 0, 66666, 1500},  // nothing measured: 15 per second
      {3, 3600000000ull, 1200000000, 1},  // slower than 1/100 per second still has a rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const AviTiming t = TimingFor(c.frames, c.duration_us);
    EXPECT_EQ(t.micro_sec_per_frame, c.us_per_frame);
    EXPECT_EQ(t.scale, 100u);
    EXPECT_EQ(t.rate, c.rate);
  }
}

// A finished clip: pictures and GSM audio, headers fixed to 10 s, two events in the trailer.
std::string FinishedClip(const TempDir& dir) {
  const std::string path = (dir / "kx1000001000100.avi").string();
  // 150 pictures at 15 per second last 10 s, matching the span from 1000 to 1010 given to the
  // trailer; both events lie inside it.
  WriteClip(path, 150, true);
  CRecordEventList events;
  events.Append({0, 1000, 1003});
  events.Append({0, 1005, 1008});
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(WriteExtraInfo(path, 1000, 1010, events, nullptr), 1);
  return path;
}

TEST(AviWriter, FfprobeReadsAFinishedClipWithTrailer) {
  if (!halv::testing::OnPath("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  TempDir dir;
  const std::string path = FinishedClip(dir);
  // nb_frames comes from the headers, while -count_packets makes ffprobe read the pictures
  // themselves, so the two counts of 150 check the headers and the data separately.
  const auto probe = halv::testing::RunProgram(
      {"ffprobe", "-v", "error", "-count_packets", "-show_entries",
       "stream=codec_type,codec_tag_string,nb_frames,nb_read_packets:format=duration", "-of",
       "default=nw=1", path});
  const std::string& out = probe.output;
  EXPECT_EQ(probe.status, 0) << out;
  EXPECT_NE(out.find("codec_tag_string=QV01"), std::string::npos) << out;
  EXPECT_NE(out.find("nb_frames=150"), std::string::npos) << out;
  EXPECT_NE(out.find("nb_read_packets=150"), std::string::npos) << out;
  EXPECT_NE(out.find("codec_type=audio"), std::string::npos) << out;
  EXPECT_NE(out.find("duration=10.0"), std::string::npos) << out;
}

TEST(AviWriter, AvidemuxGivesTheQv01CapsAndEveryPicture) {
  if (!halv::testing::OnPath("gst-launch-1.0")) GTEST_SKIP() << "gst-launch-1.0 is not installed";
  TempDir dir;
  const std::string path = FinishedClip(dir);
  // 825251409 is 0x31305651, the characters QV01 read as a little-endian number. This caps filter
  // lets the pipeline run only if avidemux offers that format; silent=false with -v makes fakesink
  // print a line for each buffer.
  const auto run = halv::testing::RunProgram({"gst-launch-1.0", "-v", "filesrc", "location=" + path,
                                              "!", "avidemux", "name=d", "d.video_0", "!",
                                              "video/x-avi-unknown,fourcc=(int)825251409", "!",
                                              "fakesink", "silent=false"});
  const std::string& out = run.output;
  EXPECT_EQ(run.status, 0) << out;
  size_t buffers = 0;
  // Each printed chain line stands for one buffer that reached the sink, so counting them counts
  // the pictures demuxed.
  for (size_t at = out.find("chain   ******"); at != std::string::npos;
       at = out.find("chain   ******", at + 1))
    ++buffers;
  EXPECT_EQ(buffers, 150u) << out.substr(0, 2000);
}

}  // namespace
}  // namespace halv
