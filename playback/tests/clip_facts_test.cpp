/*
 * Builds AVI clips in memory and on disk, reads them back through ReadClipFacts, and checks what
 * it reports about streams, pictures, timing and trailer. Station clips come from the real
 * AviWriter and WriteExtraInfo, while viewer clips are put together field by field as strings, so
 * their layout does not depend on the writer. The damage tests take a good station clip as bytes,
 * cut it short or overwrite fields in place, and pass the result through the fixture's ReadBytes.
 * The time arithmetic is tested on plain ClipFacts values without a file. A last test saves sample
 * clips as fuzz seeds when an environment variable asks for them.
 */
#include "playback/clip_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/avi_writer.h"
#include "common/byte_order.h"
#include "common/clip_trailer.h"
#include "testing/avi_formats.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

constexpr uint32_t kClipStart = 1'000'000'000;
// The span of 2 s is what ViewerClip divides by, so the rates expected below change with it.
constexpr uint32_t kClipEnd = kClipStart + 2;
constexpr uint16_t kGsm610 = 0x31;

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  PutU32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
std::string Le16(uint16_t v) {
  std::string s(2, '\0');
  PutU16(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
// The size field holds the data's length without the pad byte: 7 bytes of data give size 7 but
// take 8 + 7 + 1 = 16 bytes in the clip.
std::string Chunk(std::string_view id, const std::string& data) {
  std::string s = std::string(id) + Le32(static_cast<uint32_t>(data.size())) + data;
  if (data.size() & 1u) s += '\0';
  return s;
}
// A list's size counts its four type bytes too, so the type goes in as the start of the chunk's
// data.
std::string List(std::string_view type, const std::string& content) {
  return Chunk("LIST", std::string(type) + content);
}
// Must return void because ASSERT_LE leaves by a plain return. A position past the end therefore
// fails the test without being written to, but the caller carries on.
void SetU32(std::string& bytes, size_t at, uint32_t v) {
  ASSERT_LE(at + 4, bytes.size());
  PutU32(reinterpret_cast<uint8_t*>(bytes.data() + at), v);
}
// A missing tag marks the test as failed and still returns npos, so positions worked out from it
// mean nothing after such a failure.
size_t Find(const std::string& bytes, std::string_view tag, size_t from = 0) {
  const size_t at = bytes.find(tag, from);
  EXPECT_NE(at, std::string::npos) << tag;
  return at;
}

// Picture i: 33 + i % 3 bytes of a value no chunk tag contains, so odd sizes and pads occur.
std::vector<uint8_t> Picture(int i) { return std::vector<uint8_t>(33 + i % 3, 7); }

// A QV01 clip of `frames` pictures at 15 a second, with a GSM 6.10 block after each when asked.
void WriteStationClip(const std::string& path, int frames, bool audio) {
  // The block figures must agree: the two extra bytes are 320 little-endian, the samples in a
  // block, and 8000 / 320 blocks of 65 bytes make 1625 bytes a second.
  AviAudioFormat gsm;
  gsm.wFormatTag = kGsm610;
  gsm.nSamplesPerSec = 8000;
  gsm.nAvgBytesPerSec = 1625;
  gsm.nBlockAlign = 65;
  gsm.wBitsPerSample = 0;
  gsm.extra = {0x40, 0x01};
  AviWriter w;
  ASSERT_EQ(w.Open(path, halv::testing::Qv01Format(176, 144), audio ? &gsm : nullptr), 1);
  const std::vector<uint8_t> block(65, 9);
  for (int i = 0; i < frames; ++i) {
    // The times are in nanoseconds, a fifteenth of a second apart. Pictures 0, 10, 20 and so on
    // are key pictures.
    ASSERT_EQ(w.WriteVideo(Picture(i), i % 10 == 0, int64_t{i} * 66'666'666), 1);
    if (audio) {
      ASSERT_EQ(w.WriteAudio(block), 1);
    }
  }
  ASSERT_EQ(w.Close(), 1);
}

// The first event ends in the second in which the next begins, and together they cover the clip's
// whole span.
CRecordEventList TwoEvents() {
  CRecordEventList events;
  events.Append({RecordEvent::kMotion, kClipStart, kClipStart + 1});
  events.Append({RecordEvent::kMotion, kClipStart + 1, kClipEnd});
  return events;
}

// The viewer's clip, byte for byte as the viewer lays it out: RIFF 'AVI ' with the headers,
// 'movi', 'idx1' (only with pictures) and LIST 'HALV' with the 12-byte chunk 'LENG'.
std::string ViewerClip(const std::vector<std::string>& pictures, uint32_t start, uint32_t end) {
  const uint32_t n = static_cast<uint32_t>(pictures.size());
  // Kept at 1 or more, since an equal start and end would otherwise divide by zero below.
  const uint32_t d = std::max<uint32_t>(end - start, 1);
  uint32_t largest = 0;
  for (const auto& p : pictures) largest = std::max(largest, static_cast<uint32_t>(p.size()));
  // With scale 100, 5 pictures over 2 s give rate 250, which is 2.5 pictures a second. No pictures
  // give rate 0.
  const uint32_t width = 176, height = 144, rate = n * 100 / d;

  // The first field is microseconds per picture: 2 * 1000000 / 5 = 400000. The product is 32-bit,
  // so the span has to stay below 4295 s.
  std::string avih = Le32(n ? d * 1000000 / n : d * 1000000) + Le32(n ? n * largest / d : largest) +
                     Le32(0) + Le32(16) + Le32(n) + Le32(0) + Le32(1) + Le32(largest) +
                     Le32(width) + Le32(height) + std::string(16, '\0');
  // The handler here is IYUV while the format below says QV01, so a reader that mixes up the two
  // fields is caught. The length field comes back to the picture count: 2 * 250 / 100 = 5.
  std::string strh = "vids" + std::string("IYUV") + Le32(0) + Le16(0) + Le16(0) + Le32(0) +
                     Le32(100) + Le32(rate) + Le32(0) + Le32(d * rate / 100) +
                     Le32(((12 * width / 8 + 3) & ~3u) * height) + Le32(0) + Le32(0) + Le16(0) +
                     Le16(0) + Le16(static_cast<uint16_t>(width)) +
                     Le16(static_cast<uint16_t>(height));
  std::string strf = Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(12) + "QV01" +
                     Le32(width * height * 3 / 2) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  std::string hdrl =
      List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
  std::string movi_content, idx1;
  for (uint32_t i = 0; i < n; ++i) {
    // Index offsets count from the 'movi' type, so the first is 4, and after a 7-byte picture the
    // next is 20. The entry has to be made before the picture is appended, while movi_content
    // still ends where the chunk will start.
    idx1 += "00dc" + Le32(i == 0 ? 0x10 : 0) +
            Le32(static_cast<uint32_t>(4 + movi_content.size())) +
            Le32(static_cast<uint32_t>(pictures[i].size()));
    movi_content += Chunk("00dc", pictures[i]);
  }
  std::string body = hdrl + List("movi", movi_content);
  if (n) body += Chunk("idx1", idx1);
  // Here the trailer is a list inside the AVI form and LENG is a chunk with its own size field.
  // Its third number, the event count, is 0.
  body += List("HALV", Chunk("LENG", Le32(start) + Le32(end) + Le32(0)));
  return Chunk("RIFF", "AVI " + body);
}

// Sizes run 7, 8, 9 and on, so padded and unpadded chunks alternate.
std::vector<std::string> ViewerPictures(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(static_cast<size_t>(7 + i), '\x05');
  return out;
}

// Copied into a plain vector so that a whole event list can be compared with ==.
std::vector<RecordEvent> EventsOf(const ClipFacts& f) {
  return {f.events.Events().begin(), f.events.Events().end()};
}

// GoogleTest makes a new fixture for each test, so files in dir_ do not pass from one test to the
// next.
class ClipFactsTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // A station clip of 20 pictures (with sound when asked) and its trailer with two events.
  std::string StationClip(bool audio, int frames = 20) {
    const std::string path = Path(audio ? "kx1000001000021.avi" : "kx1000001000020.avi");
    // Starts from no file, so nothing of an earlier clip of this name can remain. The trailer is
    // added once WriteStationClip has closed the clip.
    std::filesystem::remove(path);
    WriteStationClip(path, frames, audio);
    EXPECT_EQ(WriteExtraInfo(path, kClipStart, kClipEnd, TwoEvents(), nullptr), 1);
    return path;
  }
  // Overwrites the same file on each call and reads it into a fresh ClipFacts, so one case cannot
  // leave facts behind for the next. The return code is handed out when `rc` is given.
  ClipFacts ReadBytes(const std::string& bytes, int* rc = nullptr) {
    const std::string path = Path("mutated.avi");
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    ClipFacts f;
    const int r = ReadClipFacts(path, f);
    if (rc) *rc = r;
    return f;
  }
  TempDir dir_;
};

TEST_F(ClipFactsTest, StationClipWithAndWithoutSound) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "with sound" : "without sound");
    const std::string path = StationClip(audio);
    ClipFacts f;
    ASSERT_EQ(ReadClipFacts(path, f), 1);
    EXPECT_TRUE(f.is_avi);
    EXPECT_TRUE(f.has_video);
    EXPECT_EQ(f.video_handler, FourCC("QV01"));
    EXPECT_EQ(f.video_compression, FourCC("QV01"));
    EXPECT_EQ(f.width, 176);
    EXPECT_EQ(f.height, 144);
    EXPECT_EQ(f.video_stream, 0u);
    // Sound blocks interleaved with the pictures are not pictures.
    EXPECT_EQ(f.pictures, 20u);
    EXPECT_EQ(f.pictures_from, ClipPictureCountSource::kIndex);
    EXPECT_EQ(f.has_audio, audio);
    EXPECT_EQ(f.audio_format, audio ? kGsm610 : 0);

    // The rate the trailer's header fix left: the same as the headers' own reader sees.
    auto file = RiffFile::Open(path, RiffMode::kRead);
    ASSERT_TRUE(file);
    AviHeaders h;
    ASSERT_EQ(ReadAviHeaders(*file, h), AviReadResult::kOk);
    EXPECT_EQ(f.scale, h.first_stream.dwScale);
    EXPECT_EQ(f.rate, h.first_stream.dwRate);
    // Stops the test here on a zero rate, which the next line would divide by.
    ASSERT_GT(f.rate, 0u);
    EXPECT_EQ(f.Duration100ns(), int64_t{20} * f.scale * 10'000'000 / f.rate);
    // The start of picture 20, one past the last, is the clip's end. Rounding down to nanoseconds
    // and then to 100 ns gives the same as rounding down once.
    EXPECT_EQ(f.PictureStartNs(20) / 100, f.Duration100ns());

    EXPECT_EQ(f.trailer, ClipTrailerForm::kStation);
    EXPECT_EQ(f.trailer_start, kClipStart);
    EXPECT_EQ(f.trailer_end, kClipEnd);
    EXPECT_EQ(f.trailer_count, 2u);
    // The kind 0 is the one TwoEvents writes as kMotion.
    const std::vector<RecordEvent> two = {{0, kClipStart, kClipStart + 1},
                                          {0, kClipStart + 1, kClipEnd}};
    EXPECT_EQ(EventsOf(f), two);
  }
}

