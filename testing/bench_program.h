// What the benchmark programs that print their own lines (the player's and the viewer's, which
// need a Qt event loop between calls) share: bench.sh's filter, and the process's CPU time.
#pragma once

#include <sys/resource.h>

#include <regex>
#include <string>
#include <string_view>

namespace halv::testing {

// bench.sh hands every benchmark program the same arguments: a Google Benchmark filter that does
// not take `name` skips the program (an unreadable filter too).
inline bool FilteredOut(int argc, char** argv, const char* name) {
  constexpr std::string_view kFilter = "--benchmark_filter=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kFilter)) continue;
    try {
      return !std::regex_search(name, std::regex(std::string(arg.substr(kFilter.size()))));
    } catch (const std::regex_error&) {
      return true;
    }
  }
  return false;
}

// User and system time this process has used, in seconds.
inline double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace halv::testing
