// The record index at the size of a long-running station: 100,000 one-minute clips (about ten
// weeks). Loading and saving it whole, and finding the clip of a moment, as the player and the
// recycling do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/record_db.h"

namespace {

constexpr RecordTime kFirst = 1143846000;  // 2006-03-31 23:00:00 UTC
constexpr int kRecords = 100000;

// A storage folder holding the index of kRecords clips, made once and removed at exit.
class Fixture {
 public:
  Fixture() {
    char dir[] = "/tmp/halv-recdb-bench-XXXXXX";
    if (::mkdtemp(dir)) folder_ = dir;
    db_.SetFolder(folder_);
    db_.New();
    for (int i = 0; i < kRecords; ++i) {
      RecordDbEntry e;
      char path[96];
      std::snprintf(path, sizeof path, "%s/2006-04-01/kx%06d%06d0.avi", folder_.c_str(), i % 240000,
                    i % 240000);
      e.SetPath(path);
      e.start = kFirst + static_cast<RecordTime>(i) * 60;
      e.end = e.start + 60;
      e.size = 1 << 20;
      db_.AddRecord(e);
    }
    db_.Save();
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  CRecordDB& db() { return db_; }

 private:
  std::string folder_;
  CRecordDB db_;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_Load100k(benchmark::State& state) {
  CRecordDB db;
  db.SetFolder(Shared().db().GetFolder());
  for (auto _ : state) benchmark::DoNotOptimize(db.Load());
}
BENCHMARK(BM_Load100k)->Unit(benchmark::kMillisecond);

void BM_Save100k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().db().Save());
}
BENCHMARK(BM_Save100k)->Unit(benchmark::kMillisecond);

void BM_FindRecord100k(benchmark::State& state) {
  CRecordDB& db = Shared().db();
  RecordTime t = kFirst;
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.FindRecord(t + 30));
    t += 7919;  // a stride through the whole range
    if (t >= kFirst + kRecords * 60u) t -= kRecords * 60u;
  }
}
BENCHMARK(BM_FindRecord100k);

}  // namespace