TEST_F(ClipFactsTest, ViewerClipHasItsTrailerInsideTheAviFormAndNoEvents) {
  struct Case {
    const char* what;
    int pictures;
    ClipPictureCountSource from;
  };
  for (const Case& c : {Case{"five pictures", 5, ClipPictureCountSource::kIndex},
                        Case{"no pictures, no index", 0, ClipPictureCountSource::kMoviWalk}}) {
    SCOPED_TRACE(c.what);
    int rc = -1;
    const ClipFacts f =
        ReadBytes(ViewerClip(ViewerPictures(c.pictures), kClipStart, kClipEnd), &rc);
    // A clip without pictures is still read successfully, because its video stream is described in
    // the headers.
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(f.has_video);
    EXPECT_FALSE(f.has_audio);
    EXPECT_EQ(f.video_handler, FourCC("IYUV"));
    EXPECT_EQ(f.video_compression, FourCC("QV01"));
    EXPECT_EQ(f.width, 176);
    EXPECT_EQ(f.height, 144);
    EXPECT_EQ(f.scale, 100u);
    // 5 * 100 / 2 = 250, and 0 for the clip without pictures.
    EXPECT_EQ(f.rate, static_cast<uint32_t>(c.pictures * 100 / 2));
    EXPECT_EQ(f.pictures, static_cast<uint64_t>(c.pictures));
    EXPECT_EQ(f.pictures_from, c.from);
    EXPECT_EQ(f.trailer, ClipTrailerForm::kViewer);
    EXPECT_EQ(f.trailer_start, kClipStart);
    EXPECT_EQ(f.trailer_end, kClipEnd);
    EXPECT_EQ(f.trailer_count, 0u);
    EXPECT_EQ(f.events.GetCount(), 0u);
  }
  // 5 pictures over 2 s: rate 250 with scale 100, so picture 5 starts at 2 s.
  const ClipFacts f = ReadBytes(ViewerClip(ViewerPictures(5), kClipStart, kClipEnd));
  EXPECT_EQ(f.PictureStartNs(5), 2'000'000'000);
  EXPECT_EQ(f.Duration100ns(), 20'000'000);
}

// The byte offset where each video picture's chunk ends, from the clip's own index.
std::vector<size_t> PictureEnds(const std::string& bytes) {
  const size_t movi_type = Find(bytes, "movi");
  const size_t idx1 = Find(bytes, "idx1", movi_type);
  // The chunk's size divided by the 16 bytes of an entry: id, flags, offset and size.
  const uint32_t entries = GetU32(reinterpret_cast<const uint8_t*>(bytes.data() + idx1 + 4)) / 16;
  std::vector<size_t> ends;
  for (uint32_t i = 0; i < entries; ++i) {
    const auto* e = reinterpret_cast<const uint8_t*>(bytes.data() + idx1 + 8 + i * 16);
    if (GetU32(e) == FourCC("00dc")) ends.push_back(movi_type + GetU32(e + 8) + 8 + GetU32(e + 12));
  }
  return ends;
}

// The lengths a crash could leave: the headers are read once complete, the pictures counted are
// exactly the whole ones on disk, with the sizes as the writer left them or zeroed.
TEST_F(ClipFactsTest, ClipCutShortCountsTheWholePicturesOnDisk) {
  const std::string full = ReadFileBytes(StationClip(true));
  const std::vector<size_t> ends = PictureEnds(full);
  ASSERT_EQ(ends.size(), 20u);
  const size_t hdrl_end = Find(full, "movi") - 8;  // LIST 'movi' follows 'hdrl' directly
  const size_t movi_head_end = hdrl_end + 12;
  // The search starts at 4 to pass the clip's own RIFF at 0, and finds the one that opens the
  // station trailer.
  const size_t avi_end = Find(full, "RIFF", 4);

  // Every length through the headers and the opening of 'movi', then the lengths around each
  // picture's end and around the index.
  std::set<size_t> lengths;
  for (size_t length = 0; length <= movi_head_end + 8; ++length) lengths.insert(length);
  const size_t idx1 = Find(full, "idx1");
  // One byte short of the picture's end, exactly at it, and one byte past it.
  for (size_t at : ends)
    for (size_t length : {at - 1, at, at + 1}) lengths.insert(length);
  // Covers an index that is absent, has just its header, has one byte of data, lacks its last
  // byte, and is complete.
  for (size_t length : {idx1 - 1, idx1, idx1 + 8, idx1 + 9, avi_end - 1, avi_end})
    lengths.insert(length);

  for (bool zeroed : {false, true}) {
    for (size_t length : lengths) {
      SCOPED_TRACE((zeroed ? "sizes zeroed, length " : "sizes as written, length ") +
                   std::to_string(length));
      std::string bytes = full.substr(0, length);
      // Shorter cuts do not hold the whole opening of 'movi', so they are left as written and read
      // the same in both passes.
      if (zeroed && length >= movi_head_end) {
        SetU32(bytes, 4, 0);
        SetU32(bytes, hdrl_end + 4, 0);
      }
      int rc = -1;
      const ClipFacts f = ReadBytes(bytes, &rc);
      // The form counts as AVI once its 'hdrl' list is complete. A valid RIFF and AVI opening
      // alone is not enough.
      EXPECT_EQ(f.is_avi, length >= hdrl_end);
      EXPECT_EQ(rc, f.is_avi ? 1 : 0);
      EXPECT_EQ(f.trailer, ClipTrailerForm::kNone);
      if (!f.is_avi) continue;
      // Until 'movi' has opened there is nothing to walk, so the count is the main header's 20
      // even though no picture is on disk.
      if (length < movi_head_end) {
        EXPECT_EQ(f.pictures_from, ClipPictureCountSource::kMainHeader);
        EXPECT_EQ(f.pictures, 20u);
        continue;
      }
      // A cut exactly at the third picture's end counts 3, and one byte less counts 2.
      const auto whole = static_cast<uint64_t>(
          std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= length; }));
      EXPECT_EQ(f.pictures, whole);
      // The index is used just when the form is complete and its sizes are set. With zeroed sizes
      // even the full length falls back to walking 'movi'.
      EXPECT_EQ(f.pictures_from, length == avi_end && !zeroed ? ClipPictureCountSource::kIndex
                                                              : ClipPictureCountSource::kMoviWalk);
    }
  }
}

