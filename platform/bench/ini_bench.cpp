// What a program pays to load its settings file (one parse, every key looked up) and to save it
// (every key set, then serialised), for a file of the station's size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/ini_document.h"

namespace {

constexpr int kSections = 8;
constexpr int kKeysPerSection = 13;

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

std::string SettingsFile() {
  std::string text = "; settings\n";
  for (int s = 0; s < kSections; ++s) {
    text.append("[").append(Name("Section", s)).append("]\n");
    for (int k = 0; k < kKeysPerSection; ++k)
      text += Name("key", k) + "=" + std::to_string(k * 1000 + s) + "\n";
  }
  return text;
}

void BM_LoadAllKeys(benchmark::State& state) {
  const std::string text = SettingsFile();
  for (auto _ : state) {
    auto doc = halv::ini::IniDocument::Parse(text);
    int sum = 0;
    for (int s = 0; s < kSections; ++s)
      for (int k = 0; k < kKeysPerSection; ++k)
        sum += doc.GetInt(Name("SECTION", s), Name("KEY", k), 0);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LoadAllKeys);

void BM_SaveAllKeys(benchmark::State& state) {
  const std::string text = SettingsFile();
  for (auto _ : state) {
    auto doc = halv::ini::IniDocument::Parse(text);
    for (int s = 0; s < kSections; ++s)
      for (int k = 0; k < kKeysPerSection; ++k)
        doc.SetInt(Name("Section", s), Name("key", k), k + s);
    benchmark::DoNotOptimize(doc.Serialize());
  }
}
BENCHMARK(BM_SaveAllKeys);

}  // namespace
