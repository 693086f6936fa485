#include "common/held_clip_index.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/avi_writer.h"
#include "testing/avi_formats.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// What the writer gave back about a clip it could not close whole.
struct CloseFailure {
  int error = 0;
  std::optional<std::vector<AviIndexEntry>> index;
};

// Writes three pictures; with `room`, the file may not grow past that many bytes beyond the
// pictures when the clip is closed (a disk that fills up just then).
void WriteClip(const std::string& path, std::optional<uint64_t> room,
               CloseFailure* failure = nullptr) {
  AviWriter w;
  ASSERT_EQ(w.Open(path, halv::testing::Qv01Format(64, 48), nullptr), 1);
  const std::vector<uint8_t> picture(33, 7);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(w.WriteVideo(picture, i != 1, int64_t{i} * 66666666), 1);
  if (!room) {
    ASSERT_EQ(w.Close(), 1);
    EXPECT_EQ(w.close_error(), 0);
    EXPECT_FALSE(w.TakeUnwrittenIndex()) << "a clip closed whole keeps nothing back";
    return;
  }
  int closed = -1;
  {
    halv::testing::ScopedFileSizeLimit limit(std::filesystem::file_size(path) + *room);
    ASSERT_TRUE(limit.ok());
    closed = w.Close();
  }
  EXPECT_EQ(closed, 0);
  if (failure != nullptr) {
    failure->error = w.close_error();
    failure->index = w.TakeUnwrittenIndex();
    EXPECT_FALSE(w.TakeUnwrittenIndex()) << "handed over once";
  }
}

class HeldClipIndexTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  TempDir dir_;
};

// A clip whose index found no room keeps playing without it, and once there is room it gets
// exactly the index (and header flag) it would have had.
TEST_F(HeldClipIndexTest, AClipClosedWithoutRoomGetsTheIndexTheWriterKept) {
  const std::string whole = Path("whole.avi"), cut = Path("cut.avi");
  WriteClip(whole, std::nullopt);
  CloseFailure failure;
  WriteClip(cut, 12, &failure);
  const std::string expected = ReadFileBytes(whole);
  ASSERT_LT(ReadFileBytes(cut).size(), expected.size());

  EXPECT_TRUE(IsNoSpaceError(failure.error)) << failure.error;
  ASSERT_TRUE(failure.index);
  ASSERT_EQ(failure.index->size(), 3u);
  EXPECT_EQ((*failure.index)[1].flags, 0u) << "the writer's own key flags";

  EXPECT_EQ(AppendClipIndex(cut, *failure.index), 1);
  EXPECT_EQ(ReadFileBytes(cut), expected);
}

// The index goes only where the writer left a clip without one, and only with entries that
// point inside its 'movi' list; a refused append leaves the file as it was.
TEST_F(HeldClipIndexTest, AnIndexIsAppendedOnlyToAClipEndingWithItsData) {
  const std::string cut = Path("cut.avi"), whole = Path("whole.avi");
  CloseFailure failure;
  WriteClip(cut, 12, &failure);
  WriteClip(whole, std::nullopt);
  ASSERT_TRUE(failure.index);
  const std::vector<AviIndexEntry> entries = *failure.index;
  const std::string cut_bytes = ReadFileBytes(cut);

  std::vector<AviIndexEntry> outside = entries;
  outside.back().offset = 1u << 30;
  std::vector<AviIndexEntry> oversized = entries;
  oversized.back().size = 0xFFFFFFF0u;
  EXPECT_EQ(AppendClipIndex(cut, outside), 0);
  EXPECT_EQ(AppendClipIndex(cut, oversized), 0);
  EXPECT_EQ(ReadFileBytes(cut), cut_bytes);

  EXPECT_EQ(AppendClipIndex(whole, entries), 0) << "it has an index already";
  const std::string trailing = cut_bytes + std::string("RIFF\0\0\0\0", 8);
  const std::string other = Path("other.avi");
  WriteFileBytes(other, trailing);
  EXPECT_EQ(AppendClipIndex(other, entries), 0) << "something follows the form";
  const std::string short_form = cut_bytes.substr(0, cut_bytes.size() - 10);
  WriteFileBytes(other, short_form);
  EXPECT_EQ(AppendClipIndex(other, entries), 0) << "a torn clip is the recovery's";
  EXPECT_EQ(AppendClipIndex(Path("missing.avi"), entries), 0);
}

}  // namespace
}  // namespace halv