TEST_F(ClipFactsTest, HostileMutationsReadWhatCanBeRead) {
  const std::string clip = ReadFileBytes(StationClip(true));
  // Positions are taken from the intact clip. They hold in the mutated copies because each
  // mutation overwrites bytes without changing the length.
  const size_t trailer = Find(clip, "RIFF", 4);
  const size_t video_strf = Find(clip, "strf");
  // The first stream is the video one, so the first strh is its header. The rate lies 24 bytes
  // into its data, after the 8-byte chunk header, hence the + 8 + 24 below.
  const size_t video_strh = Find(clip, "strh");
  // In the station trailer LENG and EVEN are list types, so their numbers follow the tag directly:
  // start, end and count at + 4, + 8 and + 12 for LENG, the count at + 4 for EVEN.
  const size_t leng = Find(clip, "LENG", trailer);
  const size_t even = Find(clip, "EVEN", trailer);

  struct Case {
    const char* what;
    std::function<void(std::string&)> mutate;
    std::function<void(int rc, const ClipFacts&)> expect;
  };
  // Makes a mutation that overwrites the size field after the tag at `tag_at`. For a list that tag
  // is 'LIST' itself, 8 bytes before the type, hence the - 8 in some cases. The values are
  // captured by copy because the returned function outlives this call.
  const auto size_at = [](size_t tag_at, uint32_t v) {
    return [=](std::string& b) { SetU32(b, tag_at + 4, v); };
  };
  const auto station_events = [](const ClipFacts& f) {
    EXPECT_EQ(f.trailer, ClipTrailerForm::kStation);
    EXPECT_EQ(f.events.GetCount(), 2u);
  };
  const Case cases[] = {
      {"RIFF size 0xFFFFFFFF", size_at(0, 0xFFFFFFFF),
       [](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(f.pictures, 20u);
         EXPECT_EQ(f.pictures_from, ClipPictureCountSource::kIndex);
         EXPECT_EQ(f.trailer, ClipTrailerForm::kNone);  // no longer after the AVI form
       }},
      {"movi claims gigabytes", size_at(Find(clip, "movi") - 8, 0xFFFFFFF0),
       [&](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(f.pictures, 20u);
         // The oversized list takes in the index as well, so the pictures are counted by walking,
         // while the trailer is still found.
         EXPECT_EQ(f.pictures_from, ClipPictureCountSource::kMoviWalk);
         station_events(f);
       }},
      {"idx1 size 0xFFFFFFFF", size_at(Find(clip, "idx1"), 0xFFFFFFFF),
       [](int, const ClipFacts& f) {
         EXPECT_EQ(f.pictures, 20u);
         EXPECT_EQ(f.pictures_from, ClipPictureCountSource::kMoviWalk);
       }},
      {"idx1 emptied", size_at(Find(clip, "idx1"), 0),
       [](int, const ClipFacts& f) {
         // An index with no entries does not mean a clip with no pictures: the count comes from
         // 'movi' instead.
         EXPECT_EQ(f.pictures, 20u);
         EXPECT_EQ(f.pictures_from, ClipPictureCountSource::kMoviWalk);
       }},
      {"avih size 0xFFFFFFFF", size_at(Find(clip, "avih"), 0xFFFFFFFF),
       [](int rc, const ClipFacts& f) {
         // The return code and is_avi part here: the form is recognised, yet no stream could be
         // read from it.
         EXPECT_EQ(rc, 0);
         EXPECT_TRUE(f.is_avi);
         EXPECT_FALSE(f.has_video);
         EXPECT_EQ(f.pictures, 0u);
       }},
      {"hdrl size 0xFFFFFFFF", size_at(Find(clip, "hdrl") - 8, 0xFFFFFFFF),
       [](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 0);
         EXPECT_FALSE(f.is_avi);
       }},
      {"video strh size 0xFFFFFFFF", size_at(video_strh, 0xFFFFFFFF),
       [](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 1);  // the sound stream is still there
         EXPECT_FALSE(f.has_video);
         EXPECT_TRUE(f.has_audio);
         EXPECT_EQ(f.audio_format, kGsm610);
         EXPECT_EQ(f.pictures, 0u);
       }},
      {"strf shorter than a BITMAPINFOHEADER", size_at(video_strf, 8),
       [](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 1);
         EXPECT_TRUE(f.has_video);
         // The format fields stay at zero, while the stream and its picture count are still
         // reported.
         EXPECT_EQ(f.video_compression, 0u);
         EXPECT_EQ(f.width, 0);
         EXPECT_EQ(f.pictures, 20u);
       }},
      {"zero rate", [&](std::string& b) { SetU32(b, video_strh + 8 + 24, 0); },
       [](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(f.rate, 0u);
         // A zero rate gives time 0 instead of a division by zero.
         EXPECT_EQ(f.PictureStartNs(5), 0);
         EXPECT_EQ(f.Duration100ns(), 0);
       }},
      {"LENG count 0xFFFFFFFF", [&](std::string& b) { SetU32(b, leng + 12, 0xFFFFFFFF); },
       [&](int, const ClipFacts& f) {
         // The count is reported as stored, but it does not decide how many events are read; those
         // come from EVEN.
         EXPECT_EQ(f.trailer_count, 0xFFFFFFFFu);
         station_events(f);
       }},
      {"EVEN count 0xFFFFFFFF", [&](std::string& b) { SetU32(b, even + 4, 0xFFFFFFFF); },
       [](int, const ClipFacts& f) {
         EXPECT_EQ(f.trailer, ClipTrailerForm::kStation);
         EXPECT_EQ(f.trailer_count, 2u);
         EXPECT_EQ(f.events.GetCount(), 0u);
       }},
      {"EVEN count 5 with 2 records", [&](std::string& b) { SetU32(b, even + 4, 5); },
       [](int, const ClipFacts& f) {
         EXPECT_EQ(f.trailer, ClipTrailerForm::kStation);
         // Events are taken whole or not at all: the two records present are not returned when the
         // count promises five.
         EXPECT_EQ(f.events.GetCount(), 0u);
       }},
      {"LENG list size 0xFFFFFFFF", size_at(leng - 8, 0xFFFFFFFF),
       [](int rc, const ClipFacts& f) {
         // Damage in the trailer leaves the facts about the pictures untouched.
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(f.trailer, ClipTrailerForm::kNone);
         EXPECT_EQ(f.pictures, 20u);
       }},
      {"trailer form size 0xFFFFFFFF", size_at(trailer, 0xFFFFFFFF),
       [](int, const ClipFacts& f) { EXPECT_EQ(f.trailer, ClipTrailerForm::kNone); }},
      {"not RIFF", [](std::string& b) { b[3] = 'X'; },
       [](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 0);
         EXPECT_FALSE(f.is_avi);
       }},
      {"form type WAVE", [](std::string& b) { b.replace(8, 4, "WAVE"); },
       [](int rc, const ClipFacts& f) {
         EXPECT_EQ(rc, 0);
         EXPECT_FALSE(f.is_avi);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages its own copy, so mutations do not add up.
    std::string bytes = clip;
    c.mutate(bytes);
    int rc = -1;
    const ClipFacts f = ReadBytes(bytes, &rc);
    c.expect(rc, f);
  }

  ClipFacts f;
  f.pictures = 3;
  EXPECT_EQ(ReadClipFacts(Path("missing.avi"), f), 0);
  EXPECT_EQ(f.pictures, 0u);  // nothing left over from before
}

