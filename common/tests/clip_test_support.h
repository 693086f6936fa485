// Test helpers for finished and unfinished clips: a storage folder with the day folder of kTen, the
// log open in it and the time zone at UTC, keeping what is given to the record index; the GSM 6.10
// sound the station records; the way to a clip's 'idx1' chunk.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/clip_finisher.h"
#include "common/log_file.h"
#include "common/riff.h"
#include "testing/temp_dir.h"

namespace halv::testing {

inline constexpr std::time_t kTen = 1772445600;  // 2026-03-02 10:00:00 UTC

// GSM 6.10 as the station records it: 65-byte blocks of 320 samples, 8000 Hz mono.
inline AviAudioFormat GsmFormat() {
  return {.wFormatTag = 0x31,
          .nAvgBytesPerSec = 1625,
          .nBlockAlign = 65,
          .wBitsPerSample = 0,
          .extra = {0x40, 0x01}};
}

// Descends from the start of `f` into its 'AVI ' form and the 'idx1' chunk in it; false when
// either is missing. `avi` and `idx` are left describing what was found.
inline bool DescendToClipIndex(RiffFile& f, RiffChunk& avi, RiffChunk& idx) {
  avi.fccType = kFccAvi;
  idx.ckid = kFccIdx1;
  return f.Seek(0, SEEK_SET) == 0 && f.Descend(avi, nullptr, kRiffFindRiff) &&
         f.Descend(idx, &avi, kRiffFindChunk);
}

// A storage folder whose day folder 2026-03-02 holds the clips, with the log open in the storage
// folder (the finisher's failures are logged) and the time zone at UTC (clip names are local
// times). What the finisher or the recovery gives to the record index is kept in indexed_.
class ClipFolderTest : public ::testing::Test {
 protected:
  ClipFolderTest() : tz_("TZ", "UTC") {
    tzset();
    day_ = (dir_ / "2026-03-02").string();
    std::filesystem::create_directories(day_);
    log_ = (dir_ / "Ostravane.Log").string();
    CLogFile::Open(log_);
    CLogFile::Enable(true);
  }
  ~ClipFolderTest() override {
    CLogFile::Close();
    tzset();
  }

  std::string Clip(const char* name) const { return day_ + "/" + name; }

  // An empty day folder and nothing indexed, for the next case of a table.
  void EmptyDay() {
    std::filesystem::remove_all(day_);
    std::filesystem::create_directories(day_);
    indexed_.clear();
  }

  ScopedEnv tz_;
  TempDir dir_;
  std::string day_, log_;
  std::vector<ClipIndexEntry> indexed_;
  AddClipToIndex add_ = [this](const ClipIndexEntry& e) { indexed_.push_back(e); };
};

}  // namespace halv::testing
