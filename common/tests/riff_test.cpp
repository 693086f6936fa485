/*
 * Checks the RIFF reader and writer against byte strings built by hand, so sizes, padding and
 * offsets are compared with literal layouts rather than with the code's own output. One test
 * writes nested chunks and reads the raw file back; the others put prepared bytes on disk first
 * and then open them. Each test works in its own temporary directory.
 */
#include "common/riff.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// Lowest byte first, as RIFF stores sizes: 1000 (0x3E8) gives E8 03 00 00.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// The span borrows the characters, so the text must outlive its use; the string literals passed
// here do.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(RiffFile, AscendFixesSizesAndPadsOddChunks) {
  TempDir dir;
  const std::string path = (dir / "t.riff").string();
  {
    // The enclosing block destroys f before the file's bytes are read back.
    auto f = RiffFile::Open(path, RiffMode::kCreateNew);
    ASSERT_TRUE(f);
    RiffChunk form, list, odd, even;
    form.fccType = FourCC("TEST");
    list.fccType = FourCC("lst1");
    odd.ckid = FourCC("odd ");
    even.ckid = FourCC("even");
    ASSERT_TRUE(f->CreateChunk(form, kRiffCreateRiff));
    ASSERT_TRUE(f->CreateChunk(list, kRiffCreateList));
    ASSERT_TRUE(f->CreateChunk(odd, 0));
    ASSERT_TRUE(f->Write(Bytes("abc")));
    ASSERT_TRUE(f->Ascend(odd));
    EXPECT_EQ(f->Tell(), 12u + 12u + 8u + 4u);  // past the pad byte
    ASSERT_TRUE(f->Ascend(list));
    ASSERT_TRUE(f->CreateChunk(even, 0));
    ASSERT_TRUE(f->Write(Bytes("wxyz")));
    ASSERT_TRUE(f->Ascend(even));
    ASSERT_TRUE(f->Ascend(form));
  }
  // The list holds 4 (type) + 8 (header) + 3 + 1 (pad) = 16, while the odd chunk's own size stays
  // 3. The form holds 4 + (8 + 16) + (8 + 4) = 40.
  const std::string expected = "RIFF" + Le32(40) + "TEST" + "LIST" + Le32(16) + "lst1" + "odd " +
                               Le32(3) + std::string("abc\0", 4) + "even" + Le32(4) + "wxyz";
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(RiffFile, CreateNewNeverReplacesAFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "clip.avi", "keep"));
  EXPECT_FALSE(RiffFile::Open((dir / "clip.avi").string(), RiffMode::kCreateNew));
  EXPECT_EQ(ReadFileBytes(dir / "clip.avi"), "keep");
}

TEST(RiffFile, DescendFindsFormsListsAndChunksAndSkipsPadding) {
  TempDir dir;
  const std::string bytes = "RIFF" + Le32(4 + 10 + 8 + 20) + "AVI " + "odd " + Le32(1) + "x" +
                            std::string(1, '\0') + std::string("JUNK") + Le32(0) + "LIST" +
                            Le32(4 + 8) + "hdrl" + "avih" + Le32(0) + "RIFF" + Le32(4) + "HALV";
  ASSERT_TRUE(WriteFileBytes(dir / "f", bytes));
  auto f = RiffFile::Open((dir / "f").string(), RiffMode::kRead);
  ASSERT_TRUE(f);

  RiffChunk halv;
  halv.fccType = FourCC("HALV");
  ASSERT_TRUE(f->Descend(halv, nullptr, kRiffFindRiff));  // skips the whole AVI form
  // The first form takes 8 + 42 = 50 bytes, so the data of the second starts at 58, at its type
  // code and not after it.
  EXPECT_EQ(halv.dataOffset, 8u + 42 + 8);

  // The search above moved beyond the AVI form, so start over.
  ASSERT_EQ(f->Seek(0, SEEK_SET), 0);
  RiffChunk avi, hdrl, avih;
  avi.fccType = FourCC("AVI ");
  hdrl.fccType = FourCC("hdrl");
  avih.ckid = FourCC("avih");
  ASSERT_TRUE(f->Descend(avi, nullptr, kRiffFindRiff));
  ASSERT_TRUE(f->Descend(hdrl, &avi, kRiffFindList));
  ASSERT_TRUE(f->Descend(avih, &hdrl, kRiffFindChunk));
  EXPECT_EQ(avih.cksize, 0u);
  // Nothing more inside 'hdrl'.
  RiffChunk missing;
  missing.ckid = FourCC("strl");
  // The file goes on after 'hdrl', so the parent's end has to stop this search.
  EXPECT_FALSE(f->Descend(missing, &hdrl, kRiffFindChunk));
}

TEST(RiffFile, HostileSizesEndTheSearch) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // In the third case the form ends at byte 20, right after the LIST header, so even the list's
  // type lies outside it. In the fourth, 8 + 0xFFFFFFFF would wrap to 7 in 32-bit arithmetic.
  const Case cases[] = {
      {"form larger than the file", "RIFF" + Le32(1000) + "AVI "},
      {"form too small for its type", "RIFF" + Le32(2) + "AV"},
      {"chunk larger than its form", "RIFF" + Le32(12) + "AVI " + "LIST" + Le32(100) + "hdrl"},
      {"size near 4 GiB", "RIFF" + Le32(0xFFFFFFFF) + "AVI "},
      {"header cut short", std::string("RIFF\x10", 5)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(dir / "f", c.bytes));
    auto f = RiffFile::Open((dir / "f").string(), RiffMode::kRead);
    ASSERT_TRUE(f);
    RiffChunk avi, hdrl;
    avi.fccType = FourCC("AVI ");
    hdrl.fccType = FourCC("hdrl");
    const bool form = f->Descend(avi, nullptr, kRiffFindRiff);
    // Either step may refuse the bytes; only success of both fails the test.
    EXPECT_FALSE(form && f->Descend(hdrl, &avi, kRiffFindList));
  }
}

}  // namespace
}  // namespace halv