TEST(ClipFactsTimeTest, PictureStartAndDurationRoundDownWithoutOverflow) {
  struct Case {
    uint32_t scale, rate;
    uint64_t index;
    int64_t start_ns;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The row with both values at 0xFFFFFFFF has a simple answer, but 7 * scale * 1'000'000'000 is
  // about 3.0e19, more than 64 bits hold, so a plain product would wrap.
  const Case cases[] = {
      {100, 1500, 15, 1'000'000'000},
      {1001, 30000, 1, 33'366'666},  // 33366666.67 rounded down
      {100, 1500, 0, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 7, 7'000'000'000},
      {0xFFFFFFFF, 1, 0xFFFFFFFFFFFFFFFF, kMax},  // held at the top, no wrap
      {100, 0, 5, 0},
  };
  for (const Case& c : cases) {
    ClipFacts f;
    f.scale = c.scale;
    f.rate = c.rate;
    // With the picture count set to the index, the duration ends where that picture would start,
    // so one expected value serves both checks.
    f.pictures = c.index;
    EXPECT_EQ(f.PictureStartNs(c.index), c.start_ns) << c.scale << "/" << c.rate << " #" << c.index;
    // A time held at the maximum is not divided by 100, because the duration in 100 ns units is
    // itself beyond the range and is held there too.
    EXPECT_EQ(f.Duration100ns(), c.start_ns == kMax ? kMax : c.start_ns / 100);
  }
}

// Writes the fuzz target's seed inputs when HALV_CLIP_FACTS_CORPUS names a folder.
TEST_F(ClipFactsTest, WriteFuzzCorpus) {
  const char* out = std::getenv("HALV_CLIP_FACTS_CORPUS");
  // An ordinary test run has no such variable and reports this test as skipped.
  if (!out) GTEST_SKIP() << "HALV_CLIP_FACTS_CORPUS not set";
  const std::filesystem::path folder(out);
  const std::string station = ReadFileBytes(StationClip(true, 6));
  ASSERT_TRUE(WriteFileBytes(folder / "station_two_events", station));
  ASSERT_TRUE(
      WriteFileBytes(folder / "viewer_clip", ViewerClip(ViewerPictures(4), kClipStart, kClipEnd)));
  // Cutting 20 bytes before the index ends the clip inside its last sound block. With the RIFF and
  // 'movi' sizes zeroed as well, the seed looks like a recording that was never closed.
  std::string cut = station.substr(0, Find(station, "idx1") - 20);
  SetU32(cut, 4, 0);
  SetU32(cut, Find(cut, "movi") - 4, 0);
  ASSERT_TRUE(WriteFileBytes(folder / "cut_short", cut));
}

}  // namespace
}  // namespace halv
