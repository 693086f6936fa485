/*
 * Checks how clip names are built from times and read back. A name holds a start and an end as
 * HHMMSS and a last digit for the event flag, so the expected strings depend on the time zone,
 * which the fixture pins to UTC. Building, renaming and parsing are tested apart, each against
 * fixed names.
 */
#include "common/clip_name.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "testing/temp_dir.h"

namespace halv {
namespace {

using halv::testing::ScopedEnv;

class ClipNameTest : public ::testing::Test {
 protected:
  // tz_ is set before the body runs, so tzset already sees UTC and kTen reads as 100000.
  ClipNameTest() : tz_("TZ", "UTC") { tzset(); }
  ~ClipNameTest() override { tzset(); }
  ScopedEnv tz_;
  // 2026-03-02 10:00:00 UTC
  static constexpr time_t kTen = 1772445600;
};

TEST_F(ClipNameTest, NamesAndRenames) {
  struct Case {
    std::string path;
    time_t start, end;
    bool event;
    std::optional<std::string> renamed;
  };
  // An end of kTen + 59 gives 100059. A path with another extension or too short a file name
  // yields nullopt, even if a folder in it contains ".avi".
  const Case cases[] = {
      {"/s/2026-03-02/kx1000001000000.avi", kTen, kTen + 300, true,
       "/s/2026-03-02/kx1000001005001.avi"},
      {"/s/2026-03-02/kx1000001000000.avi", kTen, kTen + 59, false,
       "/s/2026-03-02/kx1000001000590.avi"},
      {"/s/a.avi.d/kx1000001000000.avi", kTen, kTen + 1, false,
       "/s/a.avi.d/kx1000001000010.avi"},  // only the file name is changed
      {"/s/2026-03-02/kx1000001000000.mp4", kTen, kTen + 1, false, std::nullopt},
      {"/s/x.avi.d/short.avi", kTen, kTen + 1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RenamedRecordPath(c.path, c.start, c.end, c.event), c.renamed);
  }
  EXPECT_EQ(MakeRecordFileName(kTen, kTen, false), "kx1000001000000.avi");
  EXPECT_EQ(NewRecordFilePath("/s/2026-03-02", kTen, kTen, false),
            "/s/2026-03-02/kx1000001000000.avi");
  // 250 characters, a slash and the 19 of the name make 270, and the result is an empty string,
  // not a shortened path.
  EXPECT_EQ(NewRecordFilePath(std::string(250, 'd'), kTen, kTen, false), "");  // over 259
}

TEST_F(ClipNameTest, ParsesOnlyClipNames) {
  struct Case {
    const char* name;
    bool valid, provisional;
    int start, end;
    bool event;
  };
  // Times are seconds since midnight: 10:05:00 is 36300. A name is provisional when start and end
  // match and the flag is 0, so the same times with flag 1 are not. Hour 25, flag 2, a missing
  // digit, another prefix or a letter among the digits is refused.
  const Case cases[] = {
      {"kx1000001005001.avi", true, false, 36000, 36300, true},
      {"kx2359592359590.avi", true, true, 86399, 86399, false},
      {"kx1000001000001.avi", true, false, 36000, 36000, true},
      {"kx2500001000000.avi", false, false, 0, 0, false},
      {"kx1000001000002.avi", false, false, 0, 0, false},
      {"kx100000100500.avi", false, false, 0, 0, false},
      {"ky1000001005001.avi", false, false, 0, 0, false},
      {"kx10000010050a1.avi", false, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = ParseClipName(c.name);
    EXPECT_EQ(parts.has_value(), c.valid);
    EXPECT_EQ(IsProvisionalClipName(c.name), c.provisional);
    if (parts) {
      EXPECT_EQ(parts->start_seconds, c.start);
      EXPECT_EQ(parts->end_seconds, c.end);
      EXPECT_EQ(parts->event, c.event);
    }
  }
}

}  // namespace
}  // namespace halv
